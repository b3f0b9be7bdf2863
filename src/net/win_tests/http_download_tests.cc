// The download object through its exports, loaded from vel_rira.dll the way
// a host application loads it, against the scripted loopback server.
#include "download_api.h"
#include "scripted_server.h"

#include "frame/win_handle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nettest::DownloadApi;
using nettest::Head200;
using nettest::HttpResponse;
using nettest::OkChunked;
using nettest::OkWithLength;
using nettest::Partial;
using nettest::PartialHead;
using nettest::RangeOf;
using nettest::Redirect;
using nettest::Script;
using nettest::ScriptedServer;

constexpr UINT kEndMessage = WM_APP + 7;

// Builds a body whose every byte is a function of its own index, so a byte that is dropped,
// duplicated or written at the wrong offset changes the file and fails the byte-for-byte
// comparison. The same function makes both the served body and the expected one.
std::string Pattern(size_t size) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return text;
}

// Reads the whole file in binary mode. A file that cannot be opened yields an empty iterator
// range, so the result is an empty string rather than an error.
std::string FileBytes(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The two parameters of one end message. The tests expect wParam to be 1 for success and 0 for
// failure, and lParam to be the handle that ended.
struct EndMessage {
    WPARAM wParam;
    LPARAM lParam;
};

// One DownloadApi is shared by the whole suite. Each test gets its own message-only window, its
// own destination file and its own handle, so results cannot leak from one test into the next.
class DownloadTest : public ::testing::Test {
protected:
    // A load failure is not reported here. It is stored, so that every test's SetUp fails with the
    // same reason. init is called only once the load has succeeded.
    static void SetUpTestSuite() {
        api_ = new DownloadApi();
        std::string error;
        loaded_ = api_->Load(error);
        loadError_ = error;
        if (loaded_) api_->init();
    }
    static void TearDownTestSuite() {
        delete api_;
        api_ = nullptr;
    }

    void SetUp() override {
        // ASSERT in SetUp ends the test before the body runs, so no test touches api_ when the
        // library did not load.
        ASSERT_TRUE(loaded_) << loadError_;
        // HWND_MESSAGE makes a message-only window: it is never shown, but posted messages can
        // still reach it.
        window_ = ::CreateWindowExW(0, L"STATIC", L"download test", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                    nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, window_);
        wchar_t temp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, temp);
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The file name carries the test name, for example vel_dl_BeforeAnyStart.bin, so each test
        // writes to a file of its own.
        const std::string name = std::string("vel_dl_") + info->name() + ".bin";
        // Each char of the name is widened one by one, which keeps gtest's identifier-style names
        // unchanged.
        file_ = std::wstring(temp) + std::wstring(name.begin(), name.end());
        ::DeleteFileW(file_.c_str());
        // The handle must exist before the callback window and destination are set on it. All
        // later calls in the test use this handle.
        handle_ = api_->create();
        ASSERT_NE(nullptr, handle_);
        api_->setCallbackWindow(handle_, window_, kEndMessage);
        api_->setDestFile(handle_, file_.c_str());
    }

    void TearDown() override {
        // handle_ can be null here when a test has already destroyed the handle itself, as
        // DestroyWhileRunning does.
        if (handle_) api_->destroy(handle_);
        if (window_) ::DestroyWindow(window_);
        ::DeleteFileW(file_.c_str());
    }

    // Pumps the test thread's messages until an end message arrives; the
    // progress values seen meanwhile are recorded.
    bool WaitForEnd(EndMessage& end, DWORD ms = 20000) {
        // GetTickCount64 does not wrap, so the deadline comparison stays correct however long the
        // machine has been running.
        const ULONGLONG give_up = ::GetTickCount64() + ms;
        while (::GetTickCount64() < give_up) {
            // Progress is sampled once per pass, before messages are pumped. A value is recorded
            // only when it differs from the last one, so progressSeen_ holds the sequence of
            // changes, not every sample.
            const int progress = api_->getProgress(handle_);
            if (progressSeen_.empty() || progressSeen_.back() != progress) progressSeen_.push_back(progress);
            MSG message;
            // A null window filter takes every message on the thread. Messages other than the end
            // message are dispatched so that they do not pile up.
            while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                // Returns on the first end message only. A later end message stays queued for the
                // next call, and StartTwiceInARow reads its two end messages in turn this way.
                if (message.message == kEndMessage) {
                    end = {message.wParam, message.lParam};
                    return true;
                }
                ::DispatchMessageW(&message);
            }
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
        // On timeout the function returns false and leaves end as the caller passed it.
        return false;
    }

    // Messages already queued, without waiting.
    int QueuedEndMessages() {
        int count = 0;
        MSG message;
        while (::PeekMessageW(&message, window_, kEndMessage, kEndMessage, PM_REMOVE)) ++count;
        return count;
    }

    // The common path for one download: the transfer must start, an end message must arrive,
    // lParam must name this handle, and the handle must then report that it has finished.
    void Download(const std::string& url, EndMessage& end) {
        api_->setURL(handle_, url.c_str());
        ASSERT_EQ(1, api_->start(handle_));
        ASSERT_TRUE(WaitForEnd(end));
        EXPECT_EQ(reinterpret_cast<LPARAM>(handle_), end.lParam);
        EXPECT_EQ(1, api_->hasFinished(handle_));
    }

    // The library wrapper, shared by all tests in the suite. It is created in SetUpTestSuite and
    // deleted in TearDownTestSuite.
    static DownloadApi* api_;
    static bool loaded_;
    static std::string loadError_;
    HWND window_ = nullptr;
    std::wstring file_;
    vinet_HTTPDownloadHandle handle_ = nullptr;
    // Belongs to one fixture instance, so each test starts empty. A test that downloads twice
    // clears it between the two downloads.
    std::vector<int> progressSeen_;
};

