// The canvas label painted into images: background, fill bar, borders,
// caption placement, disabled looks, the button effect and auto-size, read
// back pixel by pixel and through the captions its canvas records.

#include "CanvasLabel.h"
#include "WineFonts.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QTest>

#include <functional>
#include <vector>

namespace {

// Distinct palette entries, so each system colour is told apart from the
// others and from the fixed colours.
// A form's face is a window's background; a button's face is another.
const QColor FaceRGB(200, 190, 180);
// No test expects this colour. It is in the palette so that a label taking its face from the
// Button role instead of the Window role gives a wrong pixel.
const QColor ButtonRGB(190, 200, 210);
const QColor BaseRGB(250, 250, 240);
const QColor WindowTextRGB(10, 20, 30);
// The next four stand behind the system colours the borders and the disabled captions use: Dark
// for clBtnShadow, Light for clBtnHighlight, Shadow for cl3DDkShadow and Midlight for cl3DLight,
// as SystemColors_data lists them.
const QColor DarkRGB(100, 90, 80);
const QColor LightRGB(240, 230, 220);
const QColor ShadowRGB(40, 30, 20);
const QColor MidlightRGB(220, 210, 200);
// The parent's surface around and, for a transparent label, under the label.
const QColor ParentRGB(255, 0, 255);
// A TColor holds red in its lowest byte and blue in its third, the reverse of the usual RRGGBB
// notation. 0x00FF0000 is therefore blue, and 0x0000A000 is green at 160.
const TColor TestFillColor = 0x00FF0000;    // blue
const TColor TestBorderColor = 0x0000A000;  // green
// Width in pixels of the parent's colour that TPainting leaves around a label on each side.
constexpr int Frame = 4;

// Forms, labels and expected extents use this one function, so the tests compare against the same
// metrics the label measures with and do not depend on the actual glyph widths.
QFont TestFont(bool Italic = false) {
  QFont Font = WineFont(QStringLiteral("Tahoma"), 11);
  // Unblended glyphs, so caption pixels are exactly the font colour.
  Font.setStyleStrategy(QFont::NoAntialias);
  Font.setItalic(Italic);
  return Font;
}

// A form in the test font with one label on it.
struct TForm {
  // Owns the label as its Qt parent and deletes it, which is why Label is a plain pointer that
  // nothing here deletes.
  QWidget Widget;
  TCanvasLabel* Label;

  TForm(QRect Bounds, const QString& Caption) {
    // The label is given no font of its own and inherits this one from the form, so a test that
    // needs italics has to call setFont on the label.
    Widget.setFont(TestFont());
    Widget.resize(200, 100);
    Label = new TCanvasLabel(&Widget);
    Label->setGeometry(Bounds);
    Label->SetCaption(Caption);
  }
};

// The label painted as it lies on its parent: a frame of the parent's colour
// around it and clipping to its bounds. Coordinates are the label's.
class TPainting {
 public:
  // Takes the label's size before painting. PaintOn can resize an auto-sized label, and then the
  // image still has the old size. A label of 20 × 10 gives an image of 28 × 18.
  explicit TPainting(TCanvasLabel& Label)
      : FSize(Label.size()), FImage(FSize.width() + 2 * Frame, FSize.height() + 2 * Frame, QImage::Format_RGB32) {
    FImage.fill(ParentRGB);
    QPainter Painter(&FImage);
    // Moves the origin first, because the clip rectangle below is given in the label's own
    // coordinates.
    Painter.translate(Frame, Frame);
    // Cuts drawing off at the label's edge as a widget does. A changed pixel in the frame
    // therefore means that painting replaced or widened the clip.
    Painter.setClipRect(QRect(QPoint(0, 0), FSize));
    Label.PaintOn(Painter);
  }

  // Takes the label's coordinates; from −4 up to 0 they reach into the frame on the left and at
  // the top.
  QColor At(int X, int Y) const { return FImage.pixelColor(X + Frame, Y + Frame); }

  // True when no pixel outside the label's bounds was painted.
  bool FrameUntouched() const {
    const QRect Bounds(QPoint(Frame, Frame), FSize);
    for (int Y = 0; Y < FImage.height(); ++Y)
      for (int X = 0; X < FImage.width(); ++X)
        if (!Bounds.contains(X, Y) && FImage.pixelColor(X, Y) != ParentRGB) return false;
    return true;
  }

  // The label's pixels in Ink, or an empty rectangle when there are none.
  QRect InkBounds(const QColor& Ink) const {
    // A default QRect is empty, and uniting it with the first matching pixel gives just that
    // pixel. It stays empty when no pixel matches, which callers test with isEmpty.
    QRect Bounds;
    for (int Y = 0; Y < FSize.height(); ++Y)
      for (int X = 0; X < FSize.width(); ++X)
        if (At(X, Y) == Ink) Bounds |= QRect(X, Y, 1, 1);
    return Bounds;
  }

 private:
  // Has to be declared before FImage: members are initialised in the order of declaration, and the
  // image's size is computed from this one.
  QSize FSize;
  QImage FImage;
};

// An inclusive run of pixels in one colour, as the border tables list them.
struct TSpan {
  // Both ends belong to the run, so {B, 0, 1, 0, 8} covers eight pixels of column 0. A run is one
  // pixel wide or one pixel high in the tables here.
  TColor Color;
  int X1, Y1, X2, Y2;
};
using TSpans = QList<TSpan>;

// Counts the paint events a widget receives.
class TPaintCounter : public QObject {
 public:
  explicit TPaintCounter(QWidget& Widget) { Widget.installEventFilter(this); }
  int Count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::Paint) ++Count;
    // False lets the event travel on to the widget. Returning true would swallow it, and the
    // widget would be counted but never painted.
    return false;
  }
};

// Shows the form and waits for its first paint, so later counts start clean.
void ShowAndSettle(QWidget& Widget) {
  // Installed before show, so the first paint cannot slip by uncounted.
  const TPaintCounter FirstPaint(Widget);
  Widget.show();
  QVERIFY(QTest::qWaitForWindowExposed(&Widget));
  // A window can be exposed before it has been painted, so the paint itself is awaited too.
  // Without this a late first paint would be counted against the setter under test.
  QTRY_VERIFY(FirstPaint.Count > 0);
  QCoreApplication::processEvents();
}

// The width is the text's advance and the height is the font's, whatever the text is. An empty
// string therefore measures 0 by a full line, which the empty-caption rows of AutoSize_data build
// on.
QSize Extent(const QFont& Font, const QString& Text) {
  const QFontMetrics Metrics(Font);
  return QSize(Metrics.horizontalAdvance(Text), Metrics.height());
}

// One placement of the caption. The label is the caption's extent plus
// Slack, so that W − TW and H − TH are Slack's width and height and every
// expected position is a plain number: with the usual slack of 21 × 11 a
// right-aligned caption without a border lands at 21 − 1 = 20, a centred one
// at 21 / 2 = 10, and one at the bottom at 11 − 1 = 10.
struct TCaptionCase {
  const char* Name = "";
  TAlignment Alignment = taLeftJustify;
  TTextLayout Layout = tlTop;
  TBorderStyle Border = cbsNone;
  bool Extra = false;
  bool Italic = false;
  bool AutoSize = false;
  TAlign Align = alNone;
  // Has no descender, so the vertical rows are not moved up by a pixel unless a row gives another
  // caption.
  const char* Caption = "HHH";
  // A negative value makes the label smaller than its caption.
  QSize Slack{21, 11};
  QPoint Pos;
};

