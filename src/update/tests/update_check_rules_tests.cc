// The update request's own parameters and the schedule of automatic checks.
#include <gtest/gtest.h>

#include "update/update_check_rules.h"

namespace {

// Every field keeps its key even when empty. Installer parameters are percent-escaped: space
// becomes %20, '&' %26, '=' %3D and '/' %2F, while "2.0" keeps its dot.
TEST(UpdateCheckQuery, ComponentFieldsAndEscapedInstallerParams) {
    struct Case {
        const char* component;
        const char* componentVersion;
        const char* installerParams;
        const char* query;
    } cases[] = {
        {"", "", "", "comp=&compversion=&inparams="},
        {"", "", "a b&c=d", "comp=&compversion=&inparams=a%20b%26c%3Dd"},
        {"plug in", "2.0", "/S", "comp=plug%20in&compversion=2.0&inparams=%2FS"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateCheckQuery(c.component, c.componentVersion, c.installerParams), c.query);
}

// Backslash, slash, '%', '?', '*', '#', '$' and '"' each become '_', while dots and ':' stay, so
// "..\..\x" becomes ".._.._x" and no part can name another folder. Empty parts leave adjacent
// dashes.
TEST(SavedAnswerFileName, PartsJoinedAndMadeSafeForOneFolder) {
    EXPECT_EQ(SavedAnswerFileName(L"P", L"1.0", L"std", L"", L""), L"velinet_updateinfo-P-1.0-std--.xml");
    EXPECT_EQ(SavedAnswerFileName(L"..\\..\\x", L"a/b", L"%?*", L"#$\"", L"c:d"),
              L"velinet_updateinfo-.._.._x-a_b-___-___-c:d.xml");
}

// The interval is 604800 seconds: due at exactly +604800, not at +604799. A stored time in the
// future is not due until seven days after it. Stored times above 0x7FFFFFFF are still read as
// unsigned seconds.
TEST(IsCheckDueAt, WeekBetweenAutomaticChecks) {
    const int64_t stored = 1800000000;  // 2027-01-15
    struct Case {
        const char* what;
        uint32_t storedTime;
        int64_t now;
        bool due;
    } cases[] = {
        {"never checked", kNoCheckTime, stored, true},
        {"just checked", uint32_t(stored), stored, false},
        {"one second early", uint32_t(stored), stored + 604799, false},
        {"seven days later", uint32_t(stored), stored + 604800, true},
        {"stored time in the future", uint32_t(stored + 1000), stored, false},
        {"... until seven days after it", uint32_t(stored + 1000), stored + 1000 + 604800, true},
        {"past 2038, one day later", 0x80000010u, 0x80000010LL + 86400, false},
        {"past 2038, seven days later", 0x80000010u, 0x80000010LL + 604800, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsCheckDueAt(c.storedTime, c.now, kDefaultCheckIntervalSeconds), c.due) << c.what;
}

}  // namespace

// Segments compare as numbers: 1.10 beats 1.9, trailing zeros and leading zeros make no
// difference, and 20-digit segments still compare. A candidate with a non-numeric, empty or
// malformed segment is never newer, while an installed "1.9b" or "" still loses to a larger
// numeric candidate.
TEST(IsNewerVersion, DottedNumbersComparedAsNumbers) {
    struct Case {
        const char* candidate;
        const char* installed;
        bool newer;
    } cases[] = {
        {"2.0", "1.5", true},         {"1.10", "1.9", true},
        {"1.9", "1.10", false},       {"1.0", "1", false},
        {"1.0.1", "1", true},         {"1", "1.0.0", false},
        {"01.2", "1.2", false},       {"99999999999999999999.1", "99999999999999999999", true},
        {"2", "1.9b", true},          {"1.9", "1.9b", false},
        {"2.0b", "1.0", false},       {"", "1.0", false},
        {"1..2", "1.0", false},       {".2", "0", false},
        {"2", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsNewerVersion(c.candidate, c.installed), c.newer) << c.candidate << " vs " << c.installed;
}
