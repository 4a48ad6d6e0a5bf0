#pragma once
// The Qt side of a canvas: a widget that keeps the frame's pixels and paints them in its
// paint event. Canvases draw into those pixels between OpenPixels and ClosePixels; closing
// asks Qt for a repaint, which is the only place Qt lets us paint.
#include <QImage>
#include <QWidget>

#include "video/plx/PlxCanvas2D.h"

class ScreenSurface : public QWidget, public tPlxSurface {
  Q_OBJECT
public:
  explicit ScreenSurface(QWidget* Parent = nullptr);

  int32_t SurfaceWidth() const override { return width(); }
  int32_t SurfaceHeight() const override { return height(); }
  bool OpenPixels(tPlxDC& DC) override;
  void ClosePixels() override;

  // The frame as last drawn (the widget's size once anything was drawn).
  const QImage& Frame() const { return Image; }

protected:
  void paintEvent(QPaintEvent* Event) override;

private:
  QImage Image;
  bool Open = false;
};