// On the right the margin m is 1 without a border, 2 with one and 3 for sunken or raised with
// extra, so right, italic, raised, extra gives 21 − 3 − 3 = 15. A result of exactly 0 is replaced
// by the left margin: sunken extra with a slack of 3 gives 3 − 3 = 0 and lands on 4. A negative
// result stays, as −7 − 1 = −8 shows.
std::vector<TCaptionCase> CaptionCases() {
  // Some rows break the pattern on purpose. A single border with extra keeps m at 2 on the right
  // but has 3 at the bottom. An auto-sized label without align stays at y = 0 although (H − TH) /
  // 2 would be 1, and with align it is centred again. The fields are named in the order of their
  // declaration, as C++ requires of designated initialisers.
  return {
      // Left: the margin for each border.
      {.Name = "left, none", .Pos = {1, 0}},
      {.Name = "left, none, extra", .Extra = true, .Pos = {1, 0}},
      {.Name = "left, single", .Border = cbsSingle, .Pos = {3, 0}},
      {.Name = "left, single, extra", .Border = cbsSingle, .Extra = true, .Pos = {3, 0}},
      {.Name = "left, sunken", .Border = cbsSunken, .Pos = {3, 0}},
      {.Name = "left, sunken, extra", .Border = cbsSunken, .Extra = true, .Pos = {4, 0}},
      {.Name = "left, raised", .Border = cbsRaised, .Pos = {3, 0}},
      {.Name = "left, raised, extra", .Border = cbsRaised, .Extra = true, .Pos = {4, 0}},
      {.Name = "left, italic", .Italic = true, .Pos = {1, 0}},
      // Right: W − TW − m, 3 more for italic.
      {.Name = "right, none", .Alignment = taRightJustify, .Pos = {20, 0}},
      {.Name = "right, none, extra", .Alignment = taRightJustify, .Extra = true, .Pos = {20, 0}},
      {.Name = "right, single", .Alignment = taRightJustify, .Border = cbsSingle, .Pos = {19, 0}},
      {.Name = "right, single, extra", .Alignment = taRightJustify, .Border = cbsSingle, .Extra = true,
       .Pos = {19, 0}},
      {.Name = "right, sunken", .Alignment = taRightJustify, .Border = cbsSunken, .Pos = {19, 0}},
      {.Name = "right, sunken, extra", .Alignment = taRightJustify, .Border = cbsSunken, .Extra = true,
       .Pos = {18, 0}},
      {.Name = "right, raised", .Alignment = taRightJustify, .Border = cbsRaised, .Pos = {19, 0}},
      {.Name = "right, raised, extra", .Alignment = taRightJustify, .Border = cbsRaised, .Extra = true,
       .Pos = {18, 0}},
      {.Name = "right, italic", .Alignment = taRightJustify, .Italic = true, .Pos = {17, 0}},
      {.Name = "right, italic, raised, extra", .Alignment = taRightJustify, .Border = cbsRaised, .Extra = true,
       .Italic = true, .Pos = {15, 0}},
      {.Name = "right, landing on 0 gets the margin", .Alignment = taRightJustify, .Slack = {1, 11},
       .Pos = {1, 0}},
      {.Name = "right, sunken extra, landing on 0", .Alignment = taRightJustify, .Border = cbsSunken,
       .Extra = true, .Slack = {3, 11}, .Pos = {4, 0}},
      {.Name = "right, wider than the label", .Alignment = taRightJustify, .Slack = {-7, 11}, .Pos = {-8, 0}},
      // Centre: (W − TW) / 2 truncated toward zero.
      {.Name = "centre", .Alignment = taCenter, .Pos = {10, 0}},
      {.Name = "centre, italic", .Alignment = taCenter, .Italic = true, .Pos = {10, 0}},
      {.Name = "centre, odd overhang truncates toward 0", .Alignment = taCenter, .Slack = {-3, 11},
       .Pos = {-1, 0}},
      {.Name = "centre, exactly 0 gets the margin", .Alignment = taCenter, .Border = cbsSingle,
       .Slack = {0, 11}, .Pos = {3, 0}},
      // Top: 0 whatever the border.
      {.Name = "top, sunken, extra", .Alignment = taCenter, .Border = cbsSunken, .Extra = true, .Pos = {10, 0}},
      // Centre vertically: (H − TH) / 2, one up for a lowercase descender.
      {.Name = "middle", .Alignment = taCenter, .Layout = tlCenter, .Pos = {10, 5}},
      {.Name = "middle, descender", .Alignment = taCenter, .Layout = tlCenter, .Caption = "gap", .Pos = {10, 4}},
      {.Name = "middle, capitals do not count", .Alignment = taCenter, .Layout = tlCenter, .Caption = "JPQYG",
       .Pos = {10, 5}},
      {.Name = "middle, odd overhang truncates toward 0", .Alignment = taCenter, .Layout = tlCenter,
       .Slack = {21, -3}, .Pos = {10, -1}},
      {.Name = "middle, auto-sized", .Layout = tlCenter, .AutoSize = true, .Pos = {1, 0}},
      {.Name = "middle, auto-size with align", .Alignment = taCenter, .Layout = tlCenter, .AutoSize = true,
       .Align = alTop, .Pos = {10, 5}},
      // Bottom: H − TH − m.
      {.Name = "bottom, none", .Alignment = taCenter, .Layout = tlBottom, .Pos = {10, 10}},
      {.Name = "bottom, none, extra", .Alignment = taCenter, .Layout = tlBottom, .Extra = true, .Pos = {10, 10}},
      {.Name = "bottom, single", .Alignment = taCenter, .Layout = tlBottom, .Border = cbsSingle, .Pos = {10, 9}},
      {.Name = "bottom, single, extra", .Alignment = taCenter, .Layout = tlBottom, .Border = cbsSingle,
       .Extra = true, .Pos = {10, 8}},
      {.Name = "bottom, sunken", .Alignment = taCenter, .Layout = tlBottom, .Border = cbsSunken, .Pos = {10, 9}},
      {.Name = "bottom, sunken, extra", .Alignment = taCenter, .Layout = tlBottom, .Border = cbsSunken,
       .Extra = true, .Pos = {10, 8}},
      {.Name = "bottom, raised", .Alignment = taCenter, .Layout = tlBottom, .Border = cbsRaised, .Pos = {10, 9}},
      {.Name = "bottom, raised, extra", .Alignment = taCenter, .Layout = tlBottom, .Border = cbsRaised,
       .Extra = true, .Pos = {10, 8}},
  };
}

}  // namespace

// These two stand outside the anonymous namespace because the macro specialises a template of
// Qt's, which cannot be done from inside another namespace.
Q_DECLARE_METATYPE(TSpans)
Q_DECLARE_METATYPE(TCaptionCase)

class TCanvasLabelTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void CreateState_data();
  void CreateState();
  void CreateWithoutOwner();
  void VisibleFromTheStart_data();
  void VisibleFromTheStart();
  void ParentColorFollowsOwner();
  void ParentColorFollowsANewParent();
  void Label4SetUp();
  void CaptionChangePaintsAtOnce();
  void SettersRepaint_data();
  void SettersRepaint();
  void FillBar_data();
  void FillBar();
  void TransparentShowsParent();
  void TextHasNoBackgroundBox();
  void Borders_data();
  void Borders();
  void CaptionPosition_data();
  void CaptionPosition();
  void DisabledLooks_data();
  void DisabledLooks();
  void ButtonEffect_data();
  void ButtonEffect();
  void DoubleClickPressesTwice();
  void MouseMoveReported();
  void FontAndColourReachTheCanvas();
  void AutoSize_data();
  void AutoSize();
  void AutoSizeAtPaint();
  void TinySizes_data();
  void TinySizes();
  void SystemColors_data();
  void SystemColors();
};

// Replaces the application's palette before a test creates its first widget, so the system colours
// resolve to the constants above and not to those of the desktop the tests run on.
void TCanvasLabelTest::initTestCase() {
  QPalette Palette = QApplication::palette();
  Palette.setColor(QPalette::Window, FaceRGB);
  Palette.setColor(QPalette::Button, ButtonRGB);
  Palette.setColor(QPalette::Base, BaseRGB);
  Palette.setColor(QPalette::WindowText, WindowTextRGB);
  Palette.setColor(QPalette::Dark, DarkRGB);
  Palette.setColor(QPalette::Light, LightRGB);
  Palette.setColor(QPalette::Shadow, ShadowRGB);
  Palette.setColor(QPalette::Midlight, MidlightRGB);
  QApplication::setPalette(Palette);
}

void TCanvasLabelTest::CreateState_data() {
  QTest::addColumn<bool>("ownerHasColor");
  QTest::addColumn<TColor>("expectedColor");
  QTest::newRow("owner with a Color property") << true << clAqua;
  QTest::newRow("owner without one is a plain form") << false << clBtnFace;
}

void TCanvasLabelTest::CreateState() {
  QFETCH(bool, ownerHasColor);
  QFETCH(TColor, expectedColor);
  QWidget Owner;
  Owner.setFont(TestFont());
  // No such property is declared on QWidget, so Qt keeps it as a dynamic one. It has to be set
  // before the label is built, because this test checks the colour the constructor picks up.
  if (ownerHasColor) Owner.setProperty("Color", QVariant::fromValue<uint>(clAqua));
  // Declared after Owner and so destroyed before it. In the other order Owner would try to delete
  // a child that lives on the stack.
  const TCanvasLabel Label(&Owner);

  QCOMPARE(Label.parentWidget(), &Owner);
  // A new label is 70 wide and one line high. The text measured here does not matter for the
  // height, which depends on the font alone.
  QCOMPARE(Label.size(), QSize(70, Extent(TestFont(), QStringLiteral("Hy")).height()));
  QCOMPARE(Label.Color(), expectedColor);
  QCOMPARE(Label.Canvas().BrushColor(), expectedColor);
  QVERIFY(Label.ParentColor());
  QCOMPARE(Label.FillPercent(), TPercentFill(50));
  QVERIFY(!Label.Fill() && !Label.AutoSize() && !Label.BorderExtra() && !Label.AlternateDisableColor());
  QVERIFY(!Label.ButtonEffect() && !Label.Transparent());
  QCOMPARE(Label.FillColor(), clBlack);
  QCOMPARE(Label.BorderColor(), clBlack);
  QCOMPARE(Label.Alignment(), taLeftJustify);
  QCOMPARE(Label.Layout(), tlTop);
  QCOMPARE(Label.BorderStyle(), cbsNone);
  QCOMPARE(Label.Align(), alNone);
  QCOMPARE(Label.Caption(), QString());
  QVERIFY(Label.isEnabled());
}

// Without a parent the colour is clWindow, not the clBtnFace of a plain form. SetAutoSize also has
// to work here and resize at once, to the text's width plus the 2 pixels of a label without a
// border.
void TCanvasLabelTest::CreateWithoutOwner() {
  TCanvasLabel Label(nullptr);
  QCOMPARE(Label.Color(), clWindow);
  QCOMPARE(Label.width(), 70);
  QVERIFY(Label.height() > 0);
  Label.SetCaption(QStringLiteral("no parent"));
  Label.SetAutoSize(true);
  QCOMPARE(Label.width(), Extent(Label.font(), QStringLiteral("no parent")).width() + 2);
}

void TCanvasLabelTest::VisibleFromTheStart_data() {
  QTest::addColumn<bool>("formShownFirst");
  QTest::newRow("created on a form already shown") << true;
  QTest::newRow("created before the form is shown") << false;
}

// Qt shows a form's existing children together with the form, but a child created on a visible
// form stays hidden until it is shown. The first row therefore passes only if the label shows
// itself.
void TCanvasLabelTest::VisibleFromTheStart() {
  QFETCH(bool, formShownFirst);
  QWidget Owner;
  Owner.resize(200, 100);
  if (formShownFirst) ShowAndSettle(Owner);
  const TCanvasLabel* const Label = new TCanvasLabel(&Owner);
  if (!formShownFirst) ShowAndSettle(Owner);
  QVERIFY(Label->isVisible());
}

// Follows one label through three states: taking the owner's colour, holding its own after
// SetColor has switched ParentColor off, and following again. On the way back it has to pick up
// clWhite, which the owner was given while the label was not following.
void TCanvasLabelTest::ParentColorFollowsOwner() {
  QWidget Owner;
  Owner.setProperty("Color", QVariant::fromValue<uint>(clSilver));
  TCanvasLabel Label(&Owner);
  Owner.setProperty("Color", QVariant::fromValue<uint>(clGray));
  QCOMPARE(Label.Color(), clGray);
  QCOMPARE(Label.Canvas().BrushColor(), clGray);

  Label.SetColor(clAqua);
  QVERIFY(!Label.ParentColor());
  QCOMPARE(Label.Canvas().BrushColor(), clAqua);
  Owner.setProperty("Color", QVariant::fromValue<uint>(clWhite));
  QCOMPARE(Label.Color(), clAqua);

  Label.SetParentColor(true);
  QCOMPARE(Label.Color(), clWhite);
  QCOMPARE(Label.Canvas().BrushColor(), clWhite);
}

void TCanvasLabelTest::ParentColorFollowsANewParent() {
  QWidget First;
  First.setProperty("Color", QVariant::fromValue<uint>(clSilver));
  QWidget Second;
  Second.setProperty("Color", QVariant::fromValue<uint>(clGray));
  TCanvasLabel Label(&First);
  // Moving the label makes it take the new parent's colour and stop following the old one. The
  // later change to First would show up if the label still watched it.
  Label.setParent(&Second);
  QCOMPARE(Label.Color(), clGray);
  First.setProperty("Color", QVariant::fromValue<uint>(clWhite));
  QCOMPARE(Label.Color(), clGray);
  Second.setProperty("Color", QVariant::fromValue<uint>(clAqua));
  QCOMPARE(Label.Color(), clAqua);
  QCOMPARE(Label.Canvas().BrushColor(), clAqua);
}

