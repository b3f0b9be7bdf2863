// The mediator as the library uses it: copied into a folder (with a blank in
// its path) beside vel_update.ini and an installer, started with the window
// and message to report to, and the install arguments.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// Equals 0x473, inside the application range the parser accepts. The receiver reacts only to this
// message.
constexpr UINT kMediatorDone = WM_USER + 115;
// Limit on one mediator run. Past it the test fails and terminates the mediator.
constexpr DWORD kWaitMilliseconds = 20000;
// Nonzero, since the parser refuses a zero token. The mediator must give it back as lParam.
constexpr UINT kToken = 0x5EC12E7;

// Builds a path to a file in the test program's own folder, where the mediator and the test
// installer are copied from.
std::wstring BesideTest(const wchar_t* name) {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\') + 1) + name;
}

// Reads in binary so "\r\n" stays as written. A missing file gives an empty string.
std::string ReadFile(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Truncates each unit to one char, so comparisons built with it match only ASCII text.
std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out.push_back(char(c));
    return out;
}

// The default "(none)" tells an absent key apart from an empty value.
std::wstring IniValue(const std::wstring& ini, const wchar_t* section, const wchar_t* key) {
    wchar_t value[512];
    GetPrivateProfileStringW(section, key, L"(none)", value, 512, ini.c_str());
    return value;
}

// Counts entries other than "." and "..", and returns -1 when the folder cannot be listed. The
// folder must end in a backslash, since "*" is appended directly.
int EntryCount(const std::wstring& folder) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return -1;
    int count = 0;
    do {
        if (wcscmp(found.cFileName, L".") != 0 && wcscmp(found.cFileName, L"..") != 0) ++count;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return count;
}

// Receives the mediator's message in a message-only window.
struct Receiver {
    // The window's user data points back at its Receiver. The mediator's message records wParam
    // and lParam, and every other message goes to the default procedure.
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM w, LPARAM l) {
        if (message == kMediatorDone) {
            auto* self = reinterpret_cast<Receiver*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            self->received = true;
            self->wParam = w;
            self->lParam = l;
            return 0;
        }
        return DefWindowProcW(window, message, w, l);
    }
    // In later Receivers RegisterClassW fails because the class already exists, and the window
    // uses the existing class with the same procedure. HWND_MESSAGE makes a message-only window
    // that can still receive posted messages.
    Receiver() {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = Proc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"mediator test receiver";
        RegisterClassW(&windowClass);
        window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                 nullptr, windowClass.hInstance, nullptr);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~Receiver() { DestroyWindow(window); }
    HWND window = nullptr;
    bool received = false;
    // Starts at 99, neither 0 nor 1, so only a real message yields either report value.
    WPARAM wParam = 99;
    LPARAM lParam = 0;
};

