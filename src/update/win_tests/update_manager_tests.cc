// The update manager through its exports, against the scripted loopback
// server: the request, the answer's outcomes, the download with its
// signature check, the hand-over to the installer and to the mediator, and
// the dialogs, driven from a second thread that finds them and sends them
// commands (and leaves a picture of each).
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frame/text_convert.h"
#include "news/win_tests/news_fixture.h"
#include "update/win_tests/signing_fixture.h"

namespace {

using namespace newstest;
using nettest::OkWithLength;
using nettest::Script;
using testing_support::FileExists;
using testing_support::ReadWholeFile;
using testing_support::TempDir;
using testing_support::WriteWholeFile;

struct UpdateApi {
    using H = vinet_UpdateManagerHandle;
    H(VINET_CALL* create)(void) = nullptr;
    void(VINET_CALL* destroy)(H) = nullptr;
    int(VINET_CALL* doModalCheck)(H, vinet_HWND, int) = nullptr;
    int(VINET_CALL* doModalCheckAuto)(H, vinet_HWND) = nullptr;
    int(VINET_CALL* exitCode)(H) = nullptr;
    const wchar_t*(VINET_CALL* checkForUpdateText)(H, int) = nullptr;
    void(VINET_CALL* setStartAfterwards)(H, vinet_InfoCheckHandle) = nullptr;
    void(VINET_CALL* setBaseFolder)(H, const wchar_t*) = nullptr;
    void(VINET_CALL* setRegistryKey)(H, int, const char*) = nullptr;
    void(VINET_CALL* setProduct)(H, const char*) = nullptr;
    void(VINET_CALL* setProductLang)(H, const char*) = nullptr;