DownloadApi* DownloadTest::api_ = nullptr;
bool DownloadTest::loaded_ = false;
std::string DownloadTest::loadError_;

TEST_F(DownloadTest, BeforeAnyStart) {
    // A handle that never started reports finished, result 0 and progress -1. abort still returns
    // 1 even though there is nothing to stop.
    EXPECT_EQ(1, api_->hasFinished(handle_));
    EXPECT_EQ(0, api_->getResult(handle_));
    EXPECT_EQ(-1, api_->getProgress(handle_));
    EXPECT_EQ(1, api_->abort(handle_));
    api_->destroy(nullptr);  // ignored
}

// Each refusal must happen inside start itself, before any connection is made. The check that the
// server saw zero connections at the end covers all three refusals.
TEST_F(DownloadTest, StartRefusals) {
    ScriptedServer server;
    // No URL.
    EXPECT_EQ(0, api_->start(handle_));
    // No destination.
    api_->setURL(handle_, server.Url("/x").c_str());
    api_->setDestFile(handle_, L"");
    EXPECT_EQ(0, api_->start(handle_));
    // A destination that cannot be created.
    api_->setDestFile(handle_, L"C:\\vel-no-such-folder\\sub\\file.bin");
    EXPECT_EQ(0, api_->start(handle_));
    EXPECT_EQ(1, api_->hasFinished(handle_));
    // Abort joins any worker there is, so a stray end message would be queued by now.
    EXPECT_EQ(1, api_->abort(handle_));
    EXPECT_EQ(0, QueuedEndMessages());
    EXPECT_EQ(0, server.Connections());
}

TEST_F(DownloadTest, BodiesArriveByteExact) {
    // 307217 bytes is 30 chunks of 10000 bytes plus 7217, so the chunked route ends with a short
    // chunk.
    const std::string body = Pattern(300 * 1024 + 17);
    ScriptedServer server;
    server.Route("/length", Script().Send(OkWithLength(body)));
    server.Route("/chunked", Script().Send(OkChunked(body, 10000)));
    // With neither a length nor chunking, the body ends only when the server closes the
    // connection.
    server.Route("/close", Script().Send(HttpResponse("HTTP/1.1 200 OK", "", body)).Close());
    // Follows the redirect to /length, so the expected file is the same full body.
    server.Route("/moved", Script().Send(Redirect(302, server.Url("/length"))));
    // An empty body still counts as a success: the file is left with 0 bytes and progress reaches
    // 10000.
    server.Route("/empty", Script().Send(OkWithLength("")));
    struct Case {
        const char* path;
        size_t size;
    };
    const Case cases[] = {{"/length", body.size()}, {"/chunked", body.size()}, {"/close", body.size()},
                          {"/moved", body.size()},  {"/empty", 0}};
    // One handle is reused for all five downloads. Each download must replace the file written by
    // the one before it.
    for (const Case& c : cases) {
        EndMessage end{};
        Download(server.Url(c.path), end);
        EXPECT_EQ(1u, end.wParam) << c.path;
        EXPECT_EQ(1, api_->getResult(handle_)) << c.path;
        // 10000 is the top of the progress scale and is reported once the download is complete.
        EXPECT_EQ(10000, api_->getProgress(handle_)) << c.path;
        const std::string got = FileBytes(file_);
        EXPECT_EQ(c.size, got.size()) << c.path;
        EXPECT_TRUE(got == body.substr(0, c.size)) << c.path;
    }
}

