#include "AppServices.h"
#include "Form1.h"
#include "ThreadTimerObject.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  QApplication Application(argc, argv);
  // An error that escapes a timer's handler ends the program; the user sees
  // it in the same box as every other error first.
  SetThreadExceptionReport([](const QString& Message) { ShowErrorReport(Message); });
  TForm1 Form1;
  Form1.show();
  return Application.exec();
}
