// winhttp.h first: it cannot stand beside wininet.h, which win_handle.h
// then leaves out.
#include <winsock2.h>
#include <windows.h>
#include <winhttp.h>

#include "frame/auto_proxy.h"

#include "frame/diagnostic_log.h"
#include "frame/host_port.h"
#include "frame/proxy_list.h"
#include "frame/text_convert.h"
#include "frame/win_handle.h"

#include <map>
#include <memory>

namespace {

// How long the proxy list found for one host serves later requests to it,
// and how long after a failed script the script is left alone.
constexpr uint64_t kAutoProxyCacheMs = 5 * 60 * 1000;
// Hosts remembered at most; when full, the answers are dropped and found
// again.
constexpr size_t kAutoProxyCacheHosts = 256;
// The system stack's own limits for loading a script, so that a lookup
// that nobody waits for any more still ends.
constexpr int kScriptLoadTimeoutMs = 30000;

// One session of the system's HTTP stack for every lookup; a lookup that
// outlives its waiter keeps it alive.
struct WinHttpSession {
    unique_winhttp handle;
};

// What a lookup needs and finds, shared by the waiting request and the
// pool's work item: the one that finishes last frees it.
struct Lookup {
    std::shared_ptr<WinHttpSession> session;
    std::wstring url;
    std::wstring scriptUrl;
    bool autoDetect = false;
    HMODULE module = nullptr;  // keeps this code loaded while the work item runs
    unique_event done;
    // Written by the work item before it sets done.
    bool found = false;
    DWORD error = 0;
    std::string proxyList;
};

void AskSystem(Lookup& lookup) {
    WINHTTP_AUTOPROXY_OPTIONS options = {};
    if (lookup.autoDetect) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    if (!lookup.scriptUrl.empty()) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = lookup.scriptUrl.c_str();
    }
    WINHTTP_PROXY_INFO info = {};
    // The script's server may ask who is calling: the documented way is to
    // try without the user's logon first, then with it.
    options.fAutoLogonIfChallenged = FALSE;
    BOOL ok = ::WinHttpGetProxyForUrl(lookup.session->handle.get(), lookup.url.c_str(), &options, &info);
    if (!ok && ::GetLastError() == ERROR_WINHTTP_LOGIN_FAILURE) {
        options.fAutoLogonIfChallenged = TRUE;
        ok = ::WinHttpGetProxyForUrl(lookup.session->handle.get(), lookup.url.c_str(), &options, &info);
    }
    if (!ok) {
        lookup.error = ::GetLastError();
        return;
    }
    unique_hglobal proxy(info.lpszProxy);
    unique_hglobal bypass(info.lpszProxyBypass);
    lookup.found = true;
    if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && info.lpszProxy) {
        lookup.proxyList = ToNarrow(info.lpszProxy);
    }
}

void CALLBACK RunLookup(PTP_CALLBACK_INSTANCE instance, void* context) {
    HMODULE module = nullptr;
    {
        std::unique_ptr<std::shared_ptr<Lookup>> owner(static_cast<std::shared_ptr<Lookup>*>(context));
        Lookup& lookup = **owner;
        module = lookup.module;
        AskSystem(lookup);
        ::SetEvent(lookup.done.get());
    }
    if (module) ::FreeLibraryWhenCallbackReturns(instance, module);
}

enum class LookupEnd { Found, Failed, TimedOut, Stopped };

// Runs the lookup on the thread pool, since the system call can block for
// seconds, and waits for it, for the stop event or for the time-out.
LookupEnd RunOnPool(const std::shared_ptr<Lookup>& lookup, HANDLE stopEvent, uint32_t timeoutMs) {
    lookup->done.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!lookup->done) {
        lookup->error = ::GetLastError();
        return LookupEnd::Failed;
    }
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&RunLookup),
                         &lookup->module);
    auto* context = new std::shared_ptr<Lookup>(lookup);
    if (!::TrySubmitThreadpoolCallback(RunLookup, context, nullptr)) {
        lookup->error = ::GetLastError();
        if (lookup->module) ::FreeLibrary(lookup->module);
        delete context;
        return LookupEnd::Failed;
    }
    HANDLE handles[2] = {stopEvent, lookup->done.get()};
    const DWORD first = stopEvent ? 0 : 1;
    const DWORD woke = ::WaitForMultipleObjects(2 - first, handles + first, FALSE, timeoutMs) + first;
    if (stopEvent && woke == WAIT_OBJECT_0) return LookupEnd::Stopped;
    if (woke == WAIT_OBJECT_0 + 1) return lookup->found ? LookupEnd::Found : LookupEnd::Failed;
    return LookupEnd::TimedOut;
}

// The answers found so far, per host, for one configuration.
class AutoProxyCache {
public:
    // The session, opened on first use.
    std::shared_ptr<WinHttpSession> Session() {
        cs_lock guard(lock_);
        if (!session_) {
            auto session = std::make_shared<WinHttpSession>();
            session->handle.reset(::WinHttpOpen(L"vel_rira", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                                WINHTTP_NO_PROXY_BYPASS, 0));
            if (!session->handle) return nullptr;
            ::WinHttpSetTimeouts(session->handle.get(), kScriptLoadTimeoutMs, kScriptLoadTimeoutMs,
                                 kScriptLoadTimeoutMs, kScriptLoadTimeoutMs);
            session_ = session;
        }
        return session_;
    }

