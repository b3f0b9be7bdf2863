/*
 * Builds the shared test pieces. A hidden popup window records each kCallbackMessage in
 * completions while the test pumps messages. The scripted loopback server and the installation are
 * each created on first use and never deleted. SharedInstallation calls Server() because its
 * service address needs the server's port. Checker binds a library handle to a fresh HKCU key, and
 * the remaining helpers build reply bodies, route them and read back request targets.
 */
#include "news_fixture.h"


#include "frame/text_convert.h"

using namespace testing_support;

namespace newstest {

CallbackWindow::CallbackWindow() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = Proc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"NewsTestCallback";
    ::RegisterClassW(&windowClass);
    window_ = ::CreateWindowExW(0, L"NewsTestCallback", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                windowClass.hInstance, nullptr);
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

CallbackWindow::~CallbackWindow() { ::DestroyWindow(window_); }

LRESULT CALLBACK CallbackWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kCallbackMessage) {
        auto* self = reinterpret_cast<CallbackWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self) self->completions.push_back({wParam, lParam});
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

nettest::ScriptedServer& Server() {
    static nettest::ScriptedServer* server = [] {
        // Winsock is started once, before the server is constructed; the static pointer keeps a
        // single server for the whole program.
        nettest::StartWinsock();
        return new nettest::ScriptedServer();
    }();
    return *server;
}

// Every channel has a name, but only alpha and news have a description.
PackEntries TestPack() {
    return {{L"vinet.infoChannels.channels.alpha.name", L"Alpha"},
            {L"vinet.infoChannels.channels.alpha.desc", L"First channel"},
            {L"vinet.infoChannels.channels.beta.name", L"Beta"},
            {L"vinet.infoChannels.channels.gamma.name", L"Gamma"},
            {L"vinet.infoChannels.channels.news.name", L"News"},
            {L"vinet.infoChannels.channels.news.desc", L"What is new"},
            {L"vinet.infoChannels.channels.tips.name", L"Tips"},
            {L"vinet.infoChannels.channels.-updates-.name", L"Updates"}};
}

Installation& SharedInstallation() {
    // The service address ends in a slash and points at the shared server's port.
    static Installation* installation =
        new Installation("http://127.0.0.1:" + std::to_string(Server().Port()) + "/", TestPack());
    return *installation;
}

NoPackScope::NoPackScope() { SharedInstallation().RemovePack(); }
// Destruction restores TestPack, not whatever pack was there before the scope.
NoPackScope::~NoPackScope() { SharedInstallation().SetPack(TestPack()); }

Checker::Checker(Installation& installation) : api(installation.api()) {
    h = api.create();
    // The HKEY_CURRENT_USER handle passes through the API as an int, and the key path is narrowed
    // to the API's char strings.
    api.setRegistryKey(h, static_cast<int>(reinterpret_cast<LONG_PTR>(HKEY_CURRENT_USER)), ToNarrow(key.path()).c_str());
    api.setBaseFolder(h, installation.folder().c_str());
    api.setProduct(h, "P");
    api.setProductLang(h, "en-us");
}

Checker::~Checker() {
    if (h) api.destroy(h);
}

void Checker::SetDword(const wchar_t* name, DWORD value) { SetRegDword(HKEY_CURRENT_USER, key.path(), name, value); }

void Checker::SetString(const wchar_t* name, const std::wstring& value) {
    SetRegString(HKEY_CURRENT_USER, key.path(), name, value);
}

// Returns false when the value is missing or is not a DWORD.
bool Checker::GetDword(const wchar_t* name, DWORD& value) const {
    DWORD size = sizeof value;
    return ::RegGetValueW(HKEY_CURRENT_USER, key.path().c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size) ==
           ERROR_SUCCESS;
}

std::wstring Checker::GetString(const wchar_t* name) const {
    wchar_t buffer[512] = {};
    // size is in bytes, not characters. Values longer than 512 characters fail like missing ones
    // and yield the "<missing>" marker the tests compare against.
    DWORD size = sizeof buffer;
    if (::RegGetValueW(HKEY_CURRENT_USER, key.path().c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
        ERROR_SUCCESS)
        return L"<missing>";
    return buffer;
}

std::string MessageReply(int number, const std::string& url, const std::string& listAttributes,
                         const std::string& html) {
    // listAttributes is inserted right after "<messagelist", so it must start with a space. For
    // example, MessageReply(7) gives num="7" with the default url and a Hello paragraph.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<messagelist" + listAttributes + "><info num=\"" +
           std::to_string(number) + "\" url=\"" + url + "\"><description><html><body>" + html +
           "</body></html></description></info></messagelist>";
}

void RouteNews(const std::string& body, const std::string& channel) {
    nettest::Script script;
    script.Send(nettest::OkWithLength(body));
    // Without a channel, the route is keyed on the /linktarget/ path; with one, on the text
    // "&channel=<name>&" of a request.
    Server().Route(channel.empty() ? "/linktarget/" : "~&channel=" + channel + "&", script);
}

std::vector<std::string> RequestTargets() {
    std::vector<std::string> targets;
    for (const std::string& head : Server().Requests()) {
        // A head such as "GET /linktarget/?x HTTP/1.1" yields the text between its first two
        // spaces, "/linktarget/?x".
        const size_t first = head.find(' ');
        const size_t second = head.find(' ', first + 1);
        targets.push_back(head.substr(first + 1, second - first - 1));
    }
    return targets;
}

}  // namespace newstest