    explicit UpdateApi(HMODULE module) {
        Take(module, "vinet_UpdateManagerCreate", create);
        Take(module, "vinet_UpdateManagerDestroy", destroy);
        Take(module, "vinet_UpdateManagerDoModalCheck", doModalCheck);
        Take(module, "vinet_UpdateManagerDoModalCheckAuto", doModalCheckAuto);
        Take(module, "vinet_UpdateManagerGetUpdateInstallerExitCode", exitCode);
        Take(module, "vinet_UpdateManagerGetCheckForUpdateText", checkForUpdateText);
        Take(module, "vinet_UpdateManagerSetStartAfterwardsInfoChannelChecker", setStartAfterwards);
        Take(module, "vinet_UpdateManagerSetBaseFolder", setBaseFolder);
        Take(module, "vinet_UpdateManagerSetRegistryKey", setRegistryKey);
        Take(module, "vinet_UpdateManagerSetProduct", setProduct);
        Take(module, "vinet_UpdateManagerSetProductLang", setProductLang);
    }
    template <typename F>
    void Take(HMODULE module, const char* name, F& slot) {
        slot = reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
        EXPECT_NE(slot, nullptr) << name;
    }
};

UpdateApi& Api() {
    static UpdateApi* api = new UpdateApi(SharedInstallation().api().module);
    return *api;
}

// The build tree's throwaway key, which the library was built with.
TestSigningKey& BuildKey() {
    static TestSigningKey* key = TestSigningKey::FromPemFile(VEL_UPDATE_PRIVATE_KEY_PEM).release();
    return *key;
}

std::string ProgramBytes(const wchar_t* name) {
    std::string bytes;
    ReadWholeFile(testing_support::ProgramFolder() + L"\\" + name, bytes);
    return bytes;
}

std::string SignText(const std::string& bytes) {
    return BuildKey().Sign(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// The lines a stand-in program recorded (UTF-16, one a line).
std::vector<std::wstring> RecordLines(const std::wstring& path) {
    std::string bytes;
    std::vector<std::wstring> lines;
    if (!ReadWholeFile(path, bytes)) return lines;
    const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find(L'\n', at);
        lines.push_back(text.substr(at, end - at));
        if (end == std::wstring::npos) break;
        at = end + 1;
    }
    return lines;
}

// One "update" element.
struct Offer {
    std::string id = "u1";
    std::string attributes;  // further attributes of "update"
    std::string installerPath = "/installer.exe";
    std::string signature;
    bool description = true;
};

std::string Answer(const std::vector<Offer>& offers, const std::string& rootAttributes = "",
                   const std::string& more = "") {
    std::string text = "<?xml version=\"1.0\"?><messagelist" + rootAttributes + ">";
    for (const Offer& offer : offers) {
        text += "<update id=\"" + offer.id + "\"" + offer.attributes + ">";
        if (offer.description) text += "<description><html><body><p>Version <b>2.0</b>&nbsp;fixes things. <a href=\"http://example.invalid/notes\">Release notes</a></p></body></html></description>";
        text += "<download url=\"" + Server().Url(offer.installerPath) + "\"/>";
        text += "<signature>" + offer.signature + "</signature></update>";
    }
    return text + more + "</messagelist>";
}

// An update manager on a fresh registry key, in the shared installation,
// with a temporary folder of its own for the downloads.
class Manager {
public:
    Manager() : api(Api()) {
        OriginalTemp(L"TMP");
        h = api.create();
        api.setRegistryKey(h, static_cast<int>(reinterpret_cast<LONG_PTR>(HKEY_CURRENT_USER)),
                           ToNarrow(key.path()).c_str());
        api.setBaseFolder(h, SharedInstallation().folder().c_str());
        api.setProduct(h, "P");
        api.setProductLang(h, "en-us");
        UseTempFolder(temp.path());
    }
    ~Manager() {
        if (h) api.destroy(h);
        // Later temporary folders (TempDir's too) go where they went before.
        ::SetEnvironmentVariableW(L"TMP", OriginalTemp(L"TMP").c_str());
        ::SetEnvironmentVariableW(L"TEMP", OriginalTemp(L"TEMP").c_str());
    }
    static const std::wstring& OriginalTemp(const wchar_t* name) {
        static const std::wstring tmp = Variable(L"TMP"), temp = Variable(L"TEMP");
        return name[1] == L'M' ? tmp : temp;
    }
    static std::wstring Variable(const wchar_t* name) {
        wchar_t value[MAX_PATH] = {};
        ::GetEnvironmentVariableW(name, value, MAX_PATH);
        return value;
    }
    // The system's folder for temporary files, for this manager's life.
    static void UseTempFolder(const std::wstring& folder) {
        ::SetEnvironmentVariableW(L"TMP", folder.c_str());
        ::SetEnvironmentVariableW(L"TEMP", folder.c_str());
    }
    DWORD Dword(const std::wstring& subKey, const wchar_t* name, DWORD fallback) const {
        DWORD value = fallback, size = sizeof value;
        const std::wstring path = subKey.empty() ? key.path() : key.path() + L"\\" + subKey;
        ::RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size);
        return value;
    }
    UpdateApi& api;
    vinet_UpdateManagerHandle h = nullptr;
    testing_support::TempRegKey key;
    TempDir temp;
};

// Drives the dialogs of a modal check from a second thread: each step waits
// for a window of this process with its title, saves its picture, checks
// it, and sends it a command.
struct Step {
    std::wstring title;
    WORD command;
    std::wstring shot;                        // picture name, or empty
    std::function<void(HWND)> check = {};     // runs on the driver thread
};

class Driver {
public:
    explicit Driver(std::vector<Step> steps) : steps_(std::move(steps)), thread_([this] { Run(); }) {}
    ~Driver() {
        stop_ = true;
        thread_.join();
    }
    // How many steps found their window.
    int done() const { return done_.load(); }

private:
    void Run() {
        for (const Step& step : steps_) {
            HWND window = nullptr;
            for (int i = 0; i < 1000 && !stop_ && !window; ++i) {
                window = FindProcessWindow(step.title);
                if (!window || !::IsWindowVisible(window)) {
                    window = nullptr;
                    ::Sleep(10);
                }
            }
            if (!window) {
                ADD_FAILURE() << "no window " << ToNarrow(step.title);
                CloseStrayWindows();
                return;
            }
            ::Sleep(300);  // let it paint
            if (!step.shot.empty()) SaveWindowShot(window, step.shot);
            if (step.check) step.check(window);
            // Counted before the click: the dialog may close and the test
            // read the count before this thread runs again.
            ++done_;
            ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(step.command, BN_CLICKED), 0);
            // Wait until it is gone before looking for the next one, which
            // may carry the same title.
            for (int i = 0; i < 1000 && ::IsWindow(window) && ::IsWindowVisible(window); ++i) ::Sleep(10);
        }
    }
    // A dialog the test did not expect would keep the check waiting for
    // ever: close every window of this process that is still shown.
    static BOOL CALLBACK CloseOne(HWND window, LPARAM) {
        DWORD process = 0;
        ::GetWindowThreadProcessId(window, &process);
        if (process == ::GetCurrentProcessId() && ::IsWindowVisible(window)) {
            wchar_t title[128] = {};
            ::GetWindowTextW(window, title, 128);
            ADD_FAILURE() << "stray window: " << ToNarrow(title);
            ::PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
        }
        return TRUE;
    }
    static void CloseStrayWindows() {
        for (int i = 0; i < 5; ++i) {
            ::EnumWindows(CloseOne, 0);
            ::Sleep(1000);
        }
    }
    std::vector<Step> steps_;
    std::atomic<bool> stop_{false};
    std::atomic<int> done_{0};
    std::thread thread_;
};

void RouteAnswer(const std::string& body) { Server().Route("/linktarget/", Script().Send(OkWithLength(body))); }

std::string LastRequestTarget() {
    const std::vector<std::string> targets = RequestTargets();
    return targets.empty() ? std::string() : targets.back();
}

// --- the check -------------------------------------------------------------

TEST(UpdateCheck, RequestAddressAndNoUpdate) {
    struct Case {
        const char* name;
        const wchar_t* installerParams;  // null: no value
        const char* expectedEnd;
    };
    const Case cases[] = {
        {"no params", nullptr, "&agent=velinet-1.50&comp=&compversion=&inparams="},
        {"escaped params", L"a b&c", "&agent=velinet-1.50&comp=&compversion=&inparams=a%20b%26c"},
    };
    for (const Case& c : cases) {
        Manager m;
        if (c.installerParams) testing_support::SetRegString(HKEY_CURRENT_USER, m.key.path(), L"InstallerParams", c.installerParams);
        Server().Route("/linktarget/", Script().Send(nettest::HttpResponse("HTTP/1.1 404 Not Found", "Content-Length: 0\r\n", "")));
        EXPECT_EQ(m.api.doModalCheck(m.h, nullptr, 0), -1) << c.name;
        const std::string target = LastRequestTarget();
        EXPECT_EQ(target.rfind("/linktarget/?target=updatecheck&product=P&", 0), 0u) << target;
        const std::string end = c.expectedEnd;
        EXPECT_TRUE(target.size() >= end.size() && target.compare(target.size() - end.size(), end.size(), end) == 0)
            << c.name << ": " << target;
    }
}