    enum class Known { No, Answer, Failing };

    Known Find(const std::string& config, const std::string& host, std::vector<ProxyAnswer>& list) {
        cs_lock guard(lock_);
        const uint64_t now = ::GetTickCount64();
        Use(config);
        if (failedTick_ != 0 && now - failedTick_ < kAutoProxyCacheMs) return Known::Failing;
        const auto it = hosts_.find(host);
        if (it == hosts_.end() || now - it->second.tick >= kAutoProxyCacheMs) return Known::No;
        list = it->second.list;
        return Known::Answer;
    }

    void Store(const std::string& config, const std::string& host, const std::vector<ProxyAnswer>& list) {
        cs_lock guard(lock_);
        Use(config);
        if (hosts_.size() >= kAutoProxyCacheHosts) hosts_.clear();
        hosts_[host] = Entry{list, ::GetTickCount64()};
        failedTick_ = 0;
    }

    // True for the first failure of a run of them: the one to report.
    bool MarkFailed(const std::string& config) {
        cs_lock guard(lock_);
        Use(config);
        const uint64_t now = ::GetTickCount64();
        const bool first = failedTick_ == 0 || now - failedTick_ >= kAutoProxyCacheMs;
        if (first) failedTick_ = now;
        return first;
    }

    void Forget() {
        cs_lock guard(lock_);
        hosts_.clear();
        failedTick_ = 0;
    }

private:
    struct Entry {
        std::vector<ProxyAnswer> list;
        uint64_t tick = 0;
    };

    // Answers of another configuration say nothing about this one.
    void Use(const std::string& config) {
        if (config == config_) return;
        config_ = config;
        hosts_.clear();
        failedTick_ = 0;
    }

    critical_section lock_;
    std::shared_ptr<WinHttpSession> session_;
    std::string config_;
    std::map<std::string, Entry> hosts_;
    uint64_t failedTick_ = 0;  // 0: the script has not failed lately
};

// The script's address for the log: without a user name or password.
std::string AddressForLog(const std::string& url) {
    AuthorityRange authority;
    if (!FindAuthority(url, authority)) return url;
    const size_t at = url.rfind('@', authority.end);
    if (at == std::string::npos || at < authority.begin) return url;
    return url.substr(0, authority.begin) + url.substr(at + 1);
}

AutoProxyCache& TheAutoProxyCache() {
    static AutoProxyCache cache;
    return cache;
}

}  // namespace

bool AutoProxyForUrl(const AutoProxyConfig& config, const std::string& url, void* stopEvent, uint32_t timeoutMs,
                     std::vector<ProxyAnswer>& list) {
    list.clear();
    const std::string host = ProxyLookupKey(url);
    if (!config.IsOn() || host.empty()) return false;
    const std::string configKey = std::string(config.autoDetect ? "detect " : "") + config.scriptUrl;
    AutoProxyCache& cache = TheAutoProxyCache();
    switch (cache.Find(configKey, host, list)) {
    case AutoProxyCache::Known::Answer:
        return true;
    case AutoProxyCache::Known::Failing:
        return false;
    case AutoProxyCache::Known::No:
        break;
    }

    auto lookup = std::make_shared<Lookup>();
    lookup->session = cache.Session();
    lookup->url = ToWide(ProxyLookupUrl(url));
    lookup->scriptUrl = ToWide(config.scriptUrl);
    lookup->autoDetect = config.autoDetect;
    LookupEnd end = LookupEnd::Failed;
    if (lookup->session) {
        end = RunOnPool(lookup, static_cast<HANDLE>(stopEvent), timeoutMs);
    } else {
        lookup->error = ::GetLastError();
    }
    switch (end) {
    case LookupEnd::Found:
        list = ParseProxyList(lookup->proxyList);
        cache.Store(configKey, host, list);
        return true;
    case LookupEnd::Stopped:
        return false;  // the request ends anyway; nothing learnt
    case LookupEnd::Failed:
    case LookupEnd::TimedOut:
        break;
    }
    if (cache.MarkFailed(configKey)) {
        std::string what = config.scriptUrl.empty() ? std::string("auto-detection")
                                                    : "script " + AddressForLog(config.scriptUrl);
        if (config.autoDetect && !config.scriptUrl.empty()) what = "auto-detection and " + what;
        const std::string why = end == LookupEnd::TimedOut
                                    ? "no answer within " + std::to_string(timeoutMs) + " ms"
                                    : "error " + std::to_string(lookup->error);
        LogLine("ERROR: Proxy auto-configuration (" + what + ") failed: " + why +
                "; the manual proxy setting or a direct connection is used for " +
                std::to_string(kAutoProxyCacheMs / 1000) + " s");
    }
    return false;
}

void ForgetAutoProxyAnswers() {
    TheAutoProxyCache().Forget();
}
