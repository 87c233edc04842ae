#include "AccessibleInterfaces.h"

#include "Form1.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace {

// The box's children are the list of its items (in a popup of its own) and,
// when it is editable, its editor: the editor is where the typing goes.
class TAccessibleComboBox : public QAccessibleWidget {
public:
  explicit TAccessibleComboBox(QComboBox* Box) : QAccessibleWidget(Box, QAccessible::ComboBox) {}

  int childCount() const override { return Box()->isEditable() ? 2 : 1; }

  QAccessibleInterface* child(int Index) const override {
    if (Index == 0) return QAccessible::queryAccessibleInterface(Box()->view());
    if (Index == 1 && Box()->isEditable()) return QAccessible::queryAccessibleInterface(Box()->lineEdit());
    return nullptr;
  }

  int indexOfChild(const QAccessibleInterface* Child) const override {
    for (int Index = 0; Index < childCount(); ++Index)
      if (child(Index) == Child) return Index;
    return -1;
  }

  QAccessibleInterface* focusChild() const override {
    return Box()->isEditable() ? child(1) : QAccessibleWidget::focusChild();
  }

  // The name is the widget's: its own accessible name, else its caption (the
  // label whose buddy it is), whatever the box holds.
  QString text(QAccessible::Text Kind) const override {
    if (Kind != QAccessible::Value) return QAccessibleWidget::text(Kind);
    return Box()->isEditable() ? Box()->lineEdit()->text() : Box()->currentText();
  }

  QAccessible::State state() const override {
    QAccessible::State State = QAccessibleWidget::state();
    State.expandable = true;
    State.expanded = Box()->view()->isVisible();
    return State;
  }

  // Opening and closing the list is all a tool can do to the box itself.
  QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }

  void doAction(const QString& Action) override {
    if (!actionNames().contains(Action)) return;
    if (Box()->view()->isVisible()) Box()->hidePopup();
    else Box()->showPopup();
  }

private:
  QComboBox* Box() const { return static_cast<QComboBox*>(widget()); }
};

// The count of hits is the window's status: AT-SPI makes it a status bar,
// which screen readers read out on request and whose changes (Qt's label
// tells each new text) they hear. Qt 6.4 has no announcement of its own.
class TAccessibleStatus : public QAccessibleWidget {
public:
  explicit TAccessibleStatus(QLabel* Label) : QAccessibleWidget(Label, QAccessible::StatusBar) {}

  QString text(QAccessible::Text Kind) const override {
    if (Kind == QAccessible::Name && widget()->accessibleName().isEmpty())
      return static_cast<QLabel*>(widget())->text();
    return QAccessibleWidget::text(Kind);
  }
};

bool IsFoundCount(QObject* Object) {
  const auto* Form = qobject_cast<TForm1*>(Object->parent());
  return Form && Form->lblNumberFound == Object;
}

// Qt asks with each class of Object, the most derived first, so a class
// name matches only while that part of the object lives.
QAccessibleInterface* ProgramInterface(const QString& ClassName, QObject* Object) {
  if (ClassName == QLatin1String(TForm1::staticMetaObject.className()))
    return new QAccessibleWidget(static_cast<TForm1*>(Object), QAccessible::Window);
  if (ClassName == QLatin1String(QComboBox::staticMetaObject.className()))
    return new TAccessibleComboBox(static_cast<QComboBox*>(Object));
  if (ClassName == QLatin1String(QLabel::staticMetaObject.className()) && IsFoundCount(Object))
    return new TAccessibleStatus(static_cast<QLabel*>(Object));
  return nullptr;
}

}  // namespace

void InstallAccessibleInterfaces() {
  [[maybe_unused]] static const bool Installed = (QAccessible::installFactory(ProgramInterface), true);
}
