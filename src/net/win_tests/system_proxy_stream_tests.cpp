// A stream opened with a service object's proxy settings and no explicit
// proxy goes through the proxy set in the system's Internet Settings. This
// program changes the user's proxy settings for a moment, so CTest runs it
// alone. With VEL_TEST_PROXY (host:port) it uses that real proxy, else a
// scripted server that plays the proxy.
#include "net/http_stream.h"
#include "scripted_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using nettest::OkWithLength;
using nettest::Script;
using nettest::ScriptedServer;

const wchar_t kInternetSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Sets ProxyEnable, ProxyServer and ProxyOverride; puts the old ones back.
class SystemProxyScope {
public:
    SystemProxyScope(const std::wstring& server, const std::wstring& bypass) {
        ::RegCreateKeyExW(HKEY_CURRENT_USER, kInternetSettings, 0, nullptr, 0, KEY_READ | KEY_WRITE,
                          nullptr, key_.put(), nullptr);
        Save(L"ProxyEnable", enable_);
        Save(L"ProxyServer", server_);
        Save(L"ProxyOverride", bypass_);
        const DWORD on = 1;
        ::RegSetValueExW(key_.get(), L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
        SetText(L"ProxyServer", server);
        SetText(L"ProxyOverride", bypass);
    }
    ~SystemProxyScope() {
        Restore(L"ProxyEnable", enable_);
        Restore(L"ProxyServer", server_);
        Restore(L"ProxyOverride", bypass_);
    }

private:
    struct Saved {
        bool present = false;
        DWORD type = 0;
        std::string data;
    };
    void Save(const wchar_t* name, Saved& saved) {
        DWORD size = 0;
        if (::RegQueryValueExW(key_.get(), name, nullptr, &saved.type, nullptr, &size) != ERROR_SUCCESS) return;
        saved.data.resize(size);
        saved.present = ::RegQueryValueExW(key_.get(), name, nullptr, &saved.type,
                                           reinterpret_cast<BYTE*>(&saved.data[0]), &size) == ERROR_SUCCESS;
    }
    void Restore(const wchar_t* name, const Saved& saved) {
        if (!saved.present) {
            ::RegDeleteValueW(key_.get(), name);
        } else {
            ::RegSetValueExW(key_.get(), name, 0, saved.type, reinterpret_cast<const BYTE*>(saved.data.data()),
                             static_cast<DWORD>(saved.data.size()));
        }
    }
    void SetText(const wchar_t* name, const std::wstring& value) {
        ::RegSetValueExW(key_.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }

    unique_hkey key_;
    Saved enable_, server_, bypass_;
};

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

TEST(SystemProxyStreamTest, StreamGoesThroughTheSystemProxy) {
    nettest::StartWinsock();
    ScriptedServer server;
    server.Route("/sys", Script().Send(OkWithLength("system proxy")));
    const char* real = std::getenv("VEL_TEST_PROXY");
    const bool useReal = real && *real;
    const std::string proxy = useReal ? real : "127.0.0.1:" + std::to_string(server.Port());
    // Through a real proxy the origin must exist; a scripted proxy answers
    // for any origin name.
    const std::string url = useReal ? server.Url("/sys") : "http://vel-origin.invalid/sys";

    SystemProxyScope scope(Widen(proxy), L"<local>");
    CHTTPStream stream;
    ProxySettings settings;  // not set by the application: the system decides
    settings.timeoutMs = 10000;
    ASSERT_TRUE(stream.Open(url, settings));
    char buffer[64];
    size_t got = 0;
    for (size_t n; (n = stream.Read(buffer + got, sizeof buffer - got)) > 0;) got += n;
    EXPECT_EQ("system proxy", std::string(buffer, got));

    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(1u, requests.size());
    if (useReal) {
        EXPECT_NE(std::string::npos, requests[0].find("Via: ")) << requests[0];
    } else {
        EXPECT_EQ(0u, requests[0].find("GET " + url + " HTTP/1.1\r\n")) << requests[0];
    }
}

}  // namespace