void TCanvasLabelTest::Label4SetUp() {
  // The position lies below the form's 200 × 100, which does not matter because the label is
  // painted into an image and the form is never shown.
  TForm Form(QRect(10, 220, 68, 13), QString());
  TCanvasLabel& Label = *Form.Label;
  Label.SetColor(clBtnFace);
  Label.SetFontColor(clWindowText);
  Label.SetAutoSize(false);
  Label.SetAlignment(taLeftJustify);
  Label.SetLayout(tlTop);
  Label.SetBorderStyle(cbsNone);
  Label.SetTransparent(false);
  Label.SetFill(false);
  Label.SetFillPercent(50);
  Label.SetFillColor(clBlack);
  Label.SetBorderExtra(false);
  Label.SetAlternateDisableColor(false);
  const QString Caption = QStringLiteral("00:00:00");
  Label.SetCaption(Caption);

  const TPainting Painting(Label);
  const std::vector<TTextOutRecord> Expected{{QPoint(1, 0), Caption, clWindowText}};
  QCOMPARE(Label.Canvas().TextOuts(), Expected);
  // The caption's cell starts at the recorded position, one pixel in. Inside it a pixel may be
  // background or ink; outside it only background is accepted.
  const QRect Cell(QPoint(1, 0), Extent(TestFont(), Caption));
  for (int Y = 0; Y < 13; ++Y)
    for (int X = 0; X < 68; ++X) {
      const QColor Pixel = Painting.At(X, Y);
      if (Cell.contains(X, Y))
        QVERIFY2(Pixel == FaceRGB || Pixel == WindowTextRGB, qPrintable(QStringLiteral("(%1, %2)").arg(X).arg(Y)));
      else
        QVERIFY2(Pixel == FaceRGB, qPrintable(QStringLiteral("(%1, %2)").arg(X).arg(Y)));
    }
  // Keeps a label that draws no text at all from passing, since plain background satisfies the
  // loop.
  QVERIFY(!Painting.InkBounds(WindowTextRGB).isEmpty());
  QVERIFY(Painting.FrameUntouched());
}

// With the form shown, a changed caption has to be painted inside SetCaption, before it returns,
// so the count is read without running the event loop. Setting the same text again paints nothing.
// While designing, the paint is only requested: the count is still 1 right after the call and
// reaches 2 once events are processed.
void TCanvasLabelTest::CaptionChangePaintsAtOnce() {
  TForm Form(QRect(10, 10, 68, 13), QStringLiteral("00:00:00"));
  ShowAndSettle(Form.Widget);
  TPaintCounter Paints(*Form.Label);

  Form.Label->SetCaption(QStringLiteral("00:00:01"));
  QCOMPARE(Paints.Count, 1);
  QCOMPARE(Form.Label->Canvas().TextOuts().front().Text, QStringLiteral("00:00:01"));

  Form.Label->SetCaption(QStringLiteral("00:00:01"));
  QCOMPARE(Paints.Count, 1);

  Form.Label->SetDesigning(true);
  Form.Label->SetCaption(QStringLiteral("designed"));
  QCOMPARE(Paints.Count, 1);
  QTRY_COMPARE(Paints.Count, 2);
}

namespace {

// One setter call on a label with default settings, and whether it should lead to a paint.
struct TSetterCase {
  const char* Name;
  std::function<void(TCanvasLabel&)> Change;
  bool Repaints;
};

const std::vector<TSetterCase>& SetterCases() {
  // Static, so the references handed out stay valid and the data slot and the test see the same
  // list in the same order. The rows marked unchanged set a default again: Fill is already off and
  // FillPercent already 50.
  static const std::vector<TSetterCase> Cases{
      {"Fill on", [](TCanvasLabel& L) { L.SetFill(true); }, true},
      {"Fill unchanged", [](TCanvasLabel& L) { L.SetFill(false); }, false},
      {"FillColor", [](TCanvasLabel& L) { L.SetFillColor(clWhite); }, true},
      {"FillPercent", [](TCanvasLabel& L) { L.SetFillPercent(20); }, true},
      {"FillPercent unchanged", [](TCanvasLabel& L) { L.SetFillPercent(50); }, false},
      {"AutoSize off unchanged", [](TCanvasLabel& L) { L.SetAutoSize(false); }, false},
      {"Alignment", [](TCanvasLabel& L) { L.SetAlignment(taCenter); }, true},
      {"Layout", [](TCanvasLabel& L) { L.SetLayout(tlBottom); }, true},
      {"BorderStyle", [](TCanvasLabel& L) { L.SetBorderStyle(cbsRaised); }, true},
      {"BorderStyle unchanged", [](TCanvasLabel& L) { L.SetBorderStyle(cbsNone); }, false},
      {"BorderExtra", [](TCanvasLabel& L) { L.SetBorderExtra(true); }, true},
      {"BorderColor", [](TCanvasLabel& L) { L.SetBorderColor(clWhite); }, true},
      {"ButtonEffect stores only", [](TCanvasLabel& L) { L.SetButtonEffect(true); }, false},
      {"Transparent", [](TCanvasLabel& L) { L.SetTransparent(true); }, true},
      {"Transparent unchanged", [](TCanvasLabel& L) { L.SetTransparent(false); }, false},
      {"AlternateDisableColor", [](TCanvasLabel& L) { L.SetAlternateDisableColor(true); }, true},
      {"Color", [](TCanvasLabel& L) { L.SetColor(clAqua); }, true},
      {"parent's colour",
       [](TCanvasLabel& L) { L.parentWidget()->setProperty("Color", QVariant::fromValue<uint>(clAqua)); }, true},
      {"font colour", [](TCanvasLabel& L) { L.SetFontColor(clWhite); }, true},
      {"font", [](TCanvasLabel& L) { L.setFont(TestFont(true)); }, true},
      {"Enabled", [](TCanvasLabel& L) { L.setEnabled(false); }, true},
      {"Align stores only", [](TCanvasLabel& L) { L.SetAlign(alTop); }, false},
  };
  return Cases;
}

}  // namespace

void TCanvasLabelTest::SettersRepaint_data() {
  // The table passes an index because the case holds a std::function, which has no place in a test
  // column; the test looks the case up again by that number.
  QTest::addColumn<int>("index");
  for (int Index = 0; Index < int(SetterCases().size()); ++Index)
    QTest::newRow(SetterCases()[Index].Name) << Index;
}

void TCanvasLabelTest::SettersRepaint() {
  QFETCH(int, index);
  const TSetterCase& Case = SetterCases()[index];
  TForm Form(QRect(10, 10, 60, 20), QStringLiteral("HHH"));
  ShowAndSettle(Form.Widget);
  TPaintCounter LabelPaints(*Form.Label);
  // Counts the form's paints separately. They come from the marker below and serve only as the
  // signal that the pending updates have been carried out.
  TPaintCounter FormPaints(Form.Widget);

  Case.Change(*Form.Label);
  // A marker update far from the label: pending updates are painted
  // together, so once the marker is painted the label's fate is known.
  Form.Widget.update(QRect(150, 70, 10, 10));
  QTRY_VERIFY(FormPaints.Count > 0);
  // Asks only whether the label was painted, not how often, since one change may lead to several
  // paints.
  QCOMPARE(LabelPaints.Count > 0, Case.Repaints);
}

