// The kernel driver's paths and texts (genport/nt_driver/nt_paths.h): where
// the board profile lies beside the image the service key names, the
// kernel's name for it, and the UTF-8 and UTF-16 forms of a path.
#include <gtest/gtest.h>

#include <string>

#include "nt_paths.h"

namespace {

using genport_nt::KernelPathOf;
using genport_nt::ProfileBesideImage;
using genport_nt::Utf16FromUtf8;
using genport_nt::Utf8FromUtf16;

TEST(DriverPaths, TheProfileLiesBesideTheImageInEveryFormTheServiceKeyHolds) {
    struct Case {
        const char *imagePath;
        const char *profile;
        const wchar_t *kernelName;
    };
    const Case cases[] = {
        // As the chip module gives it, and as the service manager may keep it.
        {"C:\\Program Files\\Corvane\\GenPort.sys", "C:\\Program Files\\Corvane\\GenPort.profile",
         L"\\??\\C:\\Program Files\\Corvane\\GenPort.profile"},
        {"\\??\\D:\\bin\\GenPort.sys", "D:\\bin\\GenPort.profile", L"\\??\\D:\\bin\\GenPort.profile"},
        {"\"C:\\a b\\GenPort.sys\"", "C:\\a b\\GenPort.profile", L"\\??\\C:\\a b\\GenPort.profile"},
        // A share, in the file system's and in the object manager's spelling.
        {"\\\\server\\share\\GenPort.sys", "\\\\server\\share\\GenPort.profile",
         L"\\??\\UNC\\server\\share\\GenPort.profile"},
        {"\\??\\UNC\\server\\share\\GenPort.sys", "\\\\server\\share\\GenPort.profile",
         L"\\??\\UNC\\server\\share\\GenPort.profile"},
        {"\\\\?\\C:\\x\\GenPort.sys", "\\\\?\\C:\\x\\GenPort.profile", L"\\??\\C:\\x\\GenPort.profile"},
        // Kernel paths and the system's relative form.
        {"\\SystemRoot\\System32\\drivers\\GenPort.sys",
         "\\SystemRoot\\System32\\drivers\\GenPort.profile",
         L"\\SystemRoot\\System32\\drivers\\GenPort.profile"},
        {"System32\\drivers\\GenPort.sys", "System32\\drivers\\GenPort.profile",
         L"\\SystemRoot\\System32\\drivers\\GenPort.profile"},
        {"GenPort.sys", "GenPort.profile", L"\\SystemRoot\\GenPort.profile"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.imagePath);
        EXPECT_EQ(ProfileBesideImage(c.imagePath), c.profile);
        EXPECT_EQ(KernelPathOf(ProfileBesideImage(c.imagePath)), c.kernelName);
    }
}

TEST(DriverPaths, ANameGoesThroughBothFormsUnchanged) {
    // "Données" in a directory name, a character beyond the first plane,
    // and an unpaired surrogate, which the file system allows in a name.
    const std::wstring names[] = {L"C:\\Donn\u00E9es\\GenPort.sys", L"C:\\\U0001F321\\GenPort.sys",
                                  std::wstring(L"C:\\x") + wchar_t(0xD800) + L"y\\GenPort.sys",
                                  std::wstring(L"C:\\") + wchar_t(0xDFFF)};
    for (const std::wstring &name : names) EXPECT_EQ(Utf16FromUtf8(Utf8FromUtf16(name)), name);
    EXPECT_EQ(Utf8FromUtf16(L"\u00E9"), "\xC3\xA9");
    EXPECT_EQ(Utf8FromUtf16(L"\U0001F321"), "\xF0\x9F\x8C\xA1");
}

TEST(DriverPaths, BytesThatAreNoUtf8BecomeTheReplacementCharacter) {
    const struct {
        std::string bytes;
        std::wstring text;
    } cases[] = {
        {"a\xFF" "b", L"a\uFFFDb"},
        {"\xC3", L"\uFFFD"},                       // cut short
        {"\xC0\xAF", L"\uFFFD\uFFFD"},             // an overlong slash
        {"\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},   // overlong in three bytes
        {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
        {"\xE2\x82", L"\uFFFD\uFFFD"},
    };
    for (const auto &c : cases) EXPECT_EQ(Utf16FromUtf8(c.bytes), c.text);
}

}  // namespace
