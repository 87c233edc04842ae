#include "CanvasLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDynamicPropertyChangeEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariant>

namespace {

TColor OwnerColor(const QWidget& Owner) {
  bool IsNumber = false;
  const TColor Color = Owner.property("Color").toUInt(&IsNumber);
  return IsNumber ? Color : clBtnFace;
}

// A screen reader meets the label as a line of static text named by its
// caption, as it meets any label; a name set on the widget comes first.
class TAccessibleCanvasLabel : public QAccessibleWidget {
 public:
  explicit TAccessibleCanvasLabel(TCanvasLabel* Label) : QAccessibleWidget(Label, QAccessible::StaticText) {}

  QString text(QAccessible::Text Kind) const override {
    if (Kind == QAccessible::Name && widget()->accessibleName().isEmpty())
      return static_cast<const TCanvasLabel*>(widget())->Caption();
    return QAccessibleWidget::text(Kind);
  }
};

QAccessibleInterface* AccessibleCanvasLabel(const QString& ClassName, QObject* Object) {
  auto* Label = qobject_cast<TCanvasLabel*>(Object);
  return ClassName == QLatin1String("TCanvasLabel") && Label ? new TAccessibleCanvasLabel(Label) : nullptr;
}

}  // namespace

TCanvasLabel::TCanvasLabel(QWidget* AOwner) : QWidget(AOwner) {
  [[maybe_unused]] static const bool AccessibleInstalled =
      (QAccessible::installFactory(AccessibleCanvasLabel), true);
  if (AOwner) {
    AOwner->installEventFilter(this);
    // Qt shows a new child of a form already on screen only when asked; the
    // label is visible from the start wherever it is created.
    show();
  }
  FollowParentColor();
  CopyFontToCanvas();
  resize(70, FCanvas.TextHeight(QStringLiteral("Hy")));
  FCanvas.SetBrushColor(FColor);
  update();
  setAttribute(Qt::WA_OpaquePaintEvent);
  // OnMouseMove reports moves without a pressed button too.
  setMouseTracking(true);
}

void TCanvasLabel::SetCaption(const QString& Value) {
  if (FCaption == Value) return;
  FCaption = Value;
  TextChanged();
}

void TCanvasLabel::SetFill(bool Value) { StoreAndRepaint(FFill, Value); }

void TCanvasLabel::SetFillColor(TColor Value) { StoreAndRepaint(FFillColor, Value); }

void TCanvasLabel::SetFillPercent(TPercentFill Value) { StoreAndRepaint(FFillPercent, Value); }

void TCanvasLabel::SetAutoSize(bool Value) {
  if (FAutoSize == Value) return;
  FAutoSize = Value;
  if (FAutoSize) DoAutoSize();
}

void TCanvasLabel::SetAlignment(TAlignment Value) { StoreAndRepaint(FAlignment, Value); }

void TCanvasLabel::SetLayout(TTextLayout Value) { StoreAndRepaint(FLayout, Value); }

void TCanvasLabel::SetBorderStyle(TBorderStyle Value) { StoreAndRepaint(FBorderStyle, Value); }

void TCanvasLabel::SetBorderExtra(bool Value) { StoreAndRepaint(FBorderExtra, Value); }

void TCanvasLabel::SetBorderColor(TColor Value) { StoreAndRepaint(FBorderColor, Value); }

void TCanvasLabel::SetButtonEffect(bool Value) { FButtonEffect = Value; }

bool TCanvasLabel::Transparent() const { return !testAttribute(Qt::WA_OpaquePaintEvent); }

void TCanvasLabel::SetTransparent(bool Value) {
  if (Transparent() == Value) return;
  // Without the opaque flag Qt paints the parent's background under the label
  // first, so the parent shows through wherever the label draws nothing.
  setAttribute(Qt::WA_OpaquePaintEvent, !Value);
  update();
}

void TCanvasLabel::SetAlternateDisableColor(bool Value) { StoreAndRepaint(FAlternateDisableColor, Value); }