TEST_F(DownloadTest, ProgressWithAndWithoutALength) {
    const std::string body = Pattern(256 * 1024);
    const std::string half = body.substr(0, 128 * 1024);
    ScriptedServer server;
    // 262144 is 256 * 1024, the full body size. Only half is sent before a 400 ms pause, which is
    // long enough for the 5 ms sampling to record a value strictly between 0 and 10000.
    server.Route("/known", Script()
                               .Send(HttpResponse("HTTP/1.1 200 OK", "Content-Length: 262144\r\n", half))
                               .Pause(400)
                               .Send(body.substr(half.size())));
    // With no length the size is unknown, so progress is expected to stay at -1 until the end and
    // then jump straight to 10000.
    server.Route("/unknown", Script().Send(HttpResponse("HTTP/1.1 200 OK", "", half)).Pause(400)
                                 .Send(body.substr(half.size())).Close());

    EndMessage end{};
    Download(server.Url("/known"), end);
    EXPECT_EQ(1u, end.wParam);
    // Rises from the first piece to 10000 and never goes back.
    ASSERT_FALSE(progressSeen_.empty());
    EXPECT_EQ(10000, progressSeen_.back());
    bool sawMiddle = false;
    for (size_t i = 0; i < progressSeen_.size(); ++i) {
        // Steps that start from -1 are left out, so monotonicity is checked only between known
        // progress values.
        if (i > 0 && progressSeen_[i - 1] != -1) {
            EXPECT_LE(progressSeen_[i - 1], progressSeen_[i]);
        }
        if (progressSeen_[i] > 0 && progressSeen_[i] < 10000) sawMiddle = true;
    }
    EXPECT_TRUE(sawMiddle) << "no value between 0 and 10000 while the body paused half way";

    progressSeen_.clear();
    Download(server.Url("/unknown"), end);
    EXPECT_EQ(1u, end.wParam);
    for (int value : progressSeen_) EXPECT_TRUE(value == -1 || value == 10000) << value;
    EXPECT_EQ(-1, progressSeen_.front());
    EXPECT_EQ(10000, progressSeen_.back());
    EXPECT_TRUE(FileBytes(file_) == body);
}

TEST_F(DownloadTest, FailuresEndWithWParamZero) {
    ScriptedServer server;
    // Announces 100 bytes, sends 9 bytes, then closes. The length check must turn this into a
    // failure.
    server.Route("/short", Script().Send(HttpResponse("HTTP/1.1 200 OK", "Content-Length: 100\r\n", "only this")).Close());
    // The ftp scheme and the malformed URL are still accepted by start, because Download asserts a
    // return of 1. Their failure must then arrive as an end message with wParam 0.
    const std::string urls[] = {server.Url("/missing"), server.Url("/short"), "ftp://127.0.0.1/x",
                                "not a url"};
    for (const std::string& url : urls) {
        EndMessage end{};
        Download(url, end);
        EXPECT_EQ(0u, end.wParam) << url;
        EXPECT_EQ(0, api_->getResult(handle_)) << url;
    }
    // The part that came stays on disk.
    EndMessage end{};
    // Repeats /short to check that a failed download leaves on disk the bytes that did arrive.
    Download(server.Url("/short"), end);
    EXPECT_EQ("only this", FileBytes(file_));
}

// --- Resumed downloads -------------------------------------------------------

