/*
 * Resolves stored colours to Qt ones and draws rectangles, lines and text through a painter that
 * is bound only while a TDrawing lives. Font, colours and pen position outlast a binding and can
 * be set without one. The drawing operations fetch the painter first, and that fetch throws when
 * none is bound.
 */
#include "Canvas.h"

#include <QColor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include <cstdlib>
#include <optional>
#include <stdexcept>

namespace {

std::optional<QPalette::ColorRole> PaletteRole(TColor SystemColor) {
  switch (SystemColor) {
    case clWindow: return QPalette::Base;
    case clWindowText: return QPalette::WindowText;
    // The face of a form and its dialogs: in Qt's palettes a window's
    // background, which a dark theme sets apart from a button's face.
    case clBtnFace: return QPalette::Window;
    case clBtnShadow: return QPalette::Dark;
    case clBtnHighlight: return QPalette::Light;
    case cl3DDkShadow: return QPalette::Shadow;
    case cl3DLight: return QPalette::Midlight;
    default: return std::nullopt;
  }
}

}  // namespace

QColor ColorToRGB(TColor Color) {
  if (Color & SystemColorFlag) {
    // Only the index byte names a system colour; the bytes between are unused.
    const auto Role = PaletteRole(SystemColorFlag | (Color & 0xFF));
    return Role ? QGuiApplication::palette().color(*Role) : QColor(Qt::black);
  }
  // Red is the low byte: clAqua, 0xFFFF00, gives red 0, green 255, blue 255.
  return QColor(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
}

TCanvas::TDrawing::TDrawing(TCanvas& Canvas, QPainter& Painter) : FCanvas(Canvas) {
  // Throws before anything is changed, so the earlier binding and its text record stay intact.
  if (FCanvas.FPainter) throw std::logic_error("Canvas is already bound to a painter");
  FCanvas.FPainter = &Painter;
  FCanvas.FTextOuts.clear();
}

TCanvas::TDrawing::~TDrawing() { FCanvas.FPainter = nullptr; }

QSize TCanvas::TextExtent(const QString& Text) const {
  const QFontMetrics Metrics(FFont);
  return QSize(Metrics.horizontalAdvance(Text), Metrics.height());
}

QPainter& TCanvas::Painter() const {
  if (!FPainter) throw std::logic_error("Canvas does not allow drawing");
  return *FPainter;
}

void TCanvas::FillRect(int Left, int Top, int Right, int Bottom) {
  // Fetched ahead of the early return, so an unbound canvas throws even for an empty rectangle.
  QPainter& Target = Painter();
  if (FBrushStyle == bsClear || Right <= Left || Bottom <= Top) return;
  Target.fillRect(QRect(Left, Top, Right - Left, Bottom - Top), ColorToRGB(FBrushColor));
}

void TCanvas::MoveTo(int X, int Y) { FPenPos = QPoint(X, Y); }

void TCanvas::LineTo(int X, int Y) {
  QPainter& Target = Painter();
  const QColor Color = ColorToRGB(FPenColor);
  // Bresenham's walk, stopping before the end point so that joined lines
  // never paint their shared corner twice.
  const int Dx = std::abs(X - FPenPos.x());
  const int Dy = -std::abs(Y - FPenPos.y());
  const int StepX = FPenPos.x() < X ? 1 : -1;
  const int StepY = FPenPos.y() < Y ? 1 : -1;
  // Dy is negative, so Error weighs both axes. From (0, 0) to (3, 1) it starts at 3 - 1 = 2 and
  // the walk paints (0, 0), (1, 0) and (2, 1).
  int Error = Dx + Dy;
  QPoint P = FPenPos;
  while (P != QPoint(X, Y)) {
    Target.fillRect(QRect(P.x(), P.y(), 1, 1), Color);
    // Taken once per pixel: both tests must see the same value, as a diagonal step passes both.
    const int Twice = 2 * Error;
    if (Twice >= Dy) {
      Error += Dy;
      P.rx() += StepX;
    }
    if (Twice <= Dx) {
      Error += Dx;
      P.ry() += StepY;
    }
  }
  FPenPos = P;
}

void TCanvas::TextOut(int X, int Y, const QString& Text) {
  QPainter& Target = Painter();
  const QSize Extent = TextExtent(Text);
  if (FBrushStyle == bsSolid) Target.fillRect(QRect(QPoint(X, Y), Extent), ColorToRGB(FBrushColor));
  Target.setFont(FFont);
  Target.setPen(ColorToRGB(FFontColor));
  // Qt places text by its baseline, so the ascent is added: Y = 10 with an ascent of 12 draws at
  // 22.
  Target.drawText(QPoint(X, Y + QFontMetrics(FFont).ascent()), Text);
  // Records the colour unresolved, so a system colour keeps its index.
  FTextOuts.push_back({QPoint(X, Y), Text, FFontColor});
}