// barRight is the first column after the bar, so 34 means columns 0 to 33. The bar is not always
// the exact share: 5 percent of 20 would be 1 and of 100 would be 5, but the rows expect 0 and 4,
// while 25, 50, 75 and 100 percent are hit exactly. New arithmetic has to keep both kinds.
void TCanvasLabelTest::FillBar_data() {
  QTest::addColumn<int>("width");
  QTest::addColumn<int>("height");
  QTest::addColumn<int>("percent");
  QTest::addColumn<int>("border");
  QTest::addColumn<bool>("transparent");
  QTest::addColumn<int>("barRight");
  QTest::newRow("half of 68 is 34") << 68 << 13 << 50 << int(cbsNone) << false << 34;
  QTest::newRow("5 of 20 gives none") << 20 << 10 << 5 << int(cbsNone) << false << 0;
  QTest::newRow("5 of 100 gives 4") << 100 << 6 << 5 << int(cbsNone) << false << 4;
  QTest::newRow("25 of 40 is exact") << 40 << 6 << 25 << int(cbsNone) << false << 10;
  QTest::newRow("75 of 40 is exact") << 40 << 6 << 75 << int(cbsNone) << false << 30;
  QTest::newRow("0 draws no bar") << 30 << 10 << 0 << int(cbsNone) << false << 0;
  QTest::newRow("100 full width") << 30 << 10 << 100 << int(cbsNone) << false << 30;
  QTest::newRow("100 under a single border") << 30 << 10 << 100 << int(cbsSingle) << false << 30;
  QTest::newRow("50 under a sunken border") << 30 << 10 << 50 << int(cbsSunken) << false << 15;
  // 150 percent passes through the setter, and the bar simply ends at the label's right edge, at
  // 30.
  QTest::newRow("above range clipped at the edge") << 30 << 10 << 150 << int(cbsNone) << false << 30;
  // Filling wins over transparency: the part beyond the bar has to show the label's colour and not
  // the parent's.
  QTest::newRow("transparent filled label is opaque") << 30 << 10 << 50 << int(cbsNone) << true << 15;
}

void TCanvasLabelTest::FillBar() {
  QFETCH(int, width);
  QFETCH(int, height);
  QFETCH(int, percent);
  QFETCH(int, border);
  QFETCH(bool, transparent);
  QFETCH(int, barRight);
  TForm Form(QRect(0, 0, width, height), QString());
  TCanvasLabel& Label = *Form.Label;
  Label.SetColor(clAqua);
  Label.SetFill(true);
  Label.SetFillColor(TestFillColor);
  Label.SetFillPercent(TPercentFill(percent));
  Label.SetBorderStyle(TBorderStyle(border));
  Label.SetBorderColor(TestBorderColor);
  Label.SetTransparent(transparent);

  const TPainting Painting(Label);
  const bool Framed = border != cbsNone;
  for (int Y = 0; Y < height; ++Y)
    for (int X = 0; X < width; ++X) {
      // Corners count as frame. With a border the bar is still measured over the full width, so 50
      // percent of 30 ends at 15 whether a frame is drawn or not.
      const bool OnFrame = Framed && (X == 0 || Y == 0 || X == width - 1 || Y == height - 1);
      // A single border is drawn over the bar; the sunken one's colours are
      // checked with the borders.
      if (OnFrame && border == cbsSingle)
        QCOMPARE(Painting.At(X, Y), ColorToRGB(TestBorderColor));
      else if (!OnFrame)
        QCOMPARE(Painting.At(X, Y), ColorToRGB(X < barRight ? TestFillColor : clAqua));
    }
  QVERIFY(Painting.FrameUntouched());
}

// Every pixel has to be either ink or the parent's colour. The font is not antialiased, so there
// are no blended tones between the two.
void TCanvasLabelTest::TransparentShowsParent() {
  TForm Form(QRect(0, 0, 40, 16), QStringLiteral("HHH"));
  Form.Label->SetTransparent(true);
  const TPainting Painting(*Form.Label);
  const QRect Ink = Painting.InkBounds(WindowTextRGB);
  QVERIFY(!Ink.isEmpty());
  for (int Y = 0; Y < 16; ++Y)
    for (int X = 0; X < 40; ++X)
      if (Painting.At(X, Y) != WindowTextRGB) QCOMPARE(Painting.At(X, Y), ParentRGB);
}

void TCanvasLabelTest::TextHasNoBackgroundBox() {
  TForm Form(QRect(0, 0, 60, 20), QStringLiteral("HHH"));
  TCanvasLabel& Label = *Form.Label;
  Label.SetColor(clAqua);
  Label.SetFill(true);
  Label.SetFillColor(TestFillColor);
  Label.SetFillPercent(50);
  Label.SetAlignment(taRightJustify);

  const TPainting Painting(Label);
  // The bar covers columns 0 to 29, and the right-aligned caption reaches beyond it. Fill colour
  // found from column 30 on could only be a box drawn behind the letters.
  const QRect Beyond = Painting.InkBounds(ColorToRGB(TestFillColor)) & QRect(30, 0, 30, 20);
  QVERIFY(Beyond.isEmpty());
  QVERIFY(!Painting.InkBounds(WindowTextRGB).isEmpty());
  // Painting leaves the canvas brush solid and black, not in the label's colour or the fill
  // colour.
  QCOMPARE(Label.Canvas().BrushStyle(), bsSolid);
  QCOMPARE(Label.Canvas().BrushColor(), clBlack);
}

// The runs are applied in order and later ones win. In the sunken frame the pixel at (0, 8) is
// first gray, as the end of the left edge, and then white, as the start of the bottom edge. The
// top run stops at x = 10, so the corner at (11, 0) belongs to the right edge.
void TCanvasLabelTest::Borders_data() {
  QTest::addColumn<int>("style");
  QTest::addColumn<bool>("extra");
  QTest::addColumn<TSpans>("spans");
  // On a 12 × 9 label: the outer frame is x = 0 and y = 0 (left, top), x = 11
  // and y = 8 (right, bottom); the inner line is one pixel inside.
  const TColor B = TestBorderColor;
  QTest::newRow("none") << int(cbsNone) << false << TSpans{};
  QTest::newRow("none, extra") << int(cbsNone) << true << TSpans{};
  QTest::newRow("single") << int(cbsSingle) << false
                          << TSpans{{B, 0, 1, 0, 8}, {B, 0, 0, 10, 0}, {B, 11, 0, 11, 7}, {B, 0, 8, 11, 8}};
  // Extra changes nothing about a single border's lines; it only moves the caption and the
  // automatic size.
  QTest::newRow("single, extra") << int(cbsSingle) << true
                                 << TSpans{{B, 0, 1, 0, 8}, {B, 0, 0, 10, 0}, {B, 11, 0, 11, 7}, {B, 0, 8, 11, 8}};
  QTest::newRow("sunken") << int(cbsSunken) << false
                          << TSpans{{clGray, 0, 1, 0, 8}, {clGray, 0, 0, 10, 0},
                                    {clWhite, 11, 0, 11, 7}, {clWhite, 0, 8, 11, 8}};
  QTest::newRow("sunken, extra") << int(cbsSunken) << true
                                 << TSpans{{clGray, 0, 1, 0, 8},       {clGray, 0, 0, 10, 0},
                                           {clWhite, 11, 0, 11, 7},    {clWhite, 0, 8, 11, 8},
                                           {cl3DDkShadow, 1, 2, 1, 6}, {cl3DDkShadow, 1, 1, 9, 1},
                                           {cl3DLight, 1, 7, 9, 7},    {cl3DLight, 10, 1, 10, 7}};
  QTest::newRow("raised") << int(cbsRaised) << false
                          << TSpans{{clWhite, 0, 1, 0, 8}, {clWhite, 0, 0, 10, 0},
                                    {clGray, 11, 0, 11, 7}, {clGray, 0, 8, 11, 8}};
  // With extra the outer right and bottom edges turn to the dark shadow and the gray moves one
  // pixel inwards. The upper left gets no inner line, unlike the sunken style, which has all four.
  QTest::newRow("raised, extra") << int(cbsRaised) << true
                                 << TSpans{{clWhite, 0, 1, 0, 8},        {clWhite, 0, 0, 10, 0},
                                           {cl3DDkShadow, 11, 0, 11, 7}, {cl3DDkShadow, 0, 8, 11, 8},
                                           {clGray, 1, 7, 9, 7},         {clGray, 10, 1, 10, 7}};
}

