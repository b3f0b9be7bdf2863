// The diagnostic log against Wine's real registry and files.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "frame/diagnostic_log.h"
#include "frame/win_tests/test_support.h"

using namespace testing_support;

namespace {

// Only a non-zero REG_DWORD enableLogging turns the log on: 1 and 7 do, while 0, a missing value
// and the string "1" leave it off.
TEST(DiagnosticLog, SwitchIsReadFromTheRegistry) {
    struct Case {
        const char* name;
        bool setDword;
        DWORD dword;
        bool setString;
        bool enabled;
    } cases[] = {
        {"missing", false, 0, false, false},
        {"zero", true, 0, false, false},
        {"one", true, 1, false, true},
        {"other non-zero", true, 7, false, true},
        {"string \"1\"", false, 0, true, false},
    };
    for (const Case& c : cases) {
        TempRegKey key;
        TempDir dir;
        // Every case names a file, so the switch alone decides whether the file appears.
        SetRegString(HKEY_CURRENT_USER, key.path(), L"logFile", dir.File(L"log.txt"));
        if (c.setDword) SetRegDword(HKEY_CURRENT_USER, key.path(), L"enableLogging", c.dword);
        if (c.setString) SetRegString(HKEY_CURRENT_USER, key.path(), L"enableLogging", L"1");
        DiagnosticLog log(HKEY_CURRENT_USER, key.path());
        log.Write("line");
        EXPECT_EQ(log.enabled(), c.enabled) << c.name;
        // Off means no file at all, not even an empty one.
        EXPECT_EQ(FileExists(dir.File(L"log.txt")), c.enabled) << c.name;
    }
}

// Both a missing logFile value and an empty one fall back to the same default path.
TEST(DiagnosticLog, DefaultPathWhenNoFileIsNamed) {
    TempRegKey key;
    SetRegDword(HKEY_CURRENT_USER, key.path(), L"enableLogging", 1);
    DiagnosticLog log(HKEY_CURRENT_USER, key.path());
    EXPECT_EQ(log.path(), L"c:\\vel_rira_log.txt");

    SetRegString(HKEY_CURRENT_USER, key.path(), L"logFile", L"");
    DiagnosticLog emptyName(HKEY_CURRENT_USER, key.path());
    EXPECT_EQ(emptyName.path(), L"c:\\vel_rira_log.txt");
}

// A log switched on, writing to a file of a private folder.
class EnabledLog : public ::testing::Test {
protected:
    // file is built from dir_, which is declared before it and so is already constructed; swapping
    // the member order would use dir_ before it exists.
    EnabledLog() : file(dir_.File(L"log.txt")) {
        SetRegDword(HKEY_CURRENT_USER, key_.path(), L"enableLogging", 1);
        SetRegString(HKEY_CURRENT_USER, key_.path(), L"logFile", file);
    }

    TempRegKey key_;
    TempDir dir_;
    const std::wstring file;
};

TEST_F(EnabledLog, FirstLineTruncatesLaterLinesAppend) {
    // The old content lets the test see the first Write truncate the file. After that, lines
    // append, each ending in CR LF, and an empty Write still adds a CR LF.
    ASSERT_TRUE(WriteWholeFile(file, "old line 1\r\nold line 2\r\n"));
    DiagnosticLog log(HKEY_CURRENT_USER, key_.path());
    log.Write("first");
    log.Write(std::string("second\0hidden", 13));  // a string object ends at its first NUL
    log.Write("");
    std::string content;
    ASSERT_TRUE(ReadWholeFile(file, content));
    EXPECT_EQ(content, "first\r\nsecond\r\n\r\n");

    // A file deleted meanwhile is created again by the next line.
    ASSERT_TRUE(::DeleteFileW(file.c_str()));
    // The file is recreated and starts with this line alone.
    log.Write("again");
    ASSERT_TRUE(ReadWholeFile(file, content));
    EXPECT_EQ(content, "again\r\n");
}

TEST_F(EnabledLog, UnopenableFileLosesOnlyThatLine) {
    DiagnosticLog log(HKEY_CURRENT_USER, key_.path());
    {
        // Another process holding the file without write sharing.
        unique_hfile holder(::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(holder);
        log.Write("lost");
    }
    log.Write("kept");  // opened in append mode: the truncation was used up
    std::string content;
    ASSERT_TRUE(ReadWholeFile(file, content));
    EXPECT_EQ(content, "kept\r\n");
}

TEST_F(EnabledLog, LinesOfThreadsNeverInterleave) {
    DiagnosticLog log(HKEY_CURRENT_USER, key_.path());

    // 4 threads each write 100 lines of 200 letters plus CR LF. That is 202 bytes per line and
    // 80800 bytes in all, and each 202-byte slice must be one thread's letter repeated.
    const int kThreads = 4, kLines = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            // Thread t writes only the letter 'a' + t, a to d, so a slice with mixed letters shows
            // interleaving.
            std::string line(200, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) log.Write(line);
        });
    }
    for (auto& th : threads) th.join();

    std::string content;
    ASSERT_TRUE(ReadWholeFile(file, content));
    ASSERT_EQ(content.size(), static_cast<size_t>(kThreads * kLines * 202));
    for (size_t pos = 0; pos < content.size(); pos += 202) {
        const std::string line = content.substr(pos, 202);
        EXPECT_EQ(line, std::string(200, line[0]) + "\r\n") << "at " << pos;
    }
}

}  // namespace
