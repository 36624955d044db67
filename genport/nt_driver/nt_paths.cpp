#include "nt_paths.h"

#include <cstdint>

namespace genport_nt {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string &out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void AppendUtf16(std::wstring &out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<wchar_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<wchar_t>(0xD800 + (c >> 10));
        out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
    }
}

bool IsHigh(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool IsDrivePath(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

}  // namespace

std::string Utf8FromUtf16(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t k = 0; k < text.size(); ++k) {
        char32_t c = static_cast<std::uint16_t>(text[k]);
        if (IsHigh(c) && k + 1 < text.size() && IsLow(static_cast<std::uint16_t>(text[k + 1]))) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint16_t>(text[k + 1]) - 0xDC00);
            ++k;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::wstring Utf16FromUtf8(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    std::size_t k = 0;
    while (k < text.size()) {
        const auto lead = static_cast<unsigned char>(text[k]);
        int length = 0;
        char32_t c = 0;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            c = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            c = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            c = lead & 0x07u;
        }
        bool valid = length > 0 && k + static_cast<std::size_t>(length) <= text.size();
        for (int n = 1; valid && n < length; ++n) {
            const auto next = static_cast<unsigned char>(text[k + static_cast<std::size_t>(n)]);
            if ((next & 0xC0) != 0x80) {
                valid = false;
            } else {
                c = (c << 6) | (next & 0x3Fu);
            }
        }
        // Overlong forms and values beyond U+10FFFF are no UTF-8; a lone
        // surrogate's three bytes stand for that code unit.
        if (valid && ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF))))
            valid = false;
        if (!valid) {
            out += static_cast<wchar_t>(kReplacement);
            ++k;
            continue;
        }
        AppendUtf16(out, c);
        k += static_cast<std::size_t>(length);
    }
    return out;
}

std::string ProfileBesideImage(std::string_view imagePath) {
    std::string_view path = imagePath;
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"')
        path = path.substr(1, path.size() - 2);
    std::string shown;
    if (StartsWith(path, "\\??\\UNC\\")) {
        shown = "\\\\" + std::string(path.substr(8));
    } else if (StartsWith(path, "\\??\\") && IsDrivePath(path.substr(4))) {
        shown = std::string(path.substr(4));
    } else {
        shown = std::string(path);
    }
    const auto slash = shown.find_last_of('\\');
    shown.erase(slash == std::string::npos ? 0 : slash + 1);
    return shown + std::string(kProfileFile);
}

std::wstring KernelPathOf(std::string_view path) {
    std::string name;
    if (IsDrivePath(path)) {
        name = "\\??\\" + std::string(path);
    } else if (StartsWith(path, "\\\\?\\") || StartsWith(path, "\\\\.\\")) {
        name = "\\??\\" + std::string(path.substr(4));
    } else if (StartsWith(path, "\\\\")) {
        name = "\\??\\UNC\\" + std::string(path.substr(2));
    } else if (StartsWith(path, "\\")) {
        name = std::string(path);
    } else {
        name = "\\SystemRoot\\" + std::string(path);
    }
    return Utf16FromUtf8(name);
}

}  // namespace genport_nt
