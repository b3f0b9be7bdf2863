#include "mediator/mediator_command_line.h"

#include <gtest/gtest.h>

namespace {

using mediator::ParseMediatorCommandLine;

struct Accepted {
    const wchar_t* line;
    std::uint64_t window;
    std::uint32_t message;
    const wchar_t* installArgs;
};

TEST(MediatorCommandLine, ReadsWindowMessageAndArguments) {
    const Accepted cases[] = {
        // as the library writes it, in a folder with blanks
        {L"\"C:\\Temp Dir\\vinet0\\vel_updateMediator.exe\" 2A0F4 473 /S /D=x", 0x2A0F4, 0x473,
         L"/S /D=x"},
        {L"\"C:\\T\\vinet0\\vel_updateMediator.exe\" 1F 473", 0x1F, 0x473, L""},
        {L"\"C:\\T\\vinet0\\vel_updateMediator.exe\" 1F 473 ", 0x1F, 0x473, L""},
        // unquoted program name, lower-case digits, several blanks
        {L"vel_updateMediator.exe\t  abc   400   \"a b\"  c ", 0xABC, 0x400, L"\"a b\"  c "},
        // a 64-bit handle value and the last message allowed
        {L"m FFFFFFFF00000001 FFFF", 0xFFFFFFFF00000001ull, 0xFFFF, L""},
    };
    for (const auto& c : cases) {
        auto parsed = ParseMediatorCommandLine(c.line);
        ASSERT_TRUE(parsed.has_value()) << c.line;
        EXPECT_EQ(parsed->window, c.window) << c.line;
        EXPECT_EQ(parsed->message, c.message) << c.line;
        EXPECT_EQ(parsed->installArgs, c.installArgs) << c.line;
    }
}

TEST(MediatorCommandLine, RefusesMalformedLines) {
    const wchar_t* cases[] = {
        L"",
        L"\"C:\\T\\vel_updateMediator.exe\"",
        L"\"C:\\T\\vel_updateMediator.exe\" 1F",                // no message
        L"\"C:\\T\\vel_updateMediator.exe 1F 473",              // quote never closed
        L"m 0x1F 473",                                          // C prefix is not the format
        L"m 1G 473",
        L"m 1F 473x /S",                                        // word runs into letters
        L"m 0 473",                                             // no window
        L"m 1FFFFFFFFFFFFFFFF 473",                             // 17 digits
        L"m 1F 10",                                             // WM_CLOSE: a system message
        L"m 1F 3FF",
        L"m 1F 10000",
        L"m 1F 100000473",                                      // 9 digits
    };
    for (const wchar_t* line : cases) EXPECT_FALSE(ParseMediatorCommandLine(line).has_value()) << line;
}

}  // namespace