TEST(UpdateCheck, OutcomesOfTheAnswer) {
    struct Case {
        const char* name;
        Script script;
        int expected;
    };
    std::string endless = nettest::HttpResponse("HTTP/1.1 200 OK", "Content-Length: 104857600\r\n", "");
    endless += "<messagelist>" + std::string(2 * 1024 * 1024, ' ');
    const Case cases[] = {
        {"500", Script().Send(nettest::HttpResponse("HTTP/1.1 500 Oops", "Content-Length: 0\r\n", "")), -2},
        {"reset", Script().Reset(), -2},
        {"not xml", Script().Send(OkWithLength("<messagelist>")), -2},
        {"other root", Script().Send(OkWithLength("<other/>")), -2},
        {"empty list", Script().Send(OkWithLength("<messagelist/>")), 0},
        // Larger than any answer may be: a failed check, however long the body.
        {"endless body", Script().Send(endless).Stall(), -2},
    };
    for (const Case& c : cases) {
        Manager m;
        Server().Route("/linktarget/", c.script);
        EXPECT_EQ(m.api.doModalCheck(m.h, nullptr, 0), c.expected) << c.name;
    }
}

TEST(UpdateCheck, RootStateStoredAndSavedAnswerTakenAndDeleted) {
    Manager m;
    // A saved answer is taken without a request and deleted.
    const std::wstring saved = SharedInstallation().folder() + L"\\velinet_updateinfo-P---" + L"-.xml";
    ASSERT_TRUE(WriteWholeFile(saved, "<messagelist newstate=\"saved\"/>"));
    const size_t before = Server().Requests().size();
    EXPECT_EQ(m.api.doModalCheck(m.h, nullptr, 0x004), 0);
    EXPECT_EQ(Server().Requests().size(), before);
    EXPECT_FALSE(FileExists(saved));

    // The root's state is stored even when a later element fails the answer.
    RouteAnswer("<messagelist newstate=\"s2\"><update type=\"update\"/></messagelist>");
    EXPECT_EQ(m.api.doModalCheck(m.h, nullptr, 0), -2);
    std::wstring state;
    wchar_t buffer[64] = {};
    DWORD size = sizeof buffer;
    if (::RegGetValueW(HKEY_CURRENT_USER, m.key.path().c_str(), L"State", RRF_RT_REG_SZ, nullptr, buffer, &size) ==
        ERROR_SUCCESS)
        state = buffer;
    EXPECT_EQ(state, L"s2");
}

TEST(UpdateCheck, AutomaticCheckSchedule) {
    struct Case {
        const char* name;
        int64_t agoSeconds;  // -1: never checked
        int expected;
    };
    const Case cases[] = {
        {"never", -1, 0},
        {"604799 s ago", 604799, 5},
        {"604800 s ago", 604800, 0},
    };
    for (const Case& c : cases) {
        Manager m;
        const DWORD now = static_cast<DWORD>(time(nullptr));
        if (c.agoSeconds >= 0)
            testing_support::SetRegDword(HKEY_CURRENT_USER, m.key.path(), L"LastUpdateCheckTime",
                                         now - static_cast<DWORD>(c.agoSeconds));
        RouteAnswer("<messagelist/>");
        EXPECT_EQ(m.api.doModalCheckAuto(m.h, nullptr), c.expected) << c.name;
        if (c.expected != 5) {
            EXPECT_GE(m.Dword(L"", L"LastUpdateCheckTime", 0), now) << c.name;
        }
    }
}

// A busy service moves the next automatic check to the time it names, a
// normal answer to the interval with its jitter.
TEST(UpdateCheck, BusyServiceMovesTheNextAutomaticCheck) {
    struct Case {
        const char* name;
        std::string answer;
        int64_t nextFromNow;  // -1: the interval with up to a tenth more
    };
    char date[64];
    const time_t inTwoHours = time(nullptr) + 7200;
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", std::gmtime(&inTwoHours));
    const Case cases[] = {
        {"503 in seconds", nettest::HttpResponse("HTTP/1.1 503 Busy", "Retry-After: 3600\r\nContent-Length: 0\r\n", ""),
         3600},
        {"429 with a date", nettest::HttpResponse("HTTP/1.1 429 Too Many", std::string("Retry-After: ") + date +
                                                      "\r\nContent-Length: 0\r\n", ""), 7200},
        {"503 asking for a month", nettest::HttpResponse("HTTP/1.1 503 Busy", "Retry-After: 2592000\r\n\r\n", ""),
         604800},
        {"no update", OkWithLength("<messagelist/>"), -1},
        {"503 without a time", nettest::HttpResponse("HTTP/1.1 503 Busy", "Content-Length: 0\r\n", ""), -1},
    };
    for (const Case& c : cases) {
        Manager m;
        Server().Route("/linktarget/", Script().Send(c.answer));
        const int64_t before = time(nullptr);
        m.api.doModalCheckAuto(m.h, nullptr);
        const int64_t after = time(nullptr);
        const int64_t next = m.Dword(L"", L"NextUpdateCheckTime", 0);
        if (c.nextFromNow >= 0) {
            EXPECT_GE(next, before + c.nextFromNow - 2) << c.name;
            EXPECT_LE(next, after + c.nextFromNow) << c.name;
        } else {
            EXPECT_GE(next, before + 604800) << c.name;
            EXPECT_LE(next, after + 604800 + 60480) << c.name;
        }
        // Held back until then.
        EXPECT_EQ(m.api.doModalCheckAuto(m.h, nullptr), 5) << c.name;
    }
}

