// The label's painting: background, fill bar, caption and border. Every
// margin and rounding below is deliberate: together they decide which pixel
// each part lands on.

#include "CanvasLabel.h"

#include <QPainter>

#include <limits>

namespace {

// The bar's width is W × (Percent × 0.01) in 80-bit extended precision,
// truncated: the extended 0.01 lies just below the exact value, so a share
// that should come out whole can lose a pixel (5 % of 20 gives 0). Kept so
// that a bar of a given percentage always covers the same pixels.
static_assert(std::numeric_limits<long double>::digits == 64,
              "the fill bar's width needs the 80-bit extended long double of x86");

int FillBarRight(int Width, TPercentFill Percent) {
  const long double Factor = static_cast<long double>(Percent) * 0.01L;
  return static_cast<int>(static_cast<long double>(Width) * Factor);
}

}  // namespace

void TCanvasLabel::PaintOn(QPainter& Painter) {
  const TCanvas::TDrawing Drawing(FCanvas, Painter);
  Paint();
}

void TCanvasLabel::Paint() {
  DoAutoSize();
  CopyFontToCanvas();
  const int W = width();
  const int H = height();
  // A filled label is opaque even when Transparent.
  if (!Transparent() || FFill) {
    FCanvas.SetBrushStyle(bsSolid);
    FCanvas.SetBrushColor(FColor);
    FCanvas.FillRect(0, 0, W, H);
  }
  if (FFill && FFillPercent > 0) {
    FCanvas.SetBrushColor(FFillColor);
    FCanvas.FillRect(0, 0, FillBarRight(W, FFillPercent), FBorderStyle == cbsNone ? H : H - 1);
  }
  FCanvas.SetBrushStyle(bsClear);
  DrawCaption(CaptionPosition(FCanvas.TextExtent(FCaption)));
  FCanvas.SetBrushStyle(bsSolid);
  FCanvas.SetBrushColor(clBlack);
  if (FBorderStyle == cbsSingle || FBorderStyle == cbsSunken || FBorderStyle == cbsRaised) DrawBorder();
}

bool TCanvasLabel::IsItalic() const { return font().italic(); }

int TCanvasLabel::CaptionX(int TextWidth) const {
  const int W = width();
  switch (FAlignment) {
    case taRightJustify: {
      int Margin = 1;
      if (FBorderStyle == cbsSingle) Margin = 2;
      if (FBorderStyle == cbsSunken || FBorderStyle == cbsRaised) Margin = FBorderExtra ? 3 : 2;
      return W - TextWidth - Margin - (IsItalic() ? 3 : 0);
    }
    case taCenter:
      return (W - TextWidth) / 2;
    default:
      return 0;
  }
}

int TCanvasLabel::CaptionY(int TextHeight) const {
  const int H = height();
  switch (FLayout) {
    case tlCenter:
      if (FAutoSize && FAlign == alNone) return 0;
      return (H - TextHeight) / 2 - (HasDescender() ? 1 : 0);
    case tlBottom:
      if (FBorderStyle == cbsNone) return H - TextHeight - 1;
      return H - TextHeight - (FBorderExtra ? 3 : 2);
    default:
      return 0;
  }
}

QPoint TCanvasLabel::CaptionPosition(QSize TextExtent) const {
  int X = CaptionX(TextExtent.width());
  int Y = CaptionY(TextExtent.height());
  // The left margin keeps the caption off the border; it applies to any
  // caption that lands exactly on the left edge, whatever its alignment.
  if (X == 0) {
    const bool Deep = (FBorderStyle == cbsSunken || FBorderStyle == cbsRaised) && FBorderExtra;
    X = FBorderStyle == cbsNone ? 1 : (Deep ? 4 : 3);
  }
  if (FButtonEffect && FPressed) {
    ++X;
    ++Y;
  }
  return QPoint(X, Y);
}

void TCanvasLabel::DrawCaption(QPoint Pos) {
  const int X = Pos.x();
  const int Y = Pos.y();
  if (isEnabled()) {
    FCanvas.TextOut(X, Y, FCaption);
  } else if (!FAlternateDisableColor) {
    FCanvas.SetFontColor(clBtnHighlight);
    FCanvas.TextOut(X, Y, FCaption);
    FCanvas.SetFontColor(clBtnShadow);
    FCanvas.TextOut(X - 1, Y - 1, FCaption);
  } else {
    FCanvas.SetFontColor(clBlack);
    FCanvas.TextOut(X - 1, Y - 1, FCaption);
    FCanvas.SetFontColor(clSilver);
    FCanvas.TextOut(X, Y, FCaption);
  }
}

void TCanvasLabel::DrawBorder() {
  const int W = width();
  const int H = height();
  TColor TopLeft = FBorderColor;
  TColor BottomRight = FBorderColor;
  if (FBorderStyle == cbsSunken) {
    TopLeft = clGray;
    BottomRight = clWhite;
  } else if (FBorderStyle == cbsRaised) {
    TopLeft = clWhite;
    BottomRight = FBorderExtra ? cl3DDkShadow : clGray;
  }
  FCanvas.SetPenColor(TopLeft);
  FCanvas.MoveTo(0, H);
  FCanvas.LineTo(0, 0);
  FCanvas.LineTo(W - 1, 0);
  FCanvas.SetPenColor(BottomRight);
  FCanvas.LineTo(W - 1, H - 1);
  FCanvas.MoveTo(0, H - 1);
  FCanvas.LineTo(W, H - 1);
  if (!FBorderExtra || FBorderStyle == cbsSingle) return;

  if (FBorderStyle == cbsSunken) {
    FCanvas.SetPenColor(cl3DDkShadow);
    FCanvas.MoveTo(1, H - 3);
    FCanvas.LineTo(1, 1);
    FCanvas.LineTo(W - 2, 1);
    FCanvas.SetPenColor(cl3DLight);
  } else {
    FCanvas.SetPenColor(clGray);
  }
  FCanvas.MoveTo(1, H - 2);
  FCanvas.LineTo(W - 2, H - 2);
  FCanvas.LineTo(W - 2, 0);
}

bool TCanvasLabel::HasDescender() const {
  for (const QChar Letter : {u'y', u'g', u'j', u'q', u'p'})
    if (FCaption.contains(Letter, Qt::CaseSensitive)) return true;
  return false;
}

void TCanvasLabel::DoAutoSize() {
  if (!FAutoSize || FAlign != alNone) return;
  CopyFontToCanvas();
  const QSize Text = FCanvas.TextExtent(FCaption);
  const int Extra = FBorderExtra ? 1 : 0;
  const int Width = Text.width() + (FBorderStyle == cbsNone ? 2 : 3) + Extra + (IsItalic() ? 3 : 0);
  const int Height = Text.height() + 2 + Extra;
  resize(Width, height());
  resize(width(), Height);
}
