/*
 * Draws rows by handing Qt's delegate a recoloured copy of the option, and answers tool-tip
 * requests by measuring whether the row's text fits. Painting and hinting keep no state: each call
 * works from the option and index it is given.
 */
#include "HitItemDelegate.h"

#include <QApplication>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>

namespace {

// Integer division drops a half: 255 and 48 give 151.
int Halfway(int From, int To) { return (From + To) / 2; }

}  // namespace

QColor UnfocusedSelectionColor(const QPalette& Colours) {
  const QColor Base = Colours.color(QPalette::Active, QPalette::Base);
  const QColor Highlight = Colours.color(QPalette::Active, QPalette::Highlight);
  return QColor(Halfway(Base.red(), Highlight.red()), Halfway(Base.green(), Highlight.green()),
                Halfway(Base.blue(), Highlight.blue()));
}

void THitItemDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option,
                             const QModelIndex& Index) const {
  // An option without a widget counts as unfocused.
  if (Option.widget && Option.widget->hasFocus()) {
    QStyledItemDelegate::paint(Painter, Option, Index);
    return;
  }
  // Qt's own unfocused selection differs from the focused one by a shade
  // nobody sees.
  QStyleOptionViewItem Unfocused(Option);
  const QColor Selection = UnfocusedSelectionColor(Option.palette);
  const QColor Text = Option.palette.color(QPalette::Active, QPalette::Text);
  // The style picks the group by the window's state, so both get the same colours.
  for (const auto Group : {QPalette::Active, QPalette::Inactive}) {
    Unfocused.palette.setColor(Group, QPalette::Highlight, Selection);
    Unfocused.palette.setColor(Group, QPalette::HighlightedText, Text);
  }
  QStyledItemDelegate::paint(Painter, Unfocused, Index);
}

bool THitItemDelegate::helpEvent(QHelpEvent* Event, QAbstractItemView* View,
                                 const QStyleOptionViewItem& Option, const QModelIndex& Index) {
  // Hiding clears a tip left from another row; returning true keeps the base class from showing
  // one.
  if (Event->type() == QEvent::ToolTip && Index.isValid() && !Elided(Option, Index)) {
    QToolTip::hideText();
    return true;
  }
  return QStyledItemDelegate::helpEvent(Event, View, Option, Index);
}

bool THitItemDelegate::Elided(const QStyleOptionViewItem& Option, const QModelIndex& Index) const {
  QStyleOptionViewItem Row(Option);
  // Option carries no text yet; this fills in the index's text and font.
  initStyleOption(&Row, Index);
  const QStyle* Style = Row.widget ? Row.widget->style() : QApplication::style();
  const QRect TextRect = Style->subElementRect(QStyle::SE_ItemViewItemText, &Row, Row.widget);
  // The style keeps this margin on either side of an item's text.
  const int Margin = Style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, Row.widget) + 1;
  // With a text rectangle of 200 and a margin of 3, 194 fits and 195 counts as shortened.
  return Row.fontMetrics.horizontalAdvance(Row.text) > TextRect.width() - 2 * Margin;
}
