// Invalid UTF-8 as the kernel, a configuration or a settings file may hand
// it in: each broken sequence becomes one U+FFFD, valid text stays as it is.
#include <string>

#include <gtest/gtest.h>

#include "valid_utf8.h"

namespace {

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

TEST(ValidUtf8, EachInvalidSequenceBecomesOneReplacement) {
    const struct {
        const char *what;
        std::string bytes;
        std::string valid;
    } cases[] = {
        {"empty", "", ""},
        {"valid text of every length", "+3.3V Temp\xC3\xA9rature \xE2\x84\x83 \xF0\x9F\x8C\xA1",
         "+3.3V Temp\xC3\xA9rature \xE2\x84\x83 \xF0\x9F\x8C\xA1"},
        {"a NUL is valid", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"a byte no sequence starts with", "core\xFFtemp", "core" + kReplacement + "temp"},
        {"stray continuation bytes, one each", "\x80\xBF", kReplacement + kReplacement},
        {"a sequence cut short before text", "\xE2\x82x", kReplacement + "x"},
        {"a sequence cut off at the end", "ok\xF0\x9F\x8C", "ok" + kReplacement},
        {"an overlong '/'", "\xC0\xAF", kReplacement},
        {"a surrogate", "\xED\xA0\x80", kReplacement},
        {"above U+10FFFF", "\xF4\x90\x80\x80", kReplacement},
        {"Latin-1 text", "25\xB0" "C", "25" + kReplacement + "C"},
        // Long ASCII runs are skipped a word at a time: what follows them,
        // at and around a word's end, is still looked at.
        {"an invalid byte after a word of ASCII", "abcdefgh\xFF", "abcdefgh" + kReplacement},
        {"an invalid byte ending a word", "abcdefg\xFFij", "abcdefg" + kReplacement + "ij"},
        {"a sequence across a word's end", "abcdef\xE2\x84\x83ijklmnop", "abcdef\xE2\x84\x83ijklmnop"},
        {"a sequence cut off after two words", "abcdefghijklmnop\xE2\x84", "abcdefghijklmnop" + kReplacement},
        {"valid sequences, then an invalid byte", "\xC2\xB0" "C abcdefgh \xC2\xB0" "C\xFF",
         "\xC2\xB0" "C abcdefgh \xC2\xB0" "C" + kReplacement},
        {"an invalid byte inside a run of sequences", "x\xC2\xB0\xFF\xC2\xB0y",
         "x\xC2\xB0" + kReplacement + "\xC2\xB0y"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(unicode::ValidUtf8(c.bytes), c.valid) << c.what;
        EXPECT_EQ(unicode::IsValidUtf8(c.bytes), c.bytes == c.valid) << c.what;
    }
}

}  // namespace