void TCanvasLabelTest::Borders() {
  QFETCH(int, style);
  QFETCH(bool, extra);
  QFETCH(TSpans, spans);
  TForm Form(QRect(0, 0, 12, 9), QString());
  TCanvasLabel& Label = *Form.Label;
  Label.SetColor(clAqua);
  Label.SetBorderStyle(TBorderStyle(style));
  Label.SetBorderExtra(extra);
  Label.SetBorderColor(TestBorderColor);

  // The expected picture is drawn from the table and compared with the whole label, so a stray
  // line in the interior fails just as a wrong edge does.
  QImage Expected(12, 9, QImage::Format_RGB32);
  Expected.fill(ColorToRGB(clAqua));
  for (const TSpan& Span : spans)
    for (int Y = Span.Y1; Y <= Span.Y2; ++Y)
      for (int X = Span.X1; X <= Span.X2; ++X) Expected.setPixelColor(X, Y, ColorToRGB(Span.Color));

  const TPainting Painting(Label);
  for (int Y = 0; Y < 9; ++Y)
    for (int X = 0; X < 12; ++X)
      QVERIFY2(Painting.At(X, Y) == Expected.pixelColor(X, Y), qPrintable(QStringLiteral("(%1, %2)").arg(X).arg(Y)));
  QVERIFY(Painting.FrameUntouched());
}

void TCanvasLabelTest::CaptionPosition_data() {
  QTest::addColumn<TCaptionCase>("Case");
  for (const TCaptionCase& Case : CaptionCases()) QTest::newRow(Case.Name) << Case;
}

void TCanvasLabelTest::CaptionPosition() {
  QFETCH(TCaptionCase, Case);
  const QString Caption = QString::fromLatin1(Case.Caption);
  // Measured with the font the row uses, italic or not, because the slack counts from that extent.
  // The form's own font stays upright, so the label gets the same font again below.
  TForm Form(QRect(QPoint(0, 0), Extent(TestFont(Case.Italic), Caption) + Case.Slack), Caption);
  TCanvasLabel& Label = *Form.Label;
  Label.setFont(TestFont(Case.Italic));
  Label.SetAlignment(Case.Alignment);
  Label.SetLayout(Case.Layout);
  Label.SetBorderStyle(Case.Border);
  Label.SetBorderExtra(Case.Extra);
  Label.SetAlign(Case.Align);
  // Set last, when the font, border and align are in place. In the row that is auto-sized without
  // align it resizes the label, so the row's slack no longer applies.
  Label.SetAutoSize(Case.AutoSize);

  const TPainting Painting(Label);
  // An enabled label draws its caption once; the second copy belongs to the disabled looks.
  QCOMPARE(Label.Canvas().TextOuts().size(), size_t(1));
  QCOMPARE(Label.Canvas().TextOuts().front().Pos, Case.Pos);
}

// Both looks draw the caption twice, one pixel apart on the diagonal, and differ in which copy
// comes last. By default the shadow at (0, 4) covers the highlight at (1, 5); in the alternate
// look the silver copy at (1, 5) covers the black one at (0, 4).
void TCanvasLabelTest::DisabledLooks_data() {
  QTest::addColumn<bool>("alternate");
  QTest::addColumn<QPoint>("firstPos");
  QTest::addColumn<TColor>("firstColor");
  QTest::addColumn<QPoint>("secondPos");
  QTest::addColumn<TColor>("secondColor");
  QTest::addColumn<QColor>("leftInk");
  QTest::addColumn<QColor>("rightInk");
  QTest::newRow("highlight under shadow") << false << QPoint(1, 5) << clBtnHighlight << QPoint(0, 4) << clBtnShadow
                                          << DarkRGB << LightRGB;
  QTest::newRow("alternate: silver over black") << true << QPoint(0, 4) << clBlack << QPoint(1, 5) << clSilver
                                                << QColor(Qt::black) << ColorToRGB(clSilver);
}

void TCanvasLabelTest::DisabledLooks() {
  QFETCH(bool, alternate);
  QFETCH(QPoint, firstPos);
  QFETCH(TColor, firstColor);
  QFETCH(QPoint, secondPos);
  QFETCH(TColor, secondColor);
  QFETCH(QColor, leftInk);
  QFETCH(QColor, rightInk);
  const QString Caption = QStringLiteral("HHH");
  // Six pixels more than the text. At the bottom without a border the caption's y is 6 − 1 = 5,
  // which is where the 5 and the 4 in the table come from.
  const int Height = Extent(TestFont(), Caption).height() + 6;
  TForm Form(QRect(0, 0, 60, Height), Caption);
  TCanvasLabel& Label = *Form.Label;
  Label.SetColor(clAqua);
  Label.SetLayout(tlBottom);
  Label.SetAlternateDisableColor(alternate);
  Label.setEnabled(false);

  const TPainting Painting(Label);
  const std::vector<TTextOutRecord> Expected{{firstPos, Caption, firstColor}, {secondPos, Caption, secondColor}};
  QCOMPARE(Label.Canvas().TextOuts(), Expected);
  // The later copy covers the earlier where they overlap: the stems' left
  // edges show the upper-left copy, their right edges the other.
  const QRect Left = Painting.InkBounds(leftInk);
  const QRect Right = Painting.InkBounds(rightInk);
  // Without ink in both colours the edge comparisons below would run on empty rectangles and say
  // nothing.
  QVERIFY(!Left.isEmpty() && !Right.isEmpty());
  QCOMPARE(Left.left(), (Left | Right).left());
  QCOMPARE(Right.right(), (Left | Right).right());
  // The label's normal font colour must not appear in either look.
  QVERIFY(Painting.InkBounds(WindowTextRGB).isEmpty());
}

namespace {

// Uses the style as an index, so the names have to stay in the order of the enumerators' values,
// and the argument has to be one of these four styles.
QString StyleName(TBorderStyle Style) {
  static const char* const Names[] = {"none", "single", "sunken", "raised"};
  return QString::fromLatin1(Names[Style]);
}

}  // namespace

