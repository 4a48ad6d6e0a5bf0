#pragma once
// The OpenGL side of the screen panel: a GL widget laid over the panel, whose context the
// OpenGL canvas draws through. Qt composes the widget's frame into the window, so "swapping"
// asks for a repaint; the widget keeps its frame between repaints.
#include <QOpenGLWidget>
#include <memory>

#include "video/plx/PlxCanvasGL.h"

namespace glue {
class tCanvas;
}
class ScreenSurface;

class GLScreenSurface : public QOpenGLWidget, public tPlxGLSurface {
  Q_OBJECT
public:
  // Covers Panel and follows its size; mouse events pass through to the panel.
  explicit GLScreenSurface(QWidget* Panel);

  int32_t SurfaceWidth() const override;
  int32_t SurfaceHeight() const override;
  bool GLCreateContext() override;
  bool GLMakeCurrent() override;
  void GLDoneCurrent() override;
  void GLSwapBuffers() override;
  const tPlxGLFunctions* GLFunctions() const override { return Ready ? &Functions : nullptr; }

  // Frames shown through the swap so far (tests count them).
  int Swaps = 0;

protected:
  void initializeGL() override;
  void paintGL() override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  tPlxGLFunctions Functions;
  bool Ready = false;
  bool InPaint = false;
  // The frame in the widget's buffer came through the swap: a repaint shows it as it is.
  bool Presented = false;
};

// Whether an OpenGL context with the GL 1.1 calls can be made on this display (asked once).
bool GLAvailable();
// The OpenGL canvas over the screen panel; nullptr when OpenGL cannot start.
std::unique_ptr<glue::tCanvas> CreateGLCanvas(ScreenSurface* Panel);