// A check that takes longer than ten seconds goes on in the background with
// 0x002: the modal call returns with 4 before the answer comes, the answer is saved when it
// arrives, and a later check with 0x004 takes it without a request.
TEST(UpdateCheck, SlowCheckGoesOnInTheBackgroundAndItsAnswerIsTakenLater) {
    Manager m;
    const std::wstring saved = SharedInstallation().folder() + L"\\velinet_updateinfo-P---" + L"-.xml";
    ::DeleteFileW(saved.c_str());
    Offer offer;
    offer.signature = "x";
    Server().Route("/linktarget/", Script().Pause(11000).Send(OkWithLength(Answer({offer}))));
    EXPECT_EQ(m.api.doModalCheck(m.h, nullptr, 0x002), 4);
    // The answer arrives on the worker; its completion message is handled
    // by this thread's message loop.
    EXPECT_TRUE(PumpUntil([&] { return FileExists(saved); }, 20000));
    const size_t requests = RequestTargets().size();

    Driver driver({{L"Update Available", 1017, L""}});
    EXPECT_EQ(m.api.doModalCheck(m.h, nullptr, 0x004), 0);
    EXPECT_EQ(driver.done(), 1);
    EXPECT_EQ(RequestTargets().size(), requests) << "the saved answer needs no request";
    EXPECT_FALSE(FileExists(saved));
}

// --- download and installation ---------------------------------------------

TEST(UpdateInstall, InstallerStartedDirectlyGivesItsExitCode) {
    Manager m;
    const std::string installer = ProgramBytes(L"update_test_installer.exe");
    ASSERT_GT(installer.size(), 40000u);
    // vinet0 is taken, so the update goes to vinet1.
    ASSERT_TRUE(::CreateDirectoryW((m.temp.path() + L"\\vinet0").c_str(), nullptr));
    // The installer arrives in pieces, so it is read in several reads.
    Script download;
    download.Send(nettest::HttpResponse("HTTP/1.1 200 OK", "Content-Length: " + std::to_string(installer.size()) + "\r\n", ""));
    for (size_t at = 0; at < installer.size(); at += 16000) download.Send(installer.substr(at, 16000)).Pause(20);
    Server().Route("/installer.exe", download);
    Offer offer;
    offer.signature = SignText(installer);
    offer.attributes = " installargs=\"7\"";
    RouteAnswer(Answer({offer}));
    EXPECT_EQ(m.api.doModalCheck(m.h, nullptr, 0x020 | 0x040), 1);
    EXPECT_EQ(m.api.exitCode(m.h), 7);

    const std::wstring folder = m.temp.path() + L"\\vinet1\\";
    const std::vector<std::wstring> record = RecordLines(m.temp.path() + L"\\installer_ran.txt");
    ASSERT_GE(record.size(), 5u);
    EXPECT_EQ(record[0], L"\"" + folder + L"vel_update.exe\" 7");
    EXPECT_EQ(record[2], folder) << "updateTempDir";
    EXPECT_EQ(record[3], SharedInstallation().folder()) << "appDir";
    // Once the installer has ended, its folder goes.
    EXPECT_FALSE(FileExists(folder));
    EXPECT_TRUE(FileExists(m.temp.path() + L"\\vinet0"));
}

TEST(UpdateInstall, TamperedInstallerIsRefusedAndItsFolderRemoved) {
    Manager m;
    std::string installer = ProgramBytes(L"update_test_installer.exe");
    Offer offer;
    offer.signature = SignText(installer);
    installer.back() ^= 1;
    Server().Route("/installer.exe", Script().Send(OkWithLength(installer)));
    offer.attributes = " installargs=\"7\"";
    RouteAnswer(Answer({offer}));
    Driver driver({{L"Download Invalid", IDOK, L"update_download_invalid"}});
    EXPECT_EQ(m.api.doModalCheck(m.h, nullptr, 0x020 | 0x040), -2);
    EXPECT_EQ(driver.done(), 1);
    EXPECT_FALSE(FileExists(m.temp.path() + L"\\vinet0"));
}

// The stand-in installer, signed, offered with these attributes.
void OfferTheTestInstaller(const std::string& attributes) {
    const std::string installer = ProgramBytes(L"update_test_installer.exe");
    Server().Route("/installer.exe", Script().Send(OkWithLength(installer)));
    Offer offer;
    offer.signature = SignText(installer);
    offer.attributes = attributes;
    RouteAnswer(Answer({offer}));
}

// A user name with a blank puts one into the temporary folder's path: the
// installer still receives exactly its arguments.
TEST(UpdateInstall, InstallerGetsExactlyItsArgumentsFromAFolderWithABlank) {
    Manager m;
    const std::wstring blank = m.temp.path() + L"\\user name";
    ASSERT_TRUE(::CreateDirectoryW(blank.c_str(), nullptr));
    m.UseTempFolder(blank);
    OfferTheTestInstaller(" installargs=\"7 &quot;a b&quot; /S\"");
    EXPECT_EQ(m.api.doModalCheck(m.h, nullptr, 0x020 | 0x040), 1);
    EXPECT_EQ(m.api.exitCode(m.h), 7);
    const std::vector<std::wstring> record = RecordLines(blank + L"\\installer_ran.txt");
    ASSERT_EQ(record.size(), 7u);  // line, folder, two ini values, three arguments
    EXPECT_EQ(std::vector<std::wstring>(record.begin() + 4, record.end()),
              (std::vector<std::wstring>{L"7", L"a b", L"/S"}));
    EXPECT_FALSE(FileExists(blank + L"\\vinet0"));
}