// Pressing with the effect on moves the caption from (3, 0) to (4, 1). Raised also turns sunken,
// while a single border only moves its caption. Release sets raised whatever the style at rest
// was, so a label that starts sunken ends raised. The click is reported only for the left button
// released inside the label.
void TCanvasLabelTest::ButtonEffect_data() {
  QTest::addColumn<int>("button");
  QTest::addColumn<int>("restStyle");
  QTest::addColumn<bool>("effect");
  QTest::addColumn<QPoint>("releaseAt");
  QTest::addColumn<int>("pressedStyle");
  QTest::addColumn<QPoint>("pressedPos");
  QTest::addColumn<int>("finalStyle");
  QTest::addColumn<QString>("events");
  const QPoint Inside(5, 5);
  const QPoint Outside(-5, -5);
  QTest::newRow("left click on raised") << int(Qt::LeftButton) << int(cbsRaised) << true << Inside << int(cbsSunken)
                                        << QPoint(4, 1) << int(cbsRaised)
                                        << "down:sunken click:raised up:raised";
  QTest::newRow("right button: no click") << int(Qt::RightButton) << int(cbsRaised) << true << Inside << int(cbsSunken)
                                          << QPoint(4, 1) << int(cbsRaised) << "down:sunken up:raised";
  QTest::newRow("released outside: no click") << int(Qt::LeftButton) << int(cbsRaised) << true << Outside
                                              << int(cbsSunken) << QPoint(4, 1) << int(cbsRaised)
                                              << "down:sunken up:raised";
  QTest::newRow("effect off") << int(Qt::LeftButton) << int(cbsRaised) << false << Inside << int(cbsRaised)
                              << QPoint(3, 0) << int(cbsRaised) << "down:raised click:raised up:raised";
  QTest::newRow("sunken at rest turns raised") << int(Qt::LeftButton) << int(cbsSunken) << true << Inside
                                               << int(cbsSunken) << QPoint(4, 1) << int(cbsRaised)
                                               << "down:sunken click:raised up:raised";
  QTest::newRow("single border keeps its style") << int(Qt::LeftButton) << int(cbsSingle) << true << Inside
                                                 << int(cbsSingle) << QPoint(4, 1) << int(cbsSingle)
                                                 << "down:single click:single up:single";
}

