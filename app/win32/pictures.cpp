#include "pictures.h"

#include <algorithm>
#include <cstdint>

namespace corvmon::win32 {

namespace {

// A colour no drawing uses: what is left of it after drawing is transparent.
constexpr COLORREF kClear = RGB(255, 0, 255);

// A 32-bit top-down DIB section of `size` x `size` with its bits.
HBITMAP MakeDib(HDC dc, int size, std::uint32_t **bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = size;
    info.bmiHeader.biHeight = -size;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    *bits = static_cast<std::uint32_t *>(pixels);
    return bitmap;
}

void Fill(HDC dc, COLORREF colour, const RECT &box) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &box, brush);
    DeleteObject(brush);
}

int At(int size, double fraction) { return static_cast<int>(size * fraction + 0.5); }

RECT Box(int size, double x, double y, double w, double h) {
    return RECT{At(size, x), At(size, y), std::max(At(size, x) + 1, At(size, x + w)),
                std::max(At(size, y) + 1, At(size, y + h))};
}

void DrawChip(HDC dc, int s, bool warning) {
    // A dark chip with pins and a pulse line across it.
    HBRUSH body = CreateSolidBrush(RGB(40, 40, 60));
    HGDIOBJ oldBrush = SelectObject(dc, body);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    RoundRect(dc, At(s, 0.16), At(s, 0.16), At(s, 0.84) + 1, At(s, 0.84) + 1, At(s, 0.16), At(s, 0.16));
    SelectObject(dc, oldBrush);
    DeleteObject(body);
    for (int k = 0; k < 4; ++k) {
        const double p = 0.24 + 0.16 * k;
        const bool underSign = warning && k >= 2;
        const COLORREF pin = RGB(170, 170, 180);
        Fill(dc, pin, Box(s, p, 0.04, 0.07, 0.12));
        if (!underSign) Fill(dc, pin, Box(s, p, 0.84, 0.07, 0.12));
        Fill(dc, pin, Box(s, 0.04, p, 0.12, 0.07));
        if (!underSign) Fill(dc, pin, Box(s, 0.84, p, 0.12, 0.07));
    }
    const double line[][2] = {{0.22, 0.52}, {0.38, 0.52}, {0.46, 0.30}, {0.56, 0.70}, {0.63, 0.52}, {0.78, 0.52}};
    POINT points[6];
    for (int i = 0; i < 6; ++i) points[i] = POINT{At(s, line[i][0]), At(s, line[i][1])};
    HPEN pulse = CreatePen(PS_SOLID, std::max(1, s / 14), warning ? RGB(230, 0, 0) : RGB(0, 230, 0));
    SelectObject(dc, pulse);
    Polyline(dc, points, 6);
    SelectObject(dc, oldPen);
    DeleteObject(pulse);
    if (warning) {
        POINT sign[3] = {{At(s, 0.73), At(s, 0.50)}, {At(s, 0.98), At(s, 0.97)}, {At(s, 0.48), At(s, 0.97)}};
        HPEN edge = CreatePen(PS_SOLID, std::max(1, s / 32), RGB(30, 30, 30));
        HBRUSH yellow = CreateSolidBrush(RGB(255, 196, 0));
        oldPen = SelectObject(dc, edge);
        oldBrush = SelectObject(dc, yellow);
        Polygon(dc, sign, 3);
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        DeleteObject(yellow);
        DeleteObject(edge);
        Fill(dc, RGB(30, 30, 30), Box(s, 0.71, 0.64, 0.05, 0.17));
        Fill(dc, RGB(30, 30, 30), Box(s, 0.71, 0.85, 0.05, 0.06));
    }
}

}  // namespace

HICON MakeIcon(int size, bool warning) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    std::uint32_t *bits = nullptr;
    HBITMAP colour = MakeDib(screen, size, &bits);
    ReleaseDC(nullptr, screen);
    if (colour == nullptr || dc == nullptr) {
        if (dc != nullptr) DeleteDC(dc);
        return nullptr;
    }
    HGDIOBJ old = SelectObject(dc, colour);
    Fill(dc, kClear, RECT{0, 0, size, size});
    DrawChip(dc, size, warning);
    GdiFlush();
    SelectObject(dc, old);
    DeleteDC(dc);

    // GDI leaves the alpha byte alone: every pixel left in the clear colour
    // becomes transparent, every other one opaque; the mask says the same.
    const std::uint32_t clear = 0x00FF00FFu;
    const int rowBytes = ((size + 15) / 16) * 2;
    unsigned char *maskBits = new unsigned char[static_cast<std::size_t>(rowBytes * size)]();
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            std::uint32_t &pixel = bits[y * size + x];
            if ((pixel & 0x00FFFFFFu) == clear) {
                pixel = 0;
                maskBits[y * rowBytes + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
            } else {
                pixel |= 0xFF000000u;
            }
        }
    HBITMAP mask = CreateBitmap(size, size, 1, 1, maskBits);
    delete[] maskBits;
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colour;
    info.hbmMask = mask;
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(colour);
    DeleteObject(mask);
    return icon;
}

HBITMAP MakeLamp(int size, bool red) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, size, size);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    Fill(dc, GetSysColor(COLOR_BTNFACE), RECT{0, 0, size, size});
    // A round lamp: dark rim, the colour, and a lighter glow towards its
    // upper left, as rings of fading brightness.
    const int base[3] = {red ? 230 : 0, red ? 0 : 190, 0};
    HPEN rim = CreatePen(PS_SOLID, 1, RGB(base[0] * 100 / 220, base[1] * 100 / 220, 0));
    HGDIOBJ oldPen = SelectObject(dc, rim);
    HBRUSH fill = CreateSolidBrush(RGB(base[0], base[1], base[2]));
    HGDIOBJ oldBrush = SelectObject(dc, fill);
    const int inset = std::max(1, size / 13);
    Ellipse(dc, inset, inset, size - inset, size - inset);
    SelectObject(dc, GetStockObject(NULL_PEN));
    for (int ring = 1; ring <= 3; ++ring) {
        const int light = 40 * ring;
        HBRUSH glow = CreateSolidBrush(RGB(std::min(255, base[0] + light), std::min(255, base[1] + light),
                                           std::min(255, base[2] + light)));
        SelectObject(dc, glow);
        const int r = size * (8 - 2 * ring) / 20;
        const int cx = size * 8 / 20, cy = size * 7 / 20;
        Ellipse(dc, cx - r, cy - r, cx + r, cy + r);
        SelectObject(dc, fill);
        DeleteObject(glow);
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(fill);
    DeleteObject(rim);
    SelectObject(dc, old);
    DeleteDC(dc);
    return bitmap;
}

}  // namespace corvmon::win32