// Completions a worker did not send: a download-done message with any other
// serial than the live worker's changes nothing.
void PostStaleCompletions() {
    const HWND window = ::FindWindowA("vinet.messageWindow", nullptr);
    ASSERT_NE(window, nullptr);
    for (WPARAM serial = 0; serial < 64; ++serial) ::PostMessageA(window, WM_USER + 114, serial, 0);
    ::PostMessageA(window, WM_USER + 114, static_cast<WPARAM>(-1), 0);
    // And a mediator's done message while nothing waits for one.
    ::PostMessageA(window, WM_USER + 115, 1, 0);
    ::Sleep(300);
}

// Whatever ends a download before the start (a refusal, a failure, Cancel),
// the update's folder is gone afterwards.
TEST(UpdateInstall, FailuresAndCancelLeaveNoFolder) {
    const std::string installer = ProgramBytes(L"update_test_installer.exe");
    const std::string head =
        nettest::HttpResponse("HTTP/1.1 200 OK", "Content-Length: " + std::to_string(installer.size()) + "\r\n", "");
    struct Case {
        const char* name;
        Script script;
        std::vector<Step> steps;
        int expected;
    };
    Case cases[] = {
        {"announced 5 GB", Script().Send(nettest::HttpResponse("HTTP/1.1 200 OK", "Content-Length: 5000000000\r\n", "")).Stall(),
         {{L"Download Invalid", IDOK, L""}}, -2},
        {"connection reset in the middle", Script().Send(head + installer.substr(0, 20000)).Pause(200).Reset(),
         {{L"Download Error", IDOK, L"update_download_internal_error"}}, -2},
        {"error status", Script().Send(nettest::HttpResponse("HTTP/1.1 500 Oops", "Content-Length: 0\r\n", "")),
         {{L"Download Error", IDOK, L""}}, -2},
        {"cancel in the middle", Script().Send(head + installer.substr(0, 20000)).Stall(), {}, 0},
    };
    cases[3].steps.push_back({L"Update", IDCANCEL, L"", [](HWND) {
                                  // Once the download has begun to write.
                                  nettest::WaitUntil([] { return false; }, 500);
                                  PostStaleCompletions();
                              }});
    for (const Case& c : cases) {
        Manager m;
        Server().Route("/installer.exe", c.script);
        Offer offer;
        offer.signature = SignText(installer);
        RouteAnswer(Answer({offer}));
        Driver driver(c.steps);
        EXPECT_EQ(m.api.doModalCheck(m.h, nullptr, 0x020 | 0x040), c.expected) << c.name;
        EXPECT_EQ(driver.done(), static_cast<int>(c.steps.size())) << c.name;
        EXPECT_FALSE(FileExists(m.temp.path() + L"\\vinet0")) << c.name;
    }
}

