// Escaping of address components.
#include <gtest/gtest.h>

#include <string>

#include "frame/url_escape.h"

namespace {

TEST(EscapeURLComponent, KeepsUnreservedAndEscapesEverythingElse) {
    struct Case {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"", ""},
        {"AZaz09-_.!~*'()", "AZaz09-_.!~*'()"},
        {"news=on;tips=-", "news%3Don%3Btips%3D-"},
        {"a b&c", "a%20b%26c"},
        {"/%?#+:@", "%2F%25%3F%23%2B%3A%40"},
        {"P \xE4", "P%20%E4"},                       // bytes above 127, upper-case digits
        {std::string("a\0b", 3), "a%00b"},           // an embedded NUL is a byte like any other
        {"\r\n\x7F\xFF", "%0D%0A%7F%FF"},
    };
    for (const Case& c : cases) EXPECT_EQ(EscapeURLComponent(c.text), c.escaped) << c.text;
}

}  // namespace
