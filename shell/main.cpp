// The program's entry: the Qt application and its main window.
#include <QApplication>
#include <QLabel>

#include "Version.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName("Quorvane");
  QLabel w("Quorvane " QUORVANE_VERSION);
  w.setWindowTitle("Quorvane");
  w.resize(640, 480);
  w.show();
  return app.exec();
}