// A signed 20 MiB installer whose download loses its connection: it is
// resumed with Range (or started again from zero where the server says the
// body cannot be continued), and only a file that is the signed installer
// as a whole is run.
TEST(UpdateInstall, InterruptedDownloadIsResumedAndOnlyTheSignedWholeRuns) {
    std::string installer = ProgramBytes(L"update_test_installer.exe");
    ASSERT_GT(installer.size(), 40000u);
    // Bytes past the program's image change nothing about how it runs.
    constexpr size_t kSize = 20 * 1024 * 1024;
    for (size_t i = installer.size(); i < kSize; ++i) installer.push_back(static_cast<char>(i * 7 + i / 4096));
    const std::string signature = SignText(installer);
    std::string tampered = installer;
    tampered[kSize - 5000] ^= 0x20;  // in the rest, after every cut

    using nettest::Head200;
    using nettest::Partial;
    using nettest::RangeOf;
    // Where the resumed request asks to begin ("bytes=N-"); -1 without Range.
    const auto rangeStart = [](const std::string& head) -> int64_t {
        const std::string range = RangeOf(head);
        if (range.rfind("bytes=", 0) != 0) return -1;
        return std::strtoll(range.c_str() + 6, nullptr, 10);
    };
    struct Case {
        const char* name;
        int percent;  // where the first answer breaks off
        bool reset;   // by a reset (else by an orderly close)
        // The answer to the request after the cut (number 1), given where it asks to begin.
        std::function<Script(int64_t from)> resumed;
        bool installed;
        size_t requests;
    };
    const auto rest = [&](const std::string& body) {
        return [&body](int64_t from) {
            return from > 0 ? Script().Send(Partial(body, static_cast<size_t>(from), "\"v1\""))
                            : Script().Send(Head200(body, "\"v1\"") + body);
        };
    };
    const Case cases[] = {
        {"cut at 30%", 30, true, rest(installer), true, 2},
        {"cut at 60%", 60, false, rest(installer), true, 2},
        {"cut at 90%", 90, true, rest(installer), true, 2},
        {"the server ignores Range", 60, false,
         [&](int64_t) { return Script().Send(Head200(installer, "\"v1\"") + installer); }, true, 2},
        {"the ETag changed: the whole body again", 60, false,
         [&](int64_t) { return Script().Send(Head200(installer, "\"v2\"") + installer); }, true, 2},
        {"the rest of another body under the same ETag", 60, false, rest(tampered), false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Manager m;
        const size_t cut = kSize / 100 * c.percent;
        Server().RouteAnswer("/resumed.exe", [&](const std::string& head, int number) {
            if (number == 0) {
                Script first;
                first.Send(Head200(installer, "\"v1\"") + installer.substr(0, cut));
                return c.reset ? first.Reset() : first.Close();
            }
            return c.resumed(rangeStart(head));
        });
        Offer offer;
        offer.installerPath = "/resumed.exe";
        offer.signature = signature;
        offer.attributes = " installargs=\"7\"";
        RouteAnswer(Answer({offer}));
        const size_t before = Server().Requests().size();
        std::vector<Step> steps;
        if (!c.installed) steps.push_back({L"Download Invalid", IDOK, L""});
        Driver driver(steps);
        EXPECT_EQ(m.api.doModalCheck(m.h, nullptr, 0x020 | 0x040), c.installed ? 1 : -2);
        EXPECT_EQ(driver.done(), static_cast<int>(steps.size()));
        EXPECT_EQ(FileExists(m.temp.path() + L"\\installer_ran.txt"), c.installed);
        if (c.installed) EXPECT_EQ(m.api.exitCode(m.h), 7);
        EXPECT_FALSE(FileExists(m.temp.path() + L"\\vinet0"));

        std::vector<std::string> downloads;
        const std::vector<std::string> requests = Server().Requests();
        for (size_t i = before; i < requests.size(); ++i)
            if (requests[i].rfind("GET /resumed.exe ", 0) == 0) downloads.push_back(requests[i]);
        ASSERT_EQ(downloads.size(), c.requests);
        EXPECT_EQ(rangeStart(downloads[0]), -1);
        // The rest is asked for, from no later than the cut (a reset may
        // lose bytes that were still on their way), for the same body.
        const int64_t from = rangeStart(downloads[1]);
        EXPECT_GT(from, 0);
        EXPECT_LE(from, static_cast<int64_t>(cut));
        if (!c.reset) EXPECT_EQ(from, static_cast<int64_t>(cut));
        EXPECT_NE(downloads[1].find("\r\nIf-Range: \"v1\"\r\n"), std::string::npos);
    }
}

// A temporary folder in which no folder can be made: the error box and -2
// at once, not a search without end.
TEST(UpdateInstall, TemporaryFolderThatCannotBeMadeFails) {
    Manager m;
    m.UseTempFolder(m.temp.path() + L"\\missing\\deeper");
    OfferTheTestInstaller("");
    const size_t requests = RequestTargets().size();
    Driver driver({{L"Download Error", IDOK, L""}});
    EXPECT_EQ(m.api.doModalCheck(m.h, nullptr, 0x020 | 0x040), -2);
    EXPECT_EQ(driver.done(), 1);
    EXPECT_EQ(RequestTargets().size(), requests + 1) << "only the check: the installer was never asked for";
}

TEST(UpdateInstall, MediatorResults) {
    const std::wstring mediator = SharedInstallation().folder() + L"\\vel_updateMediator.exe";
    ASSERT_TRUE(::CopyFileW((testing_support::ProgramFolder() + L"\\update_test_mediator.exe").c_str(),
                            mediator.c_str(), FALSE));
    const std::string installer = ProgramBytes(L"update_test_installer.exe");
    Server().Route("/installer.exe", Script().Send(OkWithLength(installer)));
    struct Case {
        const char* name;
        std::string attributes;
        int bits;
        std::vector<Step> steps;
        int expected;
        bool blockedAfterwards;
    };
    const Case cases[] = {
        {"taken over", " installargs=\"1\"", 0x020, {}, 2, false},
        {"close app", " installargs=\"1\" closeapp=\"true\"", 0x020, {}, 3, false},
        {"close app by default", " installargs=\"1\"", 0x020 | 0x010, {}, 3, false},
        {"mediator fails", " installargs=\"0\"", 0x020, {{L"Error", IDOK, L"update_mediator_error"}}, -2, false},
        {"successor", " type=\"successor\" name=\"Next\" installargs=\"1\"", 0x020,
         {{L"Successor Installation Ready", IDOK, L"update_successor_ready"}}, 2, true},
        // A failure without the token and one with a wrong token, as any
        // program on the desktop could post them, end nothing.
        {"forged done messages", " installargs=\"forged\"", 0x020, {}, 2, false},
    };
    for (const Case& c : cases) {
        Manager m;
        Offer offer;
        offer.signature = SignText(installer);
        offer.attributes = c.attributes;
        RouteAnswer(Answer({offer}));
        Driver driver(c.steps);
        EXPECT_EQ(m.api.doModalCheck(m.h, nullptr, c.bits), c.expected) << c.name;
        EXPECT_EQ(driver.done(), static_cast<int>(c.steps.size())) << c.name;
        EXPECT_EQ(m.Dword(L"blockedUpdates", L"-u1", 0), c.blockedAfterwards ? 1u : 0u) << c.name;
        // The mediator, another process, could not open the installer for
        // writing: the library held it until the mediator's done message.
        const std::vector<std::wstring> record = RecordLines(m.temp.path() + L"\\mediator_ran.txt");
        ASSERT_GE(record.size(), 2u) << c.name;
        EXPECT_EQ(record[1], std::to_wstring(ERROR_SHARING_VIOLATION)) << c.name;
        // After a failure the folder goes; after a take-over it is the
        // mediator's.
        EXPECT_EQ(FileExists(m.temp.path() + L"\\vinet0\\vel_update.exe"), c.expected != -2) << c.name;
        if (c.blockedAfterwards) {
            // The successor is not offered again.
            EXPECT_EQ(m.api.doModalCheck(m.h, nullptr, c.bits), 0) << c.name;
        }
    }
    ::DeleteFileW(mediator.c_str());
}

// --- dialogs -----------------------------------------------------------------

std::function<void(HWND)> ExpectItemText(int id, const std::wstring& text) {
    return [id, text](HWND window) {
        wchar_t buffer[256] = {};
        ::GetDlgItemTextW(window, id, buffer, 256);
        EXPECT_EQ(std::wstring(buffer), text);
    };
}

TEST(UpdateDialogs, UpdateAndSuccessorTexts) {
    struct Case {
        const char* name;
        std::string attributes;
        std::wstring title;
        std::wstring button;
        std::wstring shot;
    };
    const Case cases[] = {
        {"update", "", L"Update Available", L"Update now", L"update_info_update"},
        {"successor", " type=\"successor\"", L"Upgrade Available", L"Upgrade now", L"update_info_successor"},
    };
    for (const Case& c : cases) {
        Manager m;
        Offer offer;
        offer.attributes = c.attributes;
        offer.signature = "x";
        RouteAnswer(Answer({offer}));
        // Remind me later: nothing installed, nothing blocked.
        Driver driver({{c.title, 1017, c.shot, ExpectItemText(IDOK, c.button)}});
        EXPECT_EQ(m.api.doModalCheck(m.h, nullptr, 0), 0) << c.name;
        EXPECT_EQ(driver.done(), 1) << c.name;
        EXPECT_EQ(m.Dword(L"blockedUpdates", L"-u1", 0), 0u) << c.name;
    }
}

// An info entry of the answer is shown as a message of the update channel,
// and remembered there, before the update that follows it is offered.
TEST(UpdateDialogs, InfoEntryShownBeforeTheUpdate) {
    Manager m;
    testing_support::SetRegString(HKEY_CURRENT_USER, m.key.path(), L"InfoChannelID_0", L"-updates-");
    Offer offer;
    offer.signature = "x";
    std::string answer = Answer({offer});
    answer.insert(answer.find("<update"),
                  "<info num=\"5\" url=\"http://example.invalid/\"><description><html><body><p>Update news</p>"
                  "</body></html></description></info>");
    RouteAnswer(answer);
    Driver driver({{L"New message", IDCANCEL, L"update_info_entry"}, {L"Update Available", 1017, L""}});
    EXPECT_EQ(m.api.doModalCheck(m.h, nullptr, 0), 0);
    EXPECT_EQ(driver.done(), 2);
    EXPECT_EQ(m.Dword(L"", L"InfoChannel_-updates-_LastMsg", 0), 5u);
}

TEST(UpdateDialogs, NoRemindLaterThenEscapeBlocksAndMovesOn) {
    Manager m;
    Offer first, second;
    first.signature = second.signature = "x";
    second.id = "u2";
    RouteAnswer(Answer({first, second}));
    auto remindDisabled = [](HWND window) { EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(window, 1017))); };
    Driver driver({{L"Update Available", IDCANCEL, L"update_info_no_remind_later", remindDisabled},
                   {L"Update Available", 1013, L""}});
    EXPECT_EQ(m.api.doModalCheck(m.h, nullptr, 0x100), 0);
    EXPECT_EQ(driver.done(), 2);
    EXPECT_EQ(m.Dword(L"blockedUpdates", L"-u1", 0), 1u);
    EXPECT_EQ(m.Dword(L"blockedUpdates", L"-u2", 0), 1u);
}

