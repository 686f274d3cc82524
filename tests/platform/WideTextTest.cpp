// The conversion between the program's UTF-8 texts and the UTF-16 of the Windows API.
#include <gtest/gtest.h>

#include <string>

#include "platform/WideText.h"

namespace {

TEST(WideText, Utf8AndUtf16RoundTrip) {
    struct Case {
        std::string utf8;
        std::wstring utf16;
    };
    const Case cases[] = {
        {"", L""},
        {"Verification successfull", L"Verification successfull"},
        {"\xC2\xB5s", L"\u00B5s"},           // two-byte sequence
        {"\xE2\x82\xAC 5", L"\u20AC 5"},     // three bytes
        {"\xF0\x9F\x94\x8C", L"\U0001F50C"}, // four bytes: a surrogate pair in UTF-16
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)}, // a NUL inside stays
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Widen(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(Narrow(c.utf16), c.utf8) << c.utf8;
    }
}

TEST(WideText, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    EXPECT_EQ(Widen("a\xFF"), L"a\uFFFD");
}

} // namespace
