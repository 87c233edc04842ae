/*
 * Copies a caption to its form's window title; the form, as parent, owns it.
 */
#include "GradientCaption.h"

#include <QWidget>

TGradientCaption::TGradientCaption(QWidget* Form) : QObject(Form), FForm(Form) {}

void TGradientCaption::SetFormCaption(const QString& Caption) {
  if (Caption == FFormCaption) return;
  FFormCaption = Caption;
  FForm->setWindowTitle(Caption);
}