TEST(UpdateDialogs, SettingsOpensTheChannelConfiguration) {
    Manager m;
    testing_support::SetRegString(HKEY_CURRENT_USER, m.key.path(), L"InfoChannelID_0", L"news");
    testing_support::SetRegString(HKEY_CURRENT_USER, m.key.path(), L"InfoChannelID_1", L"tips");
    Offer offer;
    offer.signature = "x";
    RouteAnswer(Answer({offer}));
    Driver driver({{L"Update Available", 1008, L"update_info_settings"},
                   {L"News Channel Configuration", IDOK, L"update_channel_settings"},
                   {L"Update Available", 1017, L""}});
    EXPECT_EQ(m.api.doModalCheck(m.h, nullptr, 0x080), 0);
    EXPECT_EQ(driver.done(), 3);
}

TEST(UpdateDialogs, WaitDialogCancelAndNoUpdateBox) {
    {
        Manager m;
        Server().Route("/linktarget/", Script().Stall());
        Driver driver({{L"Update", IDCANCEL, L"update_wait_dialog"}});
        EXPECT_EQ(m.api.doModalCheck(m.h, nullptr, 0), 0);
        EXPECT_EQ(driver.done(), 1);
    }
    {
        Manager m;
        Server().Route("/linktarget/",
                       Script().Send(nettest::HttpResponse("HTTP/1.1 404 Not Found", "Content-Length: 0\r\n", "")));
        Driver driver({{L"No Update Available", IDOK, L"update_no_update_box"}});
        EXPECT_EQ(m.api.doModalCheck(m.h, nullptr, 0x008), -1);
        EXPECT_EQ(driver.done(), 1);
    }
}

