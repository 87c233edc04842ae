#pragma once
// How a row of the hit list is drawn and hinted. The selected hit shows in
// the palette's highlight while the list has the keyboard focus and in a
// pale blend of highlight and base while it has not, so where the keys go is
// plain to see in a light or a dark palette alike. A path shown whole needs
// no tool-tip; one shortened to fit shows whole in its tool-tip.

#include <QStyledItemDelegate>

class THitItemDelegate : public QStyledItemDelegate {
  Q_OBJECT

public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
             const QModelIndex& Index) const override;
  bool helpEvent(QHelpEvent* Event, QAbstractItemView* View, const QStyleOptionViewItem& Option,
                 const QModelIndex& Index) override;

  // Whether Index's text is drawn shortened in a row laid out as Option.
  bool Elided(const QStyleOptionViewItem& Option, const QModelIndex& Index) const;
};

// The selection's colour in a list without the focus: halfway between
// Colours' base and its highlight.
QColor UnfocusedSelectionColor(const QPalette& Colours);