class MediatorTest : public ::testing::Test {
protected:
    // Gives each test a fresh folder whose name has a blank, made unique by process id and
    // counter, holding a copy of the mediator.
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder_ = std::wstring(temp) + L"vel mediator " + std::to_wstring(GetCurrentProcessId()) + L"_" +
                  std::to_wstring(++counter_) + L"\\";
        ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
        ASSERT_TRUE(CopyFileW(BesideTest(L"vel_updateMediator.exe").c_str(),
                              (folder_ + L"vel_updateMediator.exe").c_str(), FALSE));
    }
    // Deletes only the files the tests create by name, then the folder. RemoveDirectoryW fails
    // quietly when anything else remains or the folder is already gone.
    void TearDown() override {
        for (const wchar_t* name : {L"vel_updateMediator.exe", L"vel_update.exe", L"vel_update.ini",
                                    L"marker.txt", L"app.txt"})
            DeleteFileW((folder_ + name).c_str());
        RemoveDirectoryW(folder_.c_str());
    }
    void WriteIni(const char* text) {
        std::ofstream out((folder_ + L"vel_update.ini").c_str(), std::ios::binary);
        out << text;
    }
    // updateTempDir names this folder with its trailing backslash. appWaitSeconds=0 keeps the
    // mediator from waiting on the application.
    void WriteLibraryIni() {
        std::string text = "[update]\r\nupdateTempDir=" + Narrow(folder_) +
                           "\r\nappDir=C:\\app\r\n[mediator]\r\nappWaitSeconds=0\r\n";
        WriteIni(text.c_str());
    }
    void PlaceInstaller() {
        ASSERT_TRUE(CopyFileW(BesideTest(L"vel_test_installer.exe").c_str(),
                              (folder_ + L"vel_update.exe").c_str(), FALSE));
    }
    // Starts the mediator as the library does and pumps messages until it
    // has ended; returns its exit code.
    DWORD RunMediator(Receiver& receiver, const std::wstring& installArgs) {
        return RunMediator(receiver.window, installArgs);
    }
    // whileRunning is called once, half a second after the start.
    DWORD RunMediator(HWND window, const std::wstring& installArgs,
                      std::function<void()> whileRunning = nullptr) {
        wchar_t words[64];
        // Writes the three words in the "%X %X %X" form the parser reads. The handle is cast to 32
        // bits first.
        wsprintfW(words, L"%X %X %X", static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(window)),
                  kMediatorDone, kToken);
        std::wstring commandLine = L"\"" + folder_ + L"vel_updateMediator.exe\" " + words;
        if (!installArgs.empty()) commandLine += L" " + installArgs;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        std::wstring application = folder_ + L"vel_updateMediator.exe";
        EXPECT_TRUE(CreateProcessW(application.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0,
                                   nullptr, folder_.c_str(), &startup, &started));
        // No process was started, and -1 marks that as the exit code.
        if (!started.hProcess) return DWORD(-1);
        CloseHandle(started.hThread);
        DWORD begin = GetTickCount();
        for (;;) {
            // Waits at most 100 ms for the mediator to end or for input, then dispatches
            // everything queued. The message the mediator posts to this thread's window reaches
            // Receiver::Proc only through this pump.
            DWORD waited = MsgWaitForMultipleObjects(1, &started.hProcess, FALSE, 100, QS_ALLINPUT);
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
            if (waited == WAIT_OBJECT_0) break;
            // Fires once after 500 ms, while the mediator is expected to be waiting for the
            // application.
            if (whileRunning && GetTickCount() - begin > 500) {
                whileRunning();
                whileRunning = nullptr;
            }
            if (GetTickCount() - begin > kWaitMilliseconds) {
                ADD_FAILURE() << "the mediator did not end";
                TerminateProcess(started.hProcess, 1);
                break;
            }
        }
        MSG message;  // a message posted just before the end
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        DWORD exitCode = 0;
        GetExitCodeProcess(started.hProcess, &exitCode);
        CloseHandle(started.hProcess);
        return exitCode;
    }

    std::wstring folder_;
    static int counter_;
};
int MediatorTest::counter_ = 0;