TEST(UpdateApiNull, NullHandleAndTexts) {
    UpdateApi& api = Api();
    api.destroy(nullptr);
    EXPECT_EQ(api.doModalCheck(nullptr, nullptr, 0), -2);
    EXPECT_EQ(api.doModalCheckAuto(nullptr, nullptr), -2);
    EXPECT_EQ(api.exitCode(nullptr), 0);
    EXPECT_EQ(api.checkForUpdateText(nullptr, 1), nullptr);
    api.setStartAfterwards(nullptr, nullptr);

    Manager m;
    const wchar_t* title = m.api.checkForUpdateText(m.h, 1);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(std::wstring(title), L"Check Online for Update");
    EXPECT_EQ(std::wstring(m.api.checkForUpdateText(m.h, 0)), L"Check online for update");
    {
        NoPackScope noPack;
        EXPECT_EQ(m.api.checkForUpdateText(m.h, 1), nullptr);
        EXPECT_EQ(m.api.doModalCheck(m.h, nullptr, 0), -2);
    }
}

}  // namespace

#ifdef VEL_ANSWER_PRIVATE_KEY_PEM
namespace {

// What a signed answer offers and what each attack changes in it; each
// row says what the check returns, which box the user sees, and whether
// the installer ran.
TEST(SignedAnswers, AttacksOnTheAnswerAndTheInstaller) {
    const auto first = TestSigningKey::FromPemFile(VEL_ANSWER_PRIVATE_KEY_PEM);
    const auto second = TestSigningKey::FromPemFile(VEL_ANSWER2_PRIVATE_KEY_PEM);
    const TestSigningKey unknown;
    const std::string installer = ProgramBytes(L"update_test_installer.exe");
    const std::vector<uint8_t> bytes(installer.begin(), installer.end());
    Server().Route("/installer.exe", Script().Send(OkWithLength(installer)));
    const std::string fresh = " expires=\"" + std::to_string(std::time(nullptr) + 86400) + "\"";
    const std::string stale = " expires=\"" + std::to_string(std::time(nullptr) - 3600) + "\"";
    auto answer = [&](const std::string& version, uint64_t size, const std::string& sha256,
                      const std::string& root, bool withSha256Signature = true) {
        Offer offer;
        offer.signature = SignText(installer);
        offer.attributes = " installargs=\"7\" version=\"" + version + "\" size=\"" + std::to_string(size) +
                           "\" sha256=\"" + sha256 + "\"";
        std::string xml = Answer({offer}, root);
        if (withSha256Signature) {
            const std::string sha256Signature = "<signature-sha256>" +
                                                BuildKey().Sign(bytes, SigningDigest::kSha256) +
                                                "</signature-sha256>";
            xml.insert(xml.find("</update>"), sha256Signature);
        }
        return xml + "\n";
    };
    const std::string good = answer("2.0", installer.size(), Sha256Hex(bytes), fresh);
    std::string argsChanged = SignAnswer(*first, good);
    argsChanged.replace(argsChanged.find("installargs=\"7\""), 15, "installargs=\"9\"");
    std::string sha256Dropped = SignAnswer(*first, good);
    const size_t open = sha256Dropped.find("<signature-sha256>");
    sha256Dropped.erase(open, sha256Dropped.find("</signature-sha256>") + 19 - open);
    std::string byteChanged = SignAnswer(*first, good);
    byteChanged[byteChanged.find("Version <b>2.0") + 11] = '3';

    const wchar_t* kInvalid = L"Error";
    const wchar_t* kCorrupt = L"Download Invalid";
    struct Case {
        const char* what;
        std::string body;
        int result;
        const wchar_t* box;  // null: none
        bool installed;
    } cases[] = {
        {"good", SignAnswer(*first, good), 1, nullptr, true},
        {"signed by the second trusted key", SignAnswer(*second, good), 1, nullptr, true},
        {"unsigned", good, -2, kInvalid, false},
        {"signed by an unknown key", SignAnswer(unknown, good), -2, kInvalid, false},
        {"one byte changed", byteChanged, -2, kInvalid, false},
        {"installargs changed after signing", argsChanged, -2, kInvalid, false},
        {"signature-sha256 removed", sha256Dropped, -2, kInvalid, false},
        {"expired", SignAnswer(*first, answer("2.0", installer.size(), Sha256Hex(bytes), stale)), -2, kInvalid,
         false},
        {"version not newer", SignAnswer(*first, answer("0", installer.size(), Sha256Hex(bytes), fresh)), 0, nullptr,
         false},
        {"size differs", SignAnswer(*first, answer("2.0", installer.size() + 1, Sha256Hex(bytes), fresh)), -2,
         kCorrupt, false},
        {"SHA-256 differs", SignAnswer(*first, answer("2.0", installer.size(), std::string(64, '0'), fresh)), -2,
         kCorrupt, false},
    };
    RequireSignedAnswersScope required;
    for (const Case& c : cases) {
        Manager m;
        RouteAnswer(c.body);
        std::vector<Step> steps;
        if (c.box) steps.push_back({c.box, IDOK, L""});
        Driver driver(steps);
        EXPECT_EQ(m.api.doModalCheck(m.h, nullptr, 0x008 | 0x020 | 0x040), c.result) << c.what;
        EXPECT_EQ(driver.done(), c.box ? 1 : 0) << c.what;
        EXPECT_EQ(FileExists(m.temp.path() + L"\\installer_ran.txt"), c.installed) << c.what;
        if (c.installed) EXPECT_EQ(m.api.exitCode(m.h), 7) << c.what;
    }
}

}  // namespace
#endif
