// What the panel rows of corvmon's main window are built from: the columns
// of a row inside its frame, the fonts and colours of the design, and small
// factories for the kinds of label a row has.
//
// Every row of every frame uses the same columns, so the limit and status
// columns line up down the window. A text never touches its neighbour: the
// bound labels keep a few pixels from the slider and the limit labels.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

#include <string>

class QLabel;
class QPainter;
class QWidget;

namespace corvmon::ui {

// Columns of a row inside its frame, left to right (x and width, pixels).
namespace column {
inline constexpr int kNameX = 3, kNameWidth = 31;
inline constexpr int kLowSpinX = 34, kSpinWidth = 26;
inline constexpr int kLowLimitX = 62, kLimitWidth = 32;
inline constexpr int kLowBoundX = 95, kBoundWidth = 28;
inline constexpr int kSliderX = 125, kSliderWidth = 40;
inline constexpr int kHighBoundX = 167;
inline constexpr int kHighLimitX = 196;
inline constexpr int kHighSpinX = 230;
inline constexpr int kStatusX = 258, kStatusWidth = 32;
inline constexpr int kUnitX = 291, kUnitWidth = 23;
inline constexpr int kRowHeight = 18;
// Up-down controls (fan and temperature limits): the fan's sits against
// its limit label, so the row's longer caption keeps clear of it; the
// temperature's in the middle of the spin column.
inline constexpr int kUpDownWidth = 16;
inline constexpr int kLowUpDownX = kLowLimitX - 1 - kUpDownWidth;
inline constexpr int kHighUpDownX = kHighSpinX + (kSpinWidth - kUpDownWidth) / 2;
}  // namespace column

inline const QColor kRed(255, 0, 0);    // &H000000FF
inline const QColor kGreen(0, 255, 0);  // &H0000FF00

QString Indexed(const QString &name, int index);
QString Q(const std::string &text);

QFont TimesFont(double points, bool bold = false, bool underline = false);
QFont RowFont();  // "Times New Roman" 7.5

// A row label in the row font.
QLabel *MakeLabel(QWidget *parent, const QString &name, const QString &text, const QRect &geometry,
                  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
// A limit label: centred, single-line border, on the tool-tip background.
QLabel *MakeLimitLabel(QWidget *parent, const QString &name, int x, int y);
// A status label: centred, bordered, green in the design.
QLabel *MakeStatusLabel(QWidget *parent, const QString &name, int y);
// Black or white, whichever reads better on `background` (by its
// luminance), so the design's red and green stay whatever the desktop's
// theme makes the text colour.
QColor ContrastingText(const QColor &background);
// Fills a label's background with `colour` (nothing when it has it
// already), its text in the colour that reads best on it.
void SetBackground(QLabel *label, const QColor &colour);
// A status label showing `text` on red or green.
void ShowStatus(QLabel *label, const std::string &text, bool red);

// The keys of a limit control that has the focus: the arrow keys move it
// one step (Right and Up raise it, Left and Down lower it), PageUp and
// PageDown ten. 0 for any other key.
int LimitKeySteps(int key);

// The keyboard focus mark of the small limit controls: a rectangle in the
// highlight colour around the whole control, two pixels wide.
void PaintFocusMark(QWidget *widget, QPainter &painter);

}  // namespace corvmon::ui
