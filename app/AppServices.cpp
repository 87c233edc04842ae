/*
 * Shows messages and error reports as modal boxes, or hands them to a hook while one is set. Both
 * kinds go through Show, which reads the hook and the owner window from function-local statics, so
 * setting either affects only later messages. Cursor changes are pushed on Qt's override stack,
 * and each push is paired with one restore.
 */
#include "AppServices.h"

#include "SearchErrors.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>

namespace {

TMessageHook& MessageHook() {
  static TMessageHook Hook;
  return Hook;
}

QPointer<QWidget>& MessageOwner() {
  static QPointer<QWidget> Owner;
  return Owner;
}

// Half the usable width, so 960 on a 1920-pixel screen, or 400 when there is no screen.
int HalfScreenWidth() {
  const QScreen* Screen = QGuiApplication::primaryScreen();
  return Screen ? Screen->availableGeometry().width() / 2 : 400;
}

// Runs the box with the normal cursor, whatever the window was showing.
void ExecWithNormalCursor(QMessageBox& Box) {
  // Stacked over a running TWaitCursor's hourglass, which reappears when this entry is popped.
  QApplication::setOverrideCursor(Qt::ArrowCursor);
  Box.exec();
  QApplication::restoreOverrideCursor();
}

void Show(const QString& Text, TMessageKind Kind) {
  if (MessageHook()) {
    MessageHook()(Text, Kind);
    return;
  }
  // The box goes with its window, should that go while the box is up.
  const QPointer<QMessageBox> Box = BuildMessageBox(Text, Kind).release();
  ExecWithNormalCursor(*Box);
  // Null if the owner destroyed the box during exec, and deleting null does nothing.
  delete Box;
}

}  // namespace

QString ApplicationTitleFromExecutable(const QString& ExecutablePath) {
  const QString Name = QFileInfo(ExecutablePath).fileName().section(QLatin1Char('.'), 0, 0);
  return Name.left(1) + Name.mid(1).toLower();
}

QString ApplicationTitle() {
  return ApplicationTitleFromExecutable(QCoreApplication::applicationFilePath());
}

std::unique_ptr<QMessageBox> BuildMessageBox(const QString& Text, TMessageKind Kind) {
  auto Box = std::make_unique<QMessageBox>(MessageOwner().data());
  Box->setWindowTitle(ApplicationTitle());
  Box->setIcon(Kind == TMessageKind::mkError ? QMessageBox::Critical : QMessageBox::NoIcon);
  Box->setText(Text);
  Box->setTextFormat(Qt::PlainText);
  Box->setStandardButtons(QMessageBox::Ok);
  Box->setDefaultButton(QMessageBox::Ok);
  Box->setEscapeButton(QMessageBox::Ok);
  Box->setWindowModality(Qt::ApplicationModal);
  // Found by the name Qt gives its text label; without a match the box keeps Qt's own layout.
  if (auto* Label = Box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
    Label->setWordWrap(true);
    Label->setMaximumWidth(HalfScreenWidth());
  }
  return Box;
}

void ShowMessage(const QString& Text) {
  Show(Text, TMessageKind::mkPlain);
}

void ShowErrorReport(const QString& Message) {
  Show(QString::fromLocal8Bit(ErrorReportText(Message.toLocal8Bit().toStdString())),
       TMessageKind::mkError);
}

void SetMessageHook(TMessageHook Hook) { MessageHook() = std::move(Hook); }

void SetMessageOwner(QWidget* Window) { MessageOwner() = Window; }


TWaitCursor::TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

TWaitCursor::~TWaitCursor() { Restore(); }

void TWaitCursor::Restore() {
  // The destructor calls this again after an early Restore; a second pop would remove another
  // holder's cursor.
  if (!FActive) return;
  FActive = false;
  QApplication::restoreOverrideCursor();
}