TEST_F(DownloadTest, ResumesWhereTheConnectionWasCut) {
    const std::string body = Pattern(1 << 20);
    for (const int percent : {30, 60, 90}) {
        SCOPED_TRACE(std::to_string(percent) + "%");
        // For a 1 MiB body, 30% gives 1048576 * 30 / 100 = 314572 after integer division.
        const size_t cut = body.size() * percent / 100;
        ScriptedServer server;
        server.RouteAnswer("/file", [&](const std::string& head, int number) {
            // The first request gets the full head with ETag "v1" and the first cut bytes, and
            // then an abortive reset instead of a normal close.
            if (number == 0) return Script().Send(Head200(body, "\"v1\"") + body.substr(0, cut)).Reset();
            // Skips the 6 characters of "bytes=" and parses the start offset, so "bytes=314572-"
            // gives 314572. The answer then resumes from exactly that point.
            const size_t from = std::strtoul(RangeOf(head).c_str() + 6, nullptr, 10);
            return Script().Send(Partial(body, from, "\"v1\""));
        });
        EndMessage end{};
        Download(server.Url("/file"), end);
        EXPECT_EQ(1u, end.wParam);
        EXPECT_TRUE(FileBytes(file_) == body);
        const std::vector<std::string> requests = server.Requests();
        // Exactly two requests: the one that was cut and a single resume.
        ASSERT_EQ(2u, requests.size());
        EXPECT_EQ("", RangeOf(requests[0]));
        EXPECT_EQ("bytes=" + std::to_string(cut) + "-", RangeOf(requests[1]));
        // The resume must send the validator from the first answer, so that a changed file comes
        // back whole instead of as a mismatched part.
        EXPECT_NE(std::string::npos, requests[1].find("\r\nIf-Range: \"v1\"\r\n"));
        EXPECT_EQ(10000, api_->getProgress(handle_));
    }
}

