#include "shell/ScreenSurface.h"

#include <QPaintEvent>
#include <QPainter>

ScreenSurface::ScreenSurface(QWidget* Parent) : QWidget(Parent) {
  // Every pixel is ours each time: Qt need not clear behind us.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
}

bool ScreenSurface::OpenPixels(tPlxDC& DC) {
  DC = tPlxDC{};
  if (Image.size() != size()) {
    Image = QImage(size(), QImage::Format_RGB32);
    Image.fill(Qt::black);
  }
  Open = true;
  if (Image.isNull()) return true;  // a zero-sized widget: nothing to draw on, nothing fails
  DC.Pixels = reinterpret_cast<uint32_t*>(Image.bits());
  DC.Width = Image.width();
  DC.Height = Image.height();
  DC.Pitch = int32_t(Image.bytesPerLine() / 4);
  return true;
}

void ScreenSurface::ClosePixels() {
  if (!Open) return;
  Open = false;
  // The library's pixels carry 0 in the top byte; Qt wants it opaque when it composes.
  const int n = Image.height();
  for (int y = 0; y < n; ++y) {
    uint32_t* p = reinterpret_cast<uint32_t*>(Image.scanLine(y));
    for (int x = 0, w = Image.width(); x < w; ++x) p[x] |= 0xFF000000u;
  }
  update();
}

void ScreenSurface::paintEvent(QPaintEvent* Event) {
  QPainter p(this);
  if (Image.isNull()) {
    p.fillRect(Event->rect(), Qt::black);
    return;
  }
  p.drawImage(Event->rect().topLeft(), Image, Event->rect());
  // Parts of a freshly enlarged widget that no frame has reached yet.
  if (Image.width() < width()) p.fillRect(Image.width(), 0, width() - Image.width(), height(), Qt::black);
  if (Image.height() < height()) p.fillRect(0, Image.height(), width(), height() - Image.height(), Qt::black);
}