void TCanvasLabel::SetColor(TColor Value) {
  if (FColor == Value) return;
  FColor = Value;
  FParentColor = false;
  ColorChanged();
}

void TCanvasLabel::SetParentColor(bool Value) {
  if (FParentColor == Value) return;
  FParentColor = Value;
  FollowParentColor();
}

void TCanvasLabel::FollowParentColor() {
  if (!FParentColor || !parentWidget()) return;
  const TColor Inherited = OwnerColor(*parentWidget());
  if (FColor == Inherited) return;
  FColor = Inherited;
  ColorChanged();
}

void TCanvasLabel::SetFontColor(TColor Value) {
  if (FFontColor == Value) return;
  FFontColor = Value;
  FontChanged();
}

void TCanvasLabel::SetAlign(TAlign Value) { FAlign = Value; }

void TCanvasLabel::TextChanged() {
  // The caption is the label's accessible name: a screen reader hears each
  // new one, as the elapsed time ticks.
  QAccessibleEvent NameChanged(this, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&NameChanged);
  if (FDesigning) {
    update();
    return;
  }
  // The elapsed-time display must show each second as it is set, even while
  // a long search keeps the event loop from running paint events.
  repaint();
}

void TCanvasLabel::FontChanged() {
  CopyFontToCanvas();
  update();
}

void TCanvasLabel::ColorChanged() {
  FCanvas.SetBrushColor(FColor);
  update();
}

void TCanvasLabel::CopyFontToCanvas() {
  FCanvas.SetFont(font());
  FCanvas.SetFontColor(FFontColor);
}

void TCanvasLabel::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::FontChange) FontChanged();
  if (Event->type() == QEvent::ParentChange && parentWidget()) {
    parentWidget()->installEventFilter(this);
    FollowParentColor();
  }
  QWidget::changeEvent(Event);
}

bool TCanvasLabel::eventFilter(QObject* Watched, QEvent* Event) {
  // A former parent may still report to the label; only the present one counts.
  if (Watched == parentWidget() && Event->type() == QEvent::DynamicPropertyChange &&
      static_cast<QDynamicPropertyChangeEvent*>(Event)->propertyName() == "Color")
    FollowParentColor();
  return QWidget::eventFilter(Watched, Event);
}

void TCanvasLabel::paintEvent(QPaintEvent*) {
  QPainter Painter(this);
  PaintOn(Painter);
}

void TCanvasLabel::RaiseAfterPress() {
  FPressed = false;
  if (FButtonEffect && FBorderStyle == cbsSunken) SetBorderStyle(cbsRaised);
}

void TCanvasLabel::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, QPoint Pos) {
  FPressed = true;
  if (FButtonEffect && FBorderStyle == cbsRaised) SetBorderStyle(cbsSunken);
  if (OnMouseDown) OnMouseDown(this, Button, Shift, Pos.x(), Pos.y());
}

void TCanvasLabel::MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, QPoint Pos) {
  RaiseAfterPress();
  if (OnMouseUp) OnMouseUp(this, Button, Shift, Pos.x(), Pos.y());
}

void TCanvasLabel::Click() {
  RaiseAfterPress();
  if (OnClick) OnClick(this);
}

void TCanvasLabel::mousePressEvent(QMouseEvent* Event) {
  MouseDown(Event->button(), Event->modifiers(), Event->position().toPoint());
}

void TCanvasLabel::mouseReleaseEvent(QMouseEvent* Event) {
  const QPoint Pos = Event->position().toPoint();
  // Qt sends a release to the widget that took the press, so a left release
  // here over the label completes a click that began on it. The click comes
  // first, the release after.
  if (Event->button() == Qt::LeftButton && rect().contains(Pos)) Click();
  MouseUp(Event->button(), Event->modifiers(), Pos);
}

void TCanvasLabel::mouseMoveEvent(QMouseEvent* Event) {
  const QPoint Pos = Event->position().toPoint();
  if (OnMouseMove) OnMouseMove(this, Event->modifiers(), Pos.x(), Pos.y());
}