void TCanvasLabelTest::ButtonEffect() {
  QFETCH(int, button);
  QFETCH(int, restStyle);
  QFETCH(bool, effect);
  QFETCH(QPoint, releaseAt);
  QFETCH(int, pressedStyle);
  QFETCH(QPoint, pressedPos);
  QFETCH(int, finalStyle);
  QFETCH(QString, events);
  TForm Form(QRect(10, 10, 60, 20), QStringLiteral("HHH"));
  TCanvasLabel& Label = *Form.Label;
  Label.SetBorderStyle(TBorderStyle(restStyle));
  Label.SetButtonEffect(effect);
  QStringList Seen;
  // Writes down the style at the moment the handler runs. The expected text down:sunken
  // click:raised up:raised thus fixes the order: the style changes before the press is reported
  // and is restored before the click, and the click comes before the release.
  auto Record = [&](const char* What) { Seen << QString::fromLatin1(What) + u':' + StyleName(Label.BorderStyle()); };
  Label.OnMouseDown = [&](QObject* Sender, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    QCOMPARE(Sender, &Label);
    Record("down");
  };
  Label.OnClick = [&](QObject* Sender) {
    QCOMPARE(Sender, &Label);
    Record("click");
  };
  Label.OnMouseUp = [&](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { Record("up"); };
  ShowAndSettle(Form.Widget);

  const auto Button = Qt::MouseButton(button);
  QTest::mousePress(&Label, Button, {}, QPoint(5, 5));
  QCOMPARE(int(Label.BorderStyle()), pressedStyle);
  {
    const TPainting Pressed(Label);
    QCOMPARE(Label.Canvas().TextOuts().front().Pos, pressedPos);
    // (0, 1) lies on the outer left edge, gray when sunken and white when raised, so one pixel
    // shows that the new style really is painted and not only stored.
    if (pressedStyle == cbsSunken) QCOMPARE(Pressed.At(0, 1), ColorToRGB(clGray));
  }
  QTest::mouseRelease(&Label, Button, {}, releaseAt);
  QCOMPARE(int(Label.BorderStyle()), finalStyle);
  QCOMPARE(Seen.join(u' '), events);
  const TPainting Released(Label);
  // The left margin is 3 for single, sunken and raised borders alike, so one value serves every
  // row once the shift is undone.
  QCOMPARE(Label.Canvas().TextOuts().front().Pos, QPoint(3, 0));
  if (finalStyle == cbsRaised) QCOMPARE(Released.At(0, 1), ColorToRGB(clWhite));
}

// Qt delivers the second press of a quick pair as a double-click event instead of a press. A label
// that handled only presses would lose the second down and its click here.
void TCanvasLabelTest::DoubleClickPressesTwice() {
  TForm Form(QRect(10, 10, 60, 20), QStringLiteral("HHH"));
  TCanvasLabel& Label = *Form.Label;
  Label.SetBorderStyle(cbsRaised);
  Label.SetButtonEffect(true);
  QStringList Seen;
  Label.OnMouseDown = [&](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    Seen << QStringLiteral("down:") + StyleName(Label.BorderStyle());
  };
  Label.OnClick = [&](QObject*) { Seen << QStringLiteral("click"); };
  ShowAndSettle(Form.Widget);
  // Qt's order for a double click: press, release, double-click, release.
  QTest::mousePress(&Label, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseRelease(&Label, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseDClick(&Label, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseRelease(&Label, Qt::LeftButton, {}, QPoint(5, 5));
  QCOMPARE(Seen.join(u' '), QStringLiteral("down:sunken click down:sunken click"));
  QCOMPARE(Label.BorderStyle(), cbsRaised);
}

void TCanvasLabelTest::MouseMoveReported() {
  TForm Form(QRect(10, 10, 60, 20), QStringLiteral("HHH"));
  TCanvasLabel& Label = *Form.Label;
  // Lies outside anything the event reports, so an untouched value shows that the handler never
  // ran.
  QPoint Seen(-1, -1);
  Label.OnMouseMove = [&](QObject* Sender, Qt::KeyboardModifiers, int X, int Y) {
    QCOMPARE(Sender, &Label);
    Seen = QPoint(X, Y);
  };
  // A move without a button, sent straight to the label: the platform's
  // cursor plays no part.
  QMouseEvent Move(QEvent::MouseMove, QPointF(7, 3), QPointF(17, 13), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  // sendEvent calls the label directly and returns when it is done, so no event loop has to run.
  // The event carries (7, 3) locally and (17, 13) globally, and the handler has to receive the
  // local pair.
  QCoreApplication::sendEvent(&Label, &Move);
  QCOMPARE(Seen, QPoint(7, 3));
}

// The canvas is read without painting, so the setters themselves have to pass the values on and
// not leave that to the next paint.
void TCanvasLabelTest::FontAndColourReachTheCanvas() {
  TForm Form(QRect(0, 0, 60, 20), QStringLiteral("HHH"));
  TCanvasLabel& Label = *Form.Label;
  Label.setFont(TestFont(true));
  QVERIFY(Label.Canvas().Font().italic());
  Label.SetFontColor(clAqua);
  QCOMPARE(Label.Canvas().FontColor(), clAqua);
  Label.SetColor(clSilver);
  QCOMPARE(Label.Canvas().BrushColor(), clSilver);
}

// The rows add up from a base of 2 × 2. A border adds 1 to the width, extra adds 1 to width and
// height, and italic adds 3 to the width. Empty, raised, extra, italic is therefore 2 + 1 + 1 + 3
// = 7 wide and 2 + 1 = 3 high, on top of a text of no width.
void TCanvasLabelTest::AutoSize_data() {
  QTest::addColumn<QString>("caption");
  QTest::addColumn<int>("border");
  QTest::addColumn<bool>("extra");
  QTest::addColumn<bool>("italic");
  QTest::addColumn<int>("align");
  QTest::addColumn<QSize>("added");  // to the text's extent; empty: no resizing
  const QString H3 = QStringLiteral("HHH");
  QTest::newRow("none") << H3 << int(cbsNone) << false << false << int(alNone) << QSize(2, 2);
  QTest::newRow("none, extra") << H3 << int(cbsNone) << true << false << int(alNone) << QSize(3, 3);
  QTest::newRow("single") << H3 << int(cbsSingle) << false << false << int(alNone) << QSize(3, 2);
  QTest::newRow("sunken, extra") << H3 << int(cbsSunken) << true << false << int(alNone) << QSize(4, 3);
  QTest::newRow("raised, italic") << H3 << int(cbsRaised) << false << true << int(alNone) << QSize(6, 2);
  QTest::newRow("empty caption") << QString() << int(cbsNone) << false << false << int(alNone) << QSize(2, 2);
  QTest::newRow("empty, raised, extra, italic") << QString() << int(cbsRaised) << true << true << int(alNone)
                                                << QSize(7, 3);
  QTest::newRow("aligned: no resizing") << H3 << int(cbsNone) << false << false << int(alClient) << QSize();
}

void TCanvasLabelTest::AutoSize() {
  QFETCH(QString, caption);
  QFETCH(int, border);
  QFETCH(bool, extra);
  QFETCH(bool, italic);
  QFETCH(int, align);
  QFETCH(QSize, added);
  TForm Form(QRect(0, 0, 60, 20), caption);
  TCanvasLabel& Label = *Form.Label;
  Label.setFont(TestFont(italic));
  Label.SetBorderStyle(TBorderStyle(border));
  Label.SetBorderExtra(extra);
  Label.SetAlign(TAlign(align));
  // Comes after the other settings, so the one resize it causes already counts the font, the
  // border and the align.
  Label.SetAutoSize(true);
  // A default QSize is −1 × −1 and counts as empty, which marks the aligned row: there the label
  // has to keep the 60 × 20 it was created with.
  const QSize Expected = added.isEmpty() ? QSize(60, 20) : Extent(TestFont(italic), caption) + added;
  QCOMPARE(Label.size(), Expected);
}

// A new caption does not resize an auto-sized label by itself; the size follows when it is
// painted. The form is never shown here, so SetCaption causes no paint and the old width can still
// be seen before TPainting draws the label.
void TCanvasLabelTest::AutoSizeAtPaint() {
  TForm Form(QRect(0, 0, 60, 20), QStringLiteral("HHH"));
  TCanvasLabel& Label = *Form.Label;
  Label.SetAutoSize(true);
  const QString Longer = QStringLiteral("HHHHHHHH");
  Label.SetCaption(Longer);
  QCOMPARE(Label.width(), Extent(TestFont(), QStringLiteral("HHH")).width() + 2);
  const TPainting Painting(Label);
  QCOMPARE(Label.width(), Extent(TestFont(), Longer).width() + 2);
}

void TCanvasLabelTest::TinySizes_data() {
  QTest::addColumn<QSize>("size");
  QTest::addColumn<int>("border");
  // Six sizes with four borders each make 24 rows. None of the sizes has room for the border, the
  // extra inner lines and the caption together, so the computed coordinates can cross or become
  // negative.
  for (const QSize Size : {QSize(0, 0), QSize(1, 1), QSize(2, 2), QSize(0, 10), QSize(10, 0), QSize(2, 10)})
    for (const int Border : {int(cbsNone), int(cbsSingle), int(cbsSunken), int(cbsRaised)})
      QTest::addRow("%dx%d, %s", Size.width(), Size.height(), qPrintable(StyleName(TBorderStyle(Border))))
          << Size << Border;
}

void TCanvasLabelTest::TinySizes() {
  QFETCH(QSize, size);
  QFETCH(int, border);
  TForm Form(QRect(QPoint(0, 0), size), QStringLiteral("Hy"));
  TCanvasLabel& Label = *Form.Label;
  Label.SetFill(true);
  Label.SetFillPercent(100);
  Label.SetBorderStyle(TBorderStyle(border));
  Label.SetBorderExtra(true);
  Label.SetAlignment(taRightJustify);
  Label.SetLayout(tlBottom);
  const TPainting Painting(Label);
  QVERIFY(Painting.FrameUntouched());
  // Auto-size is off, so painting must leave even an empty label at the size it was given.
  QCOMPARE(Label.size(), size);
}

// Ties each system colour to a palette role through the constants set in initTestCase. clBtnFace
// has to give the Window colour, although its name suggests the Button role.
void TCanvasLabelTest::SystemColors_data() {
  QTest::addColumn<TColor>("color");
  QTest::addColumn<QColor>("rgb");
  QTest::newRow("clBtnFace") << clBtnFace << FaceRGB;
  QTest::newRow("clWindow") << clWindow << BaseRGB;
  QTest::newRow("clWindowText") << clWindowText << WindowTextRGB;
  QTest::newRow("clBtnShadow") << clBtnShadow << DarkRGB;
  QTest::newRow("clBtnHighlight") << clBtnHighlight << LightRGB;
  QTest::newRow("cl3DDkShadow") << cl3DDkShadow << ShadowRGB;
  QTest::newRow("cl3DLight") << cl3DLight << MidlightRGB;
  // Flagged as a system colour but with an index that has no palette role, so it falls back to
  // black. The parentheses are needed because << binds more tightly than |.
  QTest::newRow("unknown system index is black") << (SystemColorFlag | 99) << QColor(0, 0, 0);
  // Without the system flag the bytes are taken as they stand, lowest first: 0x01 is red, 0x02
  // green and 0x03 blue.
  QTest::newRow("fixed: red in the low byte") << TColor(0x030201) << QColor(1, 2, 3);
  QTest::newRow("clAqua") << clAqua << QColor(0, 255, 255);
  QTest::newRow("clGray") << clGray << QColor(128, 128, 128);
}

void TCanvasLabelTest::SystemColors() {
  QFETCH(TColor, color);
  QFETCH(QColor, rgb);
  QCOMPARE(ColorToRGB(color), rgb);
}

// Creates the QApplication before initTestCase runs, which needs it to read and replace the
// palette.
QTEST_MAIN(TCanvasLabelTest)
#include "CanvasLabel_test.moc"
