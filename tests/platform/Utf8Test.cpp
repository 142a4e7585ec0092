#include "platform/Utf8.h"

#include <gtest/gtest.h>

#include <string>

TEST(Utf8Test, StrictValidation)
{
    struct Case
    {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ascii, longer than eight bytes", true},
        {"r\xc3\xa9sum\xc3\xa9", true},              // é
        {"\xe2\x82\xac and \xf0\x9f\x98\x80", true}, // € and an emoji
        {std::string("a\0b", 3), true},              // NUL is left to the callers
        {"abcdefgh\xc3", false},                     // cut short after the ASCII run
        {"\xc0\xaf", false},                         // overlong "/"
        {"\xe0\x80\xaf", false},                     // overlong "/"
        {"\xed\xa0\x80", false},                     // a surrogate
        {"\xf4\x90\x80\x80", false},                 // above U+10FFFF
        {"\xff", false},
        {"\x80", false},    // a lone continuation byte
        {"ab\xc3(", false}, // a bad continuation byte
    };
    for (const Case &c : cases)
        EXPECT_EQ(platform::isValidUtf8(c.text), c.valid) << c.text;
}
