// The program: the writer library's start-up, then the application, then the
// main window and its message loop.
#include <QApplication>

#include "app/window/gui/main_window.h"
#include "giswriter/lumo_giswriter.h"

int main(int argc, char** argv) {
  lumo::InitializeGISWriters();
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quillmere");
  quillmere::TForm1 form(quillmere::ProgramFormOptions());
  form.show();
  int result = app.exec();
  form.FormClose();  // the settings are written even when the loop ended without a close
  return result;
}
