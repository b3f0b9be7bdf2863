#include "frame/system_proxy.h"

#include "frame/auto_proxy.h"
#include "frame/registry.h"
#include "frame/text_convert.h"
#include "frame/text_rules.h"
#include "frame/win_handle.h"

namespace {

const wchar_t kInternetSettingsKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
// How long settings read once serve without a new look, should a change
// notification never come (a key that could not be watched).
constexpr uint64_t kSettingsMaxAgeMs = 15000;

// The raw per-connection settings of the default connection.
struct RawProxySettings {
    bool proxyOn = false;
    std::string server;
    std::string bypass;
    AutoProxyConfig autoProxy;

    bool operator==(const RawProxySettings& o) const {
        return proxyOn == o.proxyOn && server == o.server && bypass == o.bypass &&
               autoProxy.scriptUrl == o.autoProxy.scriptUrl && autoProxy.autoDetect == o.autoProxy.autoDetect;
    }
};

bool ReadSystemProxySettings(RawProxySettings& raw) {
    INTERNET_PER_CONN_OPTIONA options[4] = {};
    options[0].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
    options[1].dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
    options[2].dwOption = INTERNET_PER_CONN_FLAGS;
    options[3].dwOption = INTERNET_PER_CONN_AUTOCONFIG_URL;
    INTERNET_PER_CONN_OPTION_LISTA list{};
    list.dwSize = sizeof list;
    list.pszConnection = nullptr;  // the default connection
    list.dwOptionCount = 4;
    list.pOptions = options;
    DWORD size = sizeof list;
    if (!::InternetQueryOptionA(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, &size)) return false;

    // The texts are the caller's to free.
    unique_hglobal server(reinterpret_cast<HGLOBAL>(options[0].Value.pszValue));
    unique_hglobal bypass(reinterpret_cast<HGLOBAL>(options[1].Value.pszValue));
    unique_hglobal scriptText(reinterpret_cast<HGLOBAL>(options[3].Value.pszValue));
    raw = RawProxySettings();
    const DWORD flags = options[2].Value.dwValue;
    raw.proxyOn = (flags & PROXY_TYPE_PROXY) != 0;
    if (options[0].Value.pszValue) raw.server = options[0].Value.pszValue;
    if (options[1].Value.pszValue) raw.bypass = options[1].Value.pszValue;
    raw.autoProxy.autoDetect = (flags & PROXY_TYPE_AUTO_DETECT) != 0;
    const char* script = options[3].Value.pszValue;
    if (script && *script) {
        // Windows keeps the address when the user turns the script off.
        if (flags & PROXY_TYPE_AUTO_PROXY_URL) raw.autoProxy.scriptUrl = script;
    } else {
        // Wine's WinINet reports no script address at all; the user's
        // Internet Settings hold it as a value while a script is set.
        std::wstring value;
        if (ReadRegString(HKEY_CURRENT_USER, kInternetSettingsKey, L"AutoConfigURL", value)) {
            raw.autoProxy.scriptUrl = ToNarrow(value);
        }
    }
    return true;
}

// The settings are read once and again only when Windows changes them:
// a change notification on the user's Internet Settings key (where the
// system keeps them, also what InternetSetOption writes) marks the copy
// stale, and a copy older than kSettingsMaxAgeMs is read again anyway.
class SystemProxyCache {
public:
    bool Get(RawProxySettings& raw) {
        cs_lock guard(lock_);
        const uint64_t now = ::GetTickCount64();
        const bool changed = !changed_ || ::WaitForSingleObject(changed_.get(), 0) == WAIT_OBJECT_0;
        if (!valid_ || changed || now - readTick_ >= kSettingsMaxAgeMs) {
            Watch();  // before the read: a change during it is not missed
            const RawProxySettings before = settings_;
            valid_ = ReadSystemProxySettings(settings_);
            readTick_ = now;
            // A script at the same address may answer otherwise now.
            if (!(settings_ == before)) ForgetAutoProxyAnswers();
        }
        raw = settings_;
        return valid_;
    }

private:
    void Watch() {
        if (!changed_) changed_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!changed_) return;
        ::ResetEvent(changed_.get());
        if (!key_ && ::RegOpenKeyExW(HKEY_CURRENT_USER, kInternetSettingsKey, 0, KEY_NOTIFY, key_.put()) != ERROR_SUCCESS) {
            key_.reset();
            changed_.reset();  // nothing to watch: every Get reads
            return;
        }
        const DWORD filter = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;
        // The watch outlives the calling worker thread where the system
        // allows it (Windows 8 and later); elsewhere the thread's end fires
        // the event, which only costs one more read.
        if (::RegNotifyChangeKeyValue(key_.get(), TRUE, filter | REG_NOTIFY_THREAD_AGNOSTIC, changed_.get(), TRUE) !=
                ERROR_SUCCESS &&
            ::RegNotifyChangeKeyValue(key_.get(), TRUE, filter, changed_.get(), TRUE) != ERROR_SUCCESS) {
            key_.reset();
            changed_.reset();
        }
    }

