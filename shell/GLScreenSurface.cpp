/*
 * Lays an OpenGL widget over the screen panel and lets a TPlxGLCanvas2D draw into it outside Qt's
 * paint cycle. CreateGLCanvas probes OpenGL once, makes the widget and attaches the canvas to it.
 * initializeGL loads the GL functions and sets Ready, without which the context calls fail.
 * GLSwapBuffers marks a frame as presented and requests a repaint, where paintGL either keeps that
 * frame or asks the panel for a new one.
 */
#include "shell/GLScreenSurface.h"

#include <QEvent>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPointer>
#include <QSurfaceFormat>

#include "shell/MachineGlue.h"
#include "shell/ScreenSurface.h"

namespace {

// The canvas's calls are GL 1.1: a compatibility context is needed where the driver makes
// core contexts by default.
QSurfaceFormat CanvasFormat() {
  QSurfaceFormat f;
  f.setRenderableType(QSurfaceFormat::OpenGL);
  f.setProfile(QSurfaceFormat::CompatibilityProfile);
  f.setVersion(2, 1);
  f.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
  return f;
}

// Looks up each function of the list under its name with "gl" in front, and succeeds only if F
// reports itself complete. Both callers have the context current at this point.
bool Resolve(QOpenGLContext* Context, tPlxGLFunctions& F) {
  if (!Context || Context->isOpenGLES()) return false;
#define PLX_GL_RESOLVE(Name) \
  F.Name = reinterpret_cast<decltype(F.Name)>(Context->getProcAddress("gl" #Name));
  PLX_GL_FUNCTIONS(PLX_GL_RESOLVE)
#undef PLX_GL_RESOLVE
  return F.Complete();
}

class tGLCanvas : public glue::tCanvas {
public:
  tGLCanvas(std::unique_ptr<TPlxGLCanvas2D> C, GLScreenSurface* W) : Canvas(std::move(C)), Widget(W) {}
  ~tGLCanvas() override {
    Canvas.reset();  // detaches while the widget still exists
    delete Widget.data();
  }
  uint8_t Kind() const override { return Canvas->Kind; }
  int32_t Width() const override { return Canvas->Width; }
  int32_t Height() const override { return Canvas->Height; }
  TPlxCanvas2D* Plx() override { return Canvas.get(); }

private:
  std::unique_ptr<TPlxGLCanvas2D> Canvas;
  // The panel is the widget's Qt parent and may delete it first; the pointer then reads null and
  // the delete in the destructor does nothing.
  QPointer<GLScreenSurface> Widget;
};

}  // namespace

GLScreenSurface::GLScreenSurface(QWidget* Panel) : QOpenGLWidget(Panel) {
  setObjectName("KorvetScreenGL");
  setFormat(CanvasFormat());
  // Frames are drawn outside paintGL, through the canvas; they must survive composition.
  setUpdateBehavior(QOpenGLWidget::PartialUpdate);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  if (Panel) {
    setGeometry(Panel->rect());
    Panel->installEventFilter(this);
  }
}

// Sizes are in device pixels, not Qt's logical ones: a width of 333 at a ratio of 1.25 gives 416,
// the fraction being dropped.
int32_t GLScreenSurface::SurfaceWidth() const { return int32_t(width() * devicePixelRatioF()); }
int32_t GLScreenSurface::SurfaceHeight() const { return int32_t(height() * devicePixelRatioF()); }

void GLScreenSurface::initializeGL() { Ready = Resolve(context(), Functions); }

bool GLScreenSurface::GLCreateContext() {
  if (Ready) return true;
  if (!isVisible()) show();
  // Qt makes the context at the widget's first frame; a grab makes that frame now.
  if (!context()) grabFramebuffer();
  // Ready is read again because the grab above runs initializeGL, which sets it.
  return Ready && context() && context()->isValid();
}

bool GLScreenSurface::GLMakeCurrent() {
  if (!Ready || !context()) return false;
  if (!InPaint) makeCurrent();
  return QOpenGLContext::currentContext() == context();
}

void GLScreenSurface::GLDoneCurrent() {
  if (!InPaint) doneCurrent();
}

void GLScreenSurface::GLSwapBuffers() {
  ++Swaps;
  if (InPaint) return;
  Presented = true;
  update();
}

void GLScreenSurface::paintGL() {
  // The flag covers one repaint only. A later repaint with no swap before it falls through and has
  // the panel redraw.
  if (Presented) {
    Presented = false;
    return;
  }
  // The buffer is new (first frame, a resize): the panel draws the screen again.
  if (parentWidget()) parentWidget()->update();
}

bool GLScreenSurface::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == parentWidget() && Event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return QOpenGLWidget::eventFilter(Watched, Event);
}

bool GLAvailable() {
  static int Known = -1;
  if (Known >= 0) return Known == 1;
  // Failure is recorded first, so each early return below is remembered too; -1 means not asked
  // yet.
  Known = 0;
  const QString p = QGuiApplication::platformName();
  if (p == QLatin1String("offscreen") || p == QLatin1String("minimal")) return false;
  QOpenGLContext ctx;
  ctx.setFormat(CanvasFormat());
  if (!ctx.create()) return false;
  QOffscreenSurface surface;
  // Uses the format the context really got, which may differ from the one requested, so that the
  // two match for makeCurrent.
  surface.setFormat(ctx.format());
  surface.create();
  if (!surface.isValid() || !ctx.makeCurrent(&surface)) return false;
  tPlxGLFunctions f;
  bool ok = Resolve(&ctx, f);
  ctx.doneCurrent();
  Known = ok ? 1 : 0;
  return ok;
}

std::unique_ptr<glue::tCanvas> CreateGLCanvas(ScreenSurface* Panel) {
  if (!Panel || !GLAvailable()) return nullptr;
  auto* w = new GLScreenSurface(Panel);
  w->show();
  auto c = std::make_unique<TPlxGLCanvas2D>();
  if (!c->Attach(w)) {
    // The canvas was given the widget's pointer, so it goes first.
    c.reset();
    delete w;
    return nullptr;
  }
  c->SetBackgroundColor(0);
  return std::make_unique<tGLCanvas>(std::move(c), w);
}
