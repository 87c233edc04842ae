#pragma once
// Colours as the window descriptions store them, and the canvas that the
// custom-painted components draw on. The canvas keeps the drawing rules of
// the system the components were designed for, so their pixel arithmetic
// carries over unchanged: a rectangle fill leaves out its right and bottom
// edges, a line leaves out its end point, text is placed by the top-left
// corner of its cell, and the text extent is the font's own measure.

#include <QFont>
#include <QPoint>
#include <QSize>
#include <QString>

#include <cstdint>
#include <vector>

class QColor;
class QPainter;

// A 32-bit colour. A fixed colour holds red in the low byte, then green, then
// blue. A system colour has the top bit set and a system-colour index in the
// low byte; it is resolved only when drawing.
using TColor = std::uint32_t;

inline constexpr TColor SystemColorFlag = 0x80000000u;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clAqua = 0xFFFF00;

inline constexpr TColor clWindow = SystemColorFlag | 5;
inline constexpr TColor clWindowText = SystemColorFlag | 8;
inline constexpr TColor clBtnFace = SystemColorFlag | 15;
inline constexpr TColor clBtnShadow = SystemColorFlag | 16;
inline constexpr TColor clBtnHighlight = SystemColorFlag | 20;
inline constexpr TColor cl3DDkShadow = SystemColorFlag | 21;
inline constexpr TColor cl3DLight = SystemColorFlag | 22;

// The colour to draw with. A fixed colour gives its red, green and blue
// bytes. A system colour is looked up in the application palette at the time
// of the call: clWindow Base, clWindowText WindowText, clBtnFace Window (a
// form's face, which is a window's background), clBtnShadow Dark,
// clBtnHighlight Light, cl3DDkShadow Shadow, cl3DLight Midlight. Any other
// system index gives black, as the system answers for an index it does not
// know.
QColor ColorToRGB(TColor Color);

enum TBrushStyle : std::uint8_t { bsSolid, bsClear };

// One caption drawn by TextOut: the top-left corner of its cell, the text and
// the font colour it was drawn in.
struct TTextOutRecord {
  QPoint Pos;
  QString Text;
  TColor Color;

  bool operator==(const TTextOutRecord&) const = default;
};

// Drawing state (font, brush, pen and pen position) that lives as long as its
// owner, and drawing operations that work only while a TDrawing binds the
// canvas to a painter. Coordinates are the painter's.
class TCanvas {
 public:
  // Binds the canvas to a painter for its lifetime; clears the TextOuts
  // record. Bindings do not nest.
  class TDrawing {
   public:
    TDrawing(TCanvas& Canvas, QPainter& Painter);
    ~TDrawing();
    TDrawing(const TDrawing&) = delete;
    TDrawing& operator=(const TDrawing&) = delete;

   private:
    TCanvas& FCanvas;
  };

  const QFont& Font() const { return FFont; }
  void SetFont(const QFont& Font) { FFont = Font; }
  TColor FontColor() const { return FFontColor; }
  void SetFontColor(TColor Color) { FFontColor = Color; }

  TColor BrushColor() const { return FBrushColor; }
  void SetBrushColor(TColor Color) { FBrushColor = Color; }
  TBrushStyle BrushStyle() const { return FBrushStyle; }
  void SetBrushStyle(TBrushStyle Style) { FBrushStyle = Style; }

  TColor PenColor() const { return FPenColor; }
  void SetPenColor(TColor Color) { FPenColor = Color; }

  // Width: the sum of the characters' advances; height: the font's ascent
  // plus descent, also for an empty text. Needs no binding.
  QSize TextExtent(const QString& Text) const;
  int TextWidth(const QString& Text) const { return TextExtent(Text).width(); }
  int TextHeight(const QString& Text) const { return TextExtent(Text).height(); }

  // Fills x in [Left, Right), y in [Top, Bottom) with the brush colour;
  // nothing when the rectangle is empty or the brush is clear. Throws
  // std::logic_error when the canvas is not bound, like every drawing call.
  void FillRect(int Left, int Top, int Right, int Bottom);
  // Sets the pen position.
  void MoveTo(int X, int Y);
  // Draws a one-pixel line in the pen colour from the pen position up to, but
  // not including, (X, Y), which becomes the pen position. A line to the pen
  // position itself draws nothing.
  void LineTo(int X, int Y);
  // Draws Text on one line, exactly as given (no line breaks, no
  // accelerators), with the top-left corner of its cell at (X, Y) in the font
  // colour. A solid brush first fills the cell; a clear brush leaves the
  // background as it is. The call is recorded in TextOuts.
  void TextOut(int X, int Y, const QString& Text);

  // The TextOut calls since the canvas was last bound, in order.
  const std::vector<TTextOutRecord>& TextOuts() const { return FTextOuts; }

 private:
  QPainter& Painter() const;

  QFont FFont;
  TColor FFontColor = clWindowText;
  TColor FBrushColor = clWhite;
  TBrushStyle FBrushStyle = bsSolid;
  TColor FPenColor = clBlack;
  QPoint FPenPos;
  QPainter* FPainter = nullptr;
  std::vector<TTextOutRecord> FTextOuts;
};
