#pragma once
// Stands in for the gradient title-bar component: the window manager paints
// the title bar here, so all that remains is the text it shows.

#include <QObject>
#include <QString>

class QWidget;

class TGradientCaption : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString FormCaption READ FormCaption WRITE SetFormCaption)

public:
  explicit TGradientCaption(QWidget* Form);

  QString FormCaption() const { return FFormCaption; }
  // Shows Caption in the form's title bar at once; an unchanged text does nothing.
  void SetFormCaption(const QString& Caption);

private:
  QWidget* const FForm;
  QString FFormCaption;
};
