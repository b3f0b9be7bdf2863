/*
 * Checks IsWebAddress against a table of addresses. It accepts http, https (also in upper case)
 * and mailto, and rejects local and UNC paths, file, ftp and javascript schemes, a bare scheme, an
 * empty string, leading spaces, embedded newlines and look-alike schemes.
 */
#include <gtest/gtest.h>

#include "vedoziro/link_filter.h"

namespace vedoziro {
namespace {

TEST(LinkFilter, OnlyWebAddressesGoToTheShell) {
    struct Case {
        const char* url;
        bool web;
    } cases[] = {
        {"http://example.com/", true},
        {"HTTPS://example.com/a?b=c", true},
        {"mailto:someone@example.com", true},
        {"http://", false},
        {"", false},
        {"c:\\windows\\system32\\calc.exe", false},
        {"\\\\server\\share\\setup.exe", false},
        {"file:///c:/windows/notepad.exe", false},
        {"ftp://example.com/", false},
        {"javascript:alert(1)", false},
        {"calc.exe", false},
        {" http://example.com/", false},
        {"http://example.com/\n--flag", false},
        {"httpx://example.com/", false},
    };
    // Streaming the url names the failing row.
    for (const auto& c : cases) EXPECT_EQ(IsWebAddress(c.url), c.web) << c.url;
}

}  // namespace
}  // namespace vedoziro
