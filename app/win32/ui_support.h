// Small pieces every window of corvmon.exe uses: the screen's scale, the
// design's fonts and colours, texts in the system's 8-bit code page.
//
// The program's texts are 8-bit text in the system code page, as the
// settings file keeps them: every window text goes through the "A"
// functions. The core adds a few symbols of its own in UTF-8 (the tip's
// dash, the degree sign); AnsiFromUtf8 turns those into the code page.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

namespace corvmon::win32 {

// The screen's pixels per logical inch (96 at 100 %, 144 at 150 %), read
// once: the program declares itself DPI-aware, so it lays itself out.
int ScreenDpi();
// A length of the design (pixels at 96 DPI) at the screen's scale.
int Scale(int designPixels);
RECT ScaleRect(int x, int y, int width, int height);

// A font of the design at the screen's scale. `family` is the pitch and
// family for the font mapper's fallback (FF_ROMAN for Times New Roman, so
// a system without it takes a serif face of the same metrics).
HFONT MakeFont(const char *face, double points, bool bold = false, bool underline = false,
               BYTE family = FF_ROMAN);

// The design's colours.
inline constexpr COLORREF kRed = RGB(255, 0, 0);    // &H000000FF
inline constexpr COLORREF kGreen = RGB(0, 255, 0);  // &H0000FF00
inline constexpr COLORREF kYellow = RGB(255, 255, 0);
inline constexpr COLORREF kNavy = RGB(0, 0, 128);   // &H00800000

// The user's decimal separator (regional settings), in the code page.
std::string UserDecimalSeparator();

// UTF-8 text as 8-bit text of the system code page (a character the code
// page lacks becomes its default character).
std::string AnsiFromUtf8(const std::string &utf8);

// `text` cut to at most `maxBytes` bytes without splitting a double-byte
// character of the code page.
std::string FitBytes(const std::string &text, std::size_t maxBytes);

// The window's text as the system's 8-bit text.
std::string WindowText(HWND window);

// How much room `text` needs in `window`'s font: width and height of one
// line (or of the wrapped text when `wrapWidth` > 0).
SIZE TextNeed(HWND window, const std::string &text, int wrapWidth = 0);

}  // namespace corvmon::win32
