// A news check and its message window against an https service (the
// loopback TLS servers of src/net/win_tests/tls_test.sh), in an installation
// whose vel_rira.ini names that service and pins its test CA: the reply and
// the message's image both come over TLS. Skipped without those servers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "frame/text_convert.h"
#include "net/http_stream.h"
#include "net/tls_trust.h"
#include "news_fixture.h"

using namespace newstest;
using testing_support::ReadWholeFile;
using testing_support::WriteWholeFile;

namespace {

std::wstring ServerFolder() {
    const char* folder = std::getenv("VEL_TEST_TLS");
    return folder ? ToWide(folder) : std::wstring();
}

int GoodPort() {
    std::string ports;
    ReadWholeFile(ServerFolder() + L"\\ports.txt", ports);
    const size_t at = ports.find("\ngood=");
    const size_t start = ports.rfind("good=", 0) == 0 ? 5 : (at == std::string::npos ? std::string::npos : at + 6);
    return start == std::string::npos ? 0 : std::atoi(ports.c_str() + start);
}

// The request lines the servers have seen.
std::string ServerRequests(int port) {
    CHTTPStream stream;
    stream.SetTlsTrust(PinnedTlsTrustFromFile(ServerFolder(), "ca.pem"));
    if (!stream.Open("https://localhost:" + std::to_string(port) + "/_requests", "", 0, true, 10000)) return "";
    std::string text;
    char buffer[4096];
    for (size_t n; (n = stream.Read(buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
}

TEST(NewsOverTls, CheckAndMessageImageWithThePinnedServiceCertificate) {
    if (ServerFolder().empty()) GTEST_SKIP() << "VEL_TEST_TLS is not set: run through tls_test.sh";
    const int port = GoodPort();
    ASSERT_NE(port, 0);
    Installation installation("https://localhost:" + std::to_string(port), TestPack());
    ASSERT_TRUE(installation.ok()) << installation.error();
    std::string ca;
    ASSERT_TRUE(ReadWholeFile(ServerFolder() + L"\\ca.pem", ca));
    ASSERT_TRUE(WriteWholeFile(installation.folder() + L"\\service.pem", ca));

    struct Case {
        const char* name;
        const char* iniLines;
        WPARAM wParam;
    };
    const Case cases[] = {
        {"the test CA unknown to the system", "", 0},
        {"pinned", "TrustedCertificates=service.pem\r\n", 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        installation.WriteIni(k.iniLines);
        Checker c(installation);
        CallbackWindow callback;
        c.api.setChannelID(c.h, "news");
        c.api.setCallbackWindow(c.h, callback.handle(), kCallbackMessage);
        ASSERT_EQ(c.api.start(c.h), 1);
        ASSERT_TRUE(PumpUntil([&] { return !callback.completions.empty(); }, 20000));
        EXPECT_EQ(callback.completions.front().wParam, k.wParam) << ServerRequests(port);
        if (k.wParam != 1) continue;

        // The message shows an image from the same https service.
        ASSERT_EQ(c.api.showInfo(c.h), 1);
        HWND window = FindProcessWindow(L"New message");
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(PumpUntil([&] { return ServerRequests(port).find("good GET /pic.gif") != std::string::npos; },
                              10000))
            << ServerRequests(port);
        ::PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
        EXPECT_TRUE(PumpUntil([&] { return !::IsWindow(window); }, 5000));
    }
}

}  // namespace
