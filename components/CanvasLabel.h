#pragma once
// TCanvasLabel: a windowless label that draws everything itself on its
// parent: an optional background, an optional fill bar over a percentage of
// its width, one of four border styles and a one-line caption placed by
// alignment and layout with fixed pixel margins. Disabled, it draws the
// caption twice for an engraved look; with ButtonEffect it sinks while the
// mouse is pressed on it. Screen readers see it as static text named by its
// caption (unless an accessible name is set).

#include "Canvas.h"
#include "Events.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

class QPainter;

// The label's own border kind (not a window's border style).
enum TBorderStyle : std::uint8_t { cbsNone = 0, cbsSingle = 1, cbsSunken = 2, cbsRaised = 3 };
// A share of the label's width, 0..100.
using TPercentFill = std::uint8_t;

enum TAlignment : std::uint8_t { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };
enum TTextLayout : std::uint8_t { tlTop = 0, tlCenter = 1, tlBottom = 2 };
// Where the control docks in its parent. The label only asks whether it is
// alNone; docking itself is left to the parent's layout.
enum TAlign : std::uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient };

using TMouseEvent = std::function<void(QObject* Sender, Qt::MouseButton Button,
                                       Qt::KeyboardModifiers Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(QObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y)>;

class TCanvasLabel : public QWidget {
  Q_OBJECT
  Q_PROPERTY(bool Fill READ Fill WRITE SetFill)
  Q_PROPERTY(TColor FillColor READ FillColor WRITE SetFillColor)
  Q_PROPERTY(TPercentFill FillPercent READ FillPercent WRITE SetFillPercent)
  Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)
  Q_PROPERTY(TAlignment Alignment READ Alignment WRITE SetAlignment)
  Q_PROPERTY(TTextLayout Layout READ Layout WRITE SetLayout)
  Q_PROPERTY(TBorderStyle BorderStyle READ BorderStyle WRITE SetBorderStyle)
  Q_PROPERTY(bool BorderExtra READ BorderExtra WRITE SetBorderExtra)
  Q_PROPERTY(TColor BorderColor READ BorderColor WRITE SetBorderColor)
  Q_PROPERTY(bool ButtonEffect READ ButtonEffect WRITE SetButtonEffect)
  Q_PROPERTY(bool Transparent READ Transparent WRITE SetTransparent)
  Q_PROPERTY(bool AlternateDisableColor READ AlternateDisableColor WRITE SetAlternateDisableColor)
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
  Q_PROPERTY(TColor Color READ Color WRITE SetColor)
  Q_PROPERTY(bool ParentColor READ ParentColor WRITE SetParentColor)
  Q_PROPERTY(TColor FontColor READ FontColor WRITE SetFontColor)
  Q_PROPERTY(TAlign Align READ Align WRITE SetAlign)

 public:
  // The owner becomes the parent, and the label takes the owner's colour: its
  // dynamic "Color" property when it has one, else clBtnFace, the colour of a
  // form. Visible (also on a form already shown), width 70, height of "Hy" in
  // the label's (the parent's) font, opaque, FillPercent 50, everything else
  // off, left/top, cbsNone, black fill and border colours. Without an owner
  // the colour stays clWindow and the label stays hidden.
  explicit TCanvasLabel(QWidget* AOwner);

  // Setters compare first and do nothing for an unchanged value. "Repaints"
  // means the label is scheduled for repainting (update).

  // A changed caption paints the label at once (repaint; nothing while it is
  // hidden); while Designing it is only scheduled for repainting.
  QString Caption() const { return FCaption; }
  void SetCaption(const QString& Value);

  bool Fill() const { return FFill; }
  void SetFill(bool Value);  // repaints
  TColor FillColor() const { return FFillColor; }
  void SetFillColor(TColor Value);  // repaints
  // Values above 100 are stored as given; the bar is then clipped at the
  // label's right edge.
  TPercentFill FillPercent() const { return FFillPercent; }
  void SetFillPercent(TPercentFill Value);  // repaints
  // Switching it on sizes the label to its caption at once; no repaint of its
  // own beyond the resize.
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);  // repaints
  TTextLayout Layout() const { return FLayout; }
  void SetLayout(TTextLayout Value);  // repaints
  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle Value);  // repaints
  bool BorderExtra() const { return FBorderExtra; }
  void SetBorderExtra(bool Value);  // repaints
  TColor BorderColor() const { return FBorderColor; }
  void SetBorderColor(TColor Value);  // repaints
  // Stores only; takes effect at the next mouse press.
  bool ButtonEffect() const { return FButtonEffect; }
  void SetButtonEffect(bool Value);
  // Transparent: no background of its own, the parent shows through (unless
  // Fill is on). Repaints.
  bool Transparent() const;
  void SetTransparent(bool Value);
  bool AlternateDisableColor() const { return FAlternateDisableColor; }
  void SetAlternateDisableColor(bool Value);  // repaints

  // Background colour. While ParentColor is on, it follows the parent's
  // colour (see the constructor) whenever that changes, and the label's new
  // parent's colour when it moves. Setting Color turns ParentColor off;
  // switching ParentColor on takes the parent's colour again. Repaints on a
  // change.
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  bool ParentColor() const { return FParentColor; }
  void SetParentColor(bool Value);
  // The caption's colour; the face is the widget's font (which follows the
  // parent's font until set). Repaints on a change.
  TColor FontColor() const { return FFontColor; }
  void SetFontColor(TColor Value);
  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign Value);  // stores only

  // The design state: there is no form designer, so whoever edits the label
  // as a design sets it.
  bool Designing() const { return FDesigning; }
  void SetDesigning(bool Value) { FDesigning = Value; }

  // Runs the label's painting on Painter, whose origin must be the label's
  // top-left corner; clipping is the caller's. Auto-sizing may resize the
  // label first.
  void PaintOn(QPainter& Painter);
  // The label's canvas: its drawing state and the captions of the last paint.
  const TCanvas& Canvas() const { return FCanvas; }

  TNotifyEvent OnClick;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;
  TMouseEvent OnMouseDown;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;

 private:
  // The setters of the look: a changed value is stored and the label repainted
  // later; an unchanged one does nothing.
  template <typename TValue>
  void StoreAndRepaint(TValue& Field, TValue Value) {
    if (Field == Value) return;
    Field = Value;
    update();
  }
  void Paint();
  void DoAutoSize();
  void DrawBorder();
  void DrawCaption(QPoint Pos);
  QPoint CaptionPosition(QSize TextExtent) const;
  int CaptionX(int TextWidth) const;
  int CaptionY(int TextHeight) const;
  bool HasDescender() const;
  bool IsItalic() const;

  void CopyFontToCanvas();
  void TextChanged();
  void FontChanged();
  void ColorChanged();
  void FollowParentColor();
  void RaiseAfterPress();
  void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, QPoint Pos);
  void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, QPoint Pos);
  void Click();

  bool FFill = false;
  TColor FFillColor = clBlack;
  TPercentFill FFillPercent = 50;
  bool FAutoSize = false;
  TAlignment FAlignment = taLeftJustify;
  TTextLayout FLayout = tlTop;
  TBorderStyle FBorderStyle = cbsNone;
  bool FBorderExtra = false;
  TColor FBorderColor = clBlack;
  bool FButtonEffect = false;
  bool FPressed = false;
  bool FAlternateDisableColor = false;

  QString FCaption;
  TColor FColor = clWindow;
  bool FParentColor = true;
  TColor FFontColor = clWindowText;
  TAlign FAlign = alNone;
  bool FDesigning = false;
  TCanvas FCanvas;
};
