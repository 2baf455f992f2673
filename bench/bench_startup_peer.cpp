// The start-up benchmark's peer: the smallest Qt Widgets program with a main window, shown.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.resize(1024, 768);
  window.show();
  return app.exec();
}