TEST_F(MediatorTest, TakesOverRunsTheInstallerWithItsArgumentsAndRecordsTheExitCode) {
    struct Case {
        const wchar_t* exitWord;
        const wchar_t* recorded;
    };
    // 0xFFFFFFFE is recorded signed as -2, because the mediator writes the code as a LONG, while
    // its own exit code stays 0xFFFFFFFE.
    const Case cases[] = {{L"0", L"0"}, {L"7", L"7"}, {L"0xFFFFFFFE", L"-2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.exitWord));
        WriteLibraryIni();
        PlaceInstaller();
        Receiver receiver;
        const std::wstring marker = folder_ + L"marker.txt";
        const std::wstring args = std::wstring(L"/S /exit ") + c.exitWord + L" /marker \"" + marker + L"\"";
        DWORD exitCode = RunMediator(receiver, args);
        EXPECT_TRUE(receiver.received);
        EXPECT_EQ(receiver.wParam, 1u);
        EXPECT_EQ(receiver.lParam, static_cast<LPARAM>(kToken)) << "the token given back";
        EXPECT_EQ(IniValue(folder_ + L"vel_update.ini", L"mediator", L"installerExitCode"), c.recorded);
        EXPECT_EQ(IniValue(folder_ + L"vel_update.ini", L"mediator", L"status"), L"installed");
        // Base 0 lets wcstoul read both the decimal words and the "0x" word.
        EXPECT_EQ(exitCode, wcstoul(c.exitWord, nullptr, 0));
        // The installer ran from this folder, with its full path quoted
        // (the folder has a blank) and the arguments as they were given.
        const std::string ran = ReadFile(marker);
        // Expects three lines: "ran", the command line as the installer received it, and its
        // current folder without the trailing backslash.
        EXPECT_EQ(ran, "ran\r\n\"" + Narrow(folder_) + "vel_update.exe\" " + Narrow(args) + "\r\n" +
                           Narrow(folder_.substr(0, folder_.size() - 1)) + "\r\n");
        DeleteFileW(marker.c_str());
    }
}

// Returns a zeroed FILETIME when the attributes cannot be read, since data starts zeroed.
FILETIME CreationTime(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
    return data.ftCreationTime;
}

// The application is another process (a test installer showing its window
// for two seconds): the mediator waits for it to end, well within the bound
// of 30 seconds, before it starts the installer; meanwhile it holds the
// installer open for reading only.
TEST_F(MediatorTest, StartsTheInstallerOnceTheApplicationHasEnded) {
    // A bound of 30 seconds, so that an early start is measured against the application's end and
    // not against the bound.
    WriteIni(("[update]\r\nupdateTempDir=" + Narrow(folder_) + "\r\nappDir=C:\\app\r\n"
              "[mediator]\r\nappWaitSeconds=30\r\n").c_str());
    PlaceInstaller();
    // A second copy of the test installer, run with /show, plays the application whose window gets
    // the report and whose process is waited on.
    std::wstring application = BesideTest(L"vel_test_installer.exe");
    std::wstring commandLine = L"\"" + application + L"\" /show /marker \"" + folder_ + L"app.txt\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION app{};
    ASSERT_TRUE(CreateProcessW(application.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                               folder_.c_str(), &startup, &app));
    CloseHandle(app.hThread);
    HWND appWindow = nullptr;
    // Polls up to 100 times, 50 ms apart, giving about five seconds for the window to appear.
    for (int i = 0; i < 100 && !appWindow; ++i) {
        appWindow = FindWindowW(L"vel_test_installer", nullptr);
        if (!appWindow) Sleep(50);
    }
    ASSERT_NE(appWindow, nullptr);

    const std::wstring marker = folder_ + L"marker.txt";
    DWORD begin = GetTickCount();
    // While it waits, nobody can rewrite the installer it has checked.
    bool writable = true;
    // Asks for write access with every sharing mode. This fails while the mediator holds the
    // installer open with read sharing only.
    auto tryToWrite = [&] {
        HANDLE file = CreateFileW((folder_ + L"vel_update.exe").c_str(), GENERIC_WRITE, FILE_SHARE_READ |
                                  FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
        writable = file != INVALID_HANDLE_VALUE;
        if (writable) CloseHandle(file);
    };
    EXPECT_EQ(RunMediator(appWindow, L"/exit 5 /marker \"" + marker + L"\"", tryToWrite), 5u);
    EXPECT_FALSE(writable) << "the installer could be opened for writing while the mediator held it";
    // Under 20 s means the wait ended with the application, not at the 30-second bound.
    EXPECT_LT(GetTickCount() - begin, 20000u) << "the mediator waited for its bound, not for the application";
    // A zero timeout only tests whether the application has already ended.
    ASSERT_EQ(WaitForSingleObject(app.hProcess, 0), WAIT_OBJECT_0) << "the installer ran before the application ended";
    FILETIME created, exited, kernel, user;
    GetProcessTimes(app.hProcess, &created, &exited, &kernel, &user);
    CloseHandle(app.hProcess);
    const FILETIME installerStarted = CreationTime(marker);
    // The marker file is created by the installer, and its creation time must not precede the
    // application's exit time.
    EXPECT_GE(CompareFileTime(&installerStarted, &exited), 0);
    EXPECT_EQ(IniValue(folder_ + L"vel_update.ini", L"mediator", L"installerExitCode"), L"5");
}

// Once its installer has ended, the mediator removes the library's
// temporary folder for the update ("vinetN", named in the ini), and no
// other folder.
TEST_F(MediatorTest, RemovesTheUpdateFolderOnceTheInstallerHasEnded) {
    struct Case {
        const char* name;
        bool namedInIni;
        bool removed;
    };
    const Case cases[] = {
        {"the library's folder", true, true},
        {"a vinet folder the ini does not name", false, false},
    };
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // Kept outside the folder, since the folder itself may be removed.
    const std::wstring marker = std::wstring(temp) + L"vel mediator marker " + std::to_wstring(GetCurrentProcessId());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // "vinet" followed by digits only (process id, then counter) and no blank, as the
        // mediator's name check requires.
        const std::wstring folder = std::wstring(temp) + L"vinet" + std::to_wstring(GetCurrentProcessId()) +
                                    std::to_wstring(++counter_) + L"\\";
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        ASSERT_TRUE(CopyFileW(BesideTest(L"vel_updateMediator.exe").c_str(),
                              (folder + L"vel_updateMediator.exe").c_str(), FALSE));
        // Removes SetUp's folder, or the previous case's folder when it still exists, so that
        // folder_ can point at this one.
        TearDown();
        folder_ = folder;
        if (c.namedInIni) WriteLibraryIni();
        else WriteIni("[update]\r\nupdateTempDir=C:\\elsewhere\\\r\n[mediator]\r\nappWaitSeconds=0\r\n");
        PlaceInstaller();
        Receiver receiver;
        EXPECT_EQ(RunMediator(receiver, L"/exit 4 /marker \"" + marker + L"\""), 4u);
        EXPECT_EQ(receiver.wParam, 1u);
        EXPECT_NE(GetFileAttributesW(marker.c_str()), INVALID_FILE_ATTRIBUTES) << "the installer ran";
        DeleteFileW(marker.c_str());
        EXPECT_EQ(GetFileAttributesW((folder_ + L"vel_update.exe").c_str()) == INVALID_FILE_ATTRIBUTES, c.removed);
        EXPECT_EQ(GetFileAttributesW((folder_ + L"vel_update.ini").c_str()) == INVALID_FILE_ATTRIBUTES, c.removed);
        // The folder may remain only when the mediator's own program could not be deleted. That
        // program must then be its one entry.
        if (c.removed && GetFileAttributesW(folder_.c_str()) != INVALID_FILE_ATTRIBUTES) {
            // Where the system keeps a running program's file (Wine), the
            // mediator's own program is all that may stay behind.
            EXPECT_EQ(EntryCount(folder_), 1) << "left in the folder";
            EXPECT_NE(GetFileAttributesW((folder_ + L"vel_updateMediator.exe").c_str()), INVALID_FILE_ATTRIBUTES);
            std::cout << "[ NOTE     ] the mediator's own program stayed: " << Narrow(folder_) << "\n";
        }
    }
}

TEST_F(MediatorTest, ReportsZeroWhenItCannotTakeOver) {
    struct Case {
        const char* name;
        const char* ini;  // null: no ini at all
        bool installer;
    };
    // Each case lacks one thing the mediator needs before taking over.
    const Case cases[] = {
        {"no ini", nullptr, true},
        {"ini without the update folder", "[update]\r\nappDir=C:\\app\r\n", true},
        {"no installer", "", false},  // "" : the library's ini
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // nullptr writes no ini, and "" writes the library's ini.
        if (c.ini && *c.ini) WriteIni(c.ini);
        else if (c.ini) WriteLibraryIni();
        if (c.installer) PlaceInstaller();
        Receiver receiver;
        const std::wstring marker = folder_ + L"marker.txt";
        // No /exit is given, and a report of 0 must come with the mediator's own exit code 1.
        DWORD exitCode = RunMediator(receiver, L"/marker \"" + marker + L"\"");
        EXPECT_TRUE(receiver.received);
        EXPECT_EQ(receiver.wParam, 0u);
        EXPECT_EQ(receiver.lParam, static_cast<LPARAM>(kToken));
        EXPECT_EQ(exitCode, 1u);
        // A missing marker shows that the installer never ran.
        EXPECT_EQ(GetFileAttributesW(marker.c_str()), INVALID_FILE_ATTRIBUTES) << "the installer ran";
        // Clears this case's files so the next case starts with only the mediator in the folder.
        DeleteFileW((folder_ + L"vel_update.ini").c_str());
        DeleteFileW((folder_ + L"vel_update.exe").c_str());
    }
}

}  // namespace