TEST_F(DownloadTest, BodyThatStartsAgain) {
    const std::string body = Pattern(300000);
    // Dropping the first byte of a 300001-byte pattern gives 300000 bytes that differ from body at
    // every position. Only the content can tell the two bodies apart, not the size.
    const std::string other = Pattern(300001).substr(1);  // another body of the same size
    const size_t cut = 100000;
    struct Case {
        const char* name;
        // What the range request gets, then (for a restart) the request from zero.
        std::function<Script(const std::string&, int)> answer;
        std::string expected;
        size_t requests;
    };
    const Case cases[] = {
        {"the server ignores Range", [&](const std::string&, int n) {
             // A 200 answer to a range request means the file must be written again from the
             // start, not appended to, or the first 100000 bytes would appear twice.
             return n == 0 ? Script().Send(Head200(body, "\"v1\"") + body.substr(0, cut)).Close()
                           : Script().Send(Head200(body, "\"v1\"") + body);
         }, body, 2},
        {"the ETag changed: If-Range gets the whole new body", [&](const std::string&, int n) {
             return n == 0 ? Script().Send(Head200(body, "\"v1\"") + body.substr(0, cut)).Close()
                           : Script().Send(Head200(other, "\"v2\"") + other);
         }, other, 2},
        {"a part of another body: once more from zero", [&](const std::string&, int n) {
             if (n == 0) return Script().Send(Head200(body, "\"v1\"") + body.substr(0, cut)).Close();
             // A 206 answer carrying a different ETag cannot be joined onto the "v1" bytes already
             // on disk, so a third request without a Range is expected.
             if (n == 1) return Script().Send(Partial(other, cut, "\"v2\""));
             return Script().Send(Head200(other, "\"v2\"") + other);
         }, other, 3},
        {"416: once more from zero", [&](const std::string&, int n) {
             if (n == 0) return Script().Send(Head200(body, "\"v1\"") + body.substr(0, cut)).Close();
             // A 416 answer also restarts the download from zero, with a third, plain request.
             if (n == 1) return Script().Send(HttpResponse("HTTP/1.1 416 Range Not Satisfiable",
                                                           "Content-Range: bytes */5\r\nContent-Length: 0\r\n", ""));
             return Script().Send(Head200(other, "\"v2\"") + other);
         }, other, 3},
        {"no validator: from zero", [&](const std::string&, int n) {
             // An empty ETag leaves no validator, so the second request must ask for the whole
             // body instead of a range.
             return n == 0 ? Script().Send(Head200(body, "") + body.substr(0, cut)).Close()
                           : Script().Send(Head200(body, "") + body);
         }, body, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        server.RouteAnswer("/file", c.answer);
        EndMessage end{};
        Download(server.Url("/file"), end);
        EXPECT_EQ(1u, end.wParam);
        EXPECT_TRUE(FileBytes(file_) == c.expected) << FileBytes(file_).size();
        const std::vector<std::string> requests = server.Requests();
        EXPECT_EQ(c.requests, requests.size());
        // Only the request after a cut with a validator asks for a range.
        if (requests.size() >= 2 && std::string(c.name).find("no validator") == std::string::npos) {
            EXPECT_EQ("bytes=" + std::to_string(cut) + "-", RangeOf(requests[1]));
        }
        if (requests.size() == 3) {
            // Wherever a third request is made, it starts from zero and so carries no Range.
            EXPECT_EQ("", RangeOf(requests[2]));
        }
    }
}

TEST_F(DownloadTest, GivesUpAfterThreeResumes) {
    // Every answer brings 1000 bytes more and breaks off.
    const std::string body = Pattern(100000);
    ScriptedServer server;
    server.RouteAnswer("/file", [&](const std::string& head, int n) {
        // The first answer and every range answer each carry 1000 bytes and then close, so 100000
        // bytes are never reached.
        if (n == 0) return Script().Send(Head200(body, "\"v1\"") + body.substr(0, 1000)).Close();
        const size_t from = std::strtoul(RangeOf(head).c_str() + 6, nullptr, 10);
        // PartialHead gives the 206 head for the given offset, followed by only the next 1000
        // bytes. Each resume therefore ends one connection later at from + 1000.
        return Script().Send(PartialHead(body, from, "\"v1\"") + body.substr(from, 1000)).Close();
    });
    EndMessage end{};
    Download(server.Url("/file"), end);
    EXPECT_EQ(0u, end.wParam);
    // Four requests mean 4 * 1000 = 4000 bytes on disk. The download gives up after the third
    // resume instead of asking a fifth time.
    EXPECT_EQ(4u, server.Requests().size());  // the first and three resumes
    EXPECT_TRUE(FileBytes(file_) == body.substr(0, 4000));  // what came stays
}

TEST_F(DownloadTest, AbortOfAStalledServerIsPrompt) {
    ScriptedServer server;
    unique_event answered(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // The server sends 3 of the announced 1000 bytes, sets the event and then holds the connection
    // open without sending more.
    server.Route("/stall", Script()
                               .Send(HttpResponse("HTTP/1.1 200 OK", "Content-Length: 1000\r\n", "abc"))
                               .Mark(answered.get())
                               .Stall());
    api_->setURL(handle_, server.Url("/stall").c_str());
    ASSERT_EQ(1, api_->start(handle_));
    // Under way: the server has sent the head and the first bytes, and stalls.
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(answered.get(), 10000));
    // While the transfer is under way, the result is -1 and the handle has not finished.
    EXPECT_EQ(-1, api_->getResult(handle_));
    EXPECT_EQ(0, api_->hasFinished(handle_));
    const ULONGLONG began = ::GetTickCount64();
    EXPECT_EQ(1, api_->abort(handle_));
    // abort must return within 2 seconds even though the stalled connection never delivers more
    // data.
    EXPECT_LT(::GetTickCount64() - began, 2000u);
    EXPECT_EQ(0, api_->getResult(handle_));
    EndMessage end{};
    // An aborted transfer still posts its end message, with wParam 0.
    ASSERT_TRUE(WaitForEnd(end, 1000));
    EXPECT_EQ(0u, end.wParam);

    // Abort after the end changes nothing.
    EXPECT_EQ(1, api_->abort(handle_));
    EXPECT_EQ(0, api_->getResult(handle_));
    // A second abort posts nothing more, so no end message is waiting in the queue.
    EXPECT_EQ(0, QueuedEndMessages());
}

TEST_F(DownloadTest, StartTwiceInARow) {
    ScriptedServer server;
    server.Route("/stall", Script().Stall());
    server.Route("/ok", Script().Send(OkWithLength("second")));
    api_->setURL(handle_, server.Url("/stall").c_str());
    ASSERT_EQ(1, api_->start(handle_));
    // The test waits until the first request has reached the server, so the second start really
    // interrupts a transfer that is under way.
    ASSERT_TRUE(nettest::WaitUntil([&] { return server.Requests().size() == 1; }));
    api_->setURL(handle_, server.Url("/ok").c_str());
    ASSERT_EQ(1, api_->start(handle_));  // aborts the first
    EndMessage first{}, second{};
    // Both transfers post an end message: first the aborted one with 0, then the new one with 1.
    ASSERT_TRUE(WaitForEnd(first));
    EXPECT_EQ(0u, first.wParam);
    ASSERT_TRUE(WaitForEnd(second));
    EXPECT_EQ(1u, second.wParam);
    EXPECT_EQ(1, api_->getResult(handle_));
    EXPECT_EQ("second", FileBytes(file_));
    EXPECT_EQ(1, api_->abort(handle_));  // joins the worker: nothing more can come
    EXPECT_EQ(0, QueuedEndMessages());
}

TEST_F(DownloadTest, DestroyWhileRunning) {
    ScriptedServer server;
    // The "*" route answers any path, and every connection on it stalls.
    server.Route("*", Script().Stall());
    api_->setURL(handle_, server.Url("/").c_str());
    ASSERT_EQ(1, api_->start(handle_));
    ASSERT_TRUE(nettest::WaitUntil([&] { return server.Connections() == 1; }));
    const ULONGLONG began = ::GetTickCount64();
    api_->destroy(handle_);
    // TearDown would otherwise destroy the handle a second time.
    handle_ = nullptr;
    EXPECT_LT(::GetTickCount64() - began, 2000u);
}

TEST_F(DownloadTest, ThroughAnExplicitProxy) {
    ScriptedServer proxy;  // answers the absolute-form request itself
    proxy.Route("/file", Script().Send(OkChunked("via proxy", 4)));
    // A .invalid host never resolves, so the request can only succeed through the proxy.
    const std::string url = "http://vel-origin.invalid/file";
    for (int preResolve : {0, 1}) {
        // The loop runs once without pre-resolving and once with it. With pre-resolving, the
        // origin lookup fails and the download must still go on through the proxy.
        api_->setProxy(handle_, "127.0.0.1", proxy.Port(), preResolve);
        EndMessage end{};
        Download(url, end);
        EXPECT_EQ(1u, end.wParam);
        EXPECT_EQ("via proxy", FileBytes(file_));
    }
    ASSERT_EQ(2u, proxy.Requests().size());
    // The request line through a proxy carries the absolute URL, not just the path.
    EXPECT_EQ(0u, proxy.Requests()[0].find("GET " + url + " HTTP/1.1\r\n"));
}

// Run by tinyproxy_test.sh with a real proxy in VEL_TEST_PROXY (host:port);
// skipped otherwise.
TEST_F(DownloadTest, ThroughARealProxy) {
    const char* proxy = std::getenv("VEL_TEST_PROXY");
    if (!proxy || !*proxy) GTEST_SKIP() << "VEL_TEST_PROXY not set";
    const std::string address = proxy;
    // rfind takes the last colon, so the text before it is the host and the text after it is the
    // port.
    const size_t colon = address.rfind(':');
    ASSERT_NE(std::string::npos, colon);
    const std::string body = Pattern(200 * 1024);
    ScriptedServer server;
    server.Route("/length", Script().Send(OkWithLength(body)));
    server.Route("/chunked", Script().Send(OkChunked(body, 4096)));
    server.Route("/moved", Script().Send(Redirect(301, server.Url("/length"))));
    server.Route("/missing-here", Script().Send(HttpResponse("HTTP/1.1 404 Not Found", "Content-Length: 0\r\n", "")));
    api_->setProxy(handle_, address.substr(0, colon).c_str(), std::atoi(address.c_str() + colon + 1), 1);
    for (const char* path : {"/length", "/chunked", "/moved"}) {
        EndMessage end{};
        Download(server.Url(path), end);
        EXPECT_EQ(1u, end.wParam) << path;
        EXPECT_TRUE(FileBytes(file_) == body) << path;
    }
    EndMessage end{};
    Download(server.Url("/missing-here"), end);
    EXPECT_EQ(0u, end.wParam);
    EXPECT_EQ(0, api_->getResult(handle_));
    // The three bodies, the redirect target and the 404 make five requests. The server sees them
    // only if the proxy forwarded them.
    EXPECT_GE(server.Requests().size(), 5u);  // the proxy really forwarded them
}

}  // namespace
