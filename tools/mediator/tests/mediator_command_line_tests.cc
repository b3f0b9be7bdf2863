#include "mediator/mediator_command_line.h"

#include <gtest/gtest.h>

namespace {

using mediator::ParseMediatorCommandLine;

struct Accepted {
    const wchar_t* line;
    std::uint64_t window;
    std::uint32_t message;
    std::uint32_t token;
    const wchar_t* installArgs;
};

TEST(MediatorCommandLine, ReadsWindowMessageTokenAndArguments) {
    const Accepted cases[] = {
        // as the library writes it, in a folder with blanks
        {L"\"C:\\Temp Dir\\vinet0\\vel_updateMediator.exe\" 2A0F4 473 9E3779B9 /S /D=x", 0x2A0F4, 0x473,
         0x9E3779B9, L"/S /D=x"},
        {L"\"C:\\T\\vinet0\\vel_updateMediator.exe\" 1F 473 1", 0x1F, 0x473, 1, L""},
        {L"\"C:\\T\\vinet0\\vel_updateMediator.exe\" 1F 473 FFFFFFFF ", 0x1F, 0x473, 0xFFFFFFFF, L""},
        // unquoted program name, lower-case digits, several blanks
        {L"vel_updateMediator.exe\t  abc   400  beef  \"a b\"  c ", 0xABC, 0x400, 0xBEEF, L"\"a b\"  c "},
        // a 64-bit handle value and the last message allowed
        {L"m FFFFFFFF00000001 FFFF 7", 0xFFFFFFFF00000001ull, 0xFFFF, 7, L""},
    };
    for (const auto& c : cases) {
        auto parsed = ParseMediatorCommandLine(c.line);
        ASSERT_TRUE(parsed.has_value()) << c.line;
        EXPECT_EQ(parsed->window, c.window) << c.line;
        EXPECT_EQ(parsed->message, c.message) << c.line;
        EXPECT_EQ(parsed->token, c.token) << c.line;
        EXPECT_EQ(parsed->installArgs, c.installArgs) << c.line;
    }
}

TEST(MediatorCommandLine, RefusesMalformedLines) {
    const wchar_t* cases[] = {
        L"",
        L"\"C:\\T\\vel_updateMediator.exe\"",
        L"\"C:\\T\\vel_updateMediator.exe\" 1F",                // no message
        L"\"C:\\T\\vel_updateMediator.exe\" 1F 473",            // no token
        L"\"C:\\T\\vel_updateMediator.exe\" 1F 473 /S",         // arguments where the token belongs
        L"\"C:\\T\\vel_updateMediator.exe 1F 473 5",            // quote never closed
        L"m 0x1F 473 5",                                        // C prefix is not the format
        L"m 1G 473 5",
        L"m 1F 473x 5 /S",                                      // word runs into letters
        L"m 0 473 5",                                           // no window
        L"m 1F 473 0",                                          // no token
        L"m 1F 473 100000000",                                  // token of 9 digits
        L"m 1FFFFFFFFFFFFFFFF 473 5",                           // 17 digits
        L"m 1F 10 5",                                           // WM_CLOSE: a system message
        L"m 1F 3FF 5",
        L"m 1F 10000 5",
        L"m 1F 100000473 5",                                    // 9 digits
    };
    for (const wchar_t* line : cases) EXPECT_FALSE(ParseMediatorCommandLine(line).has_value()) << line;
}

}  // namespace