    critical_section lock_;
    bool valid_ = false;
    uint64_t readTick_ = 0;
    RawProxySettings settings_;
    unique_hkey key_;
    unique_event changed_;
};

SystemProxyCache& TheSystemProxyCache() {
    static SystemProxyCache cache;
    return cache;
}

}  // namespace

bool QuerySystemProxy(const std::string& scheme, ProxyAnswer& answer, std::vector<std::string>& bypassList) {
    answer = ProxyAnswer();
    bypassList.clear();
    RawProxySettings raw;
    if (!TheSystemProxyCache().Get(raw)) return false;
    if (raw.proxyOn) {
        if (!raw.server.empty()) answer = ParseProxyServerList(raw.server, scheme);
        if (!raw.bypass.empty()) bypassList = SplitBypassList(raw.bypass);
    }
    return true;
}

bool SystemProxyForHost(const std::string& scheme, const std::string& host, ProxyAnswer& answer) {
    std::vector<std::string> bypassList;
    if (!QuerySystemProxy(scheme, answer, bypassList)) {
        answer = ProxyAnswer();
        return false;
    }
    if (!answer.host.empty() && IsProxyBypassed(host, bypassList)) answer = ProxyAnswer();
    return true;
}

std::vector<ProxyChoice> ChooseProxies(const ProxySettings& settings, const std::string& url, void* stopEvent) {
    const std::string host = HostPartOfUrl(url);
    if (!settings.set && !host.empty()) {
        RawProxySettings raw;
        if (TheSystemProxyCache().Get(raw) && raw.autoProxy.IsOn()) {
            std::vector<ProxyAnswer> answers;
            // A script that cannot be used leaves the manual setting (or a
            // direct connection) in charge, as the system's own stack does.
            if (AutoProxyForUrl(raw.autoProxy, url, stopEvent, settings.timeoutMs, answers)) {
                std::vector<ProxyChoice> choices;
                for (const ProxyAnswer& answer : answers) {
                    ProxyChoice choice;
                    choice.host = answer.host;
                    choice.port = answer.port == 0 ? 80 : answer.port;
                    choices.push_back(choice);
                }
                if (choices.empty()) choices.push_back(ProxyChoice{std::string(), 80, true});
                return choices;
            }
        }
    }
    return {ChooseProxy(settings, url)};
}

ProxyChoice ChooseProxy(const ProxySettings& settings, const std::string& url) {
    ProxyChoice choice;
    const std::string host = HostPartOfUrl(url);
    if (settings.set) {
        choice.host = settings.host;
        choice.port = settings.port;
        choice.preResolve = settings.preResolve;
    } else if (!host.empty()) {
        ProxyAnswer answer;
        // An https address takes the system's https entry (or the one for
        // every scheme).
        const char* scheme = StartsWithIgnoreAsciiCase(url, "https://") ? "https" : "http";
        SystemProxyForHost(scheme, host, answer);  // failure leaves it empty: direct
        choice.host = answer.host;
        choice.port = answer.port;
        choice.preResolve = true;
    }
    if (!host.empty() && choice.port == 0) choice.port = 80;
    return choice;
}
