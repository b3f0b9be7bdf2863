#include "frame/system_proxy.h"

#include "frame/text_rules.h"
#include "frame/win_handle.h"

bool QuerySystemProxy(const std::string& scheme, ProxyAnswer& answer, std::vector<std::string>& bypassList) {
    answer = ProxyAnswer();
    bypassList.clear();

    INTERNET_PER_CONN_OPTIONA options[3] = {};
    options[0].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
    options[1].dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
    options[2].dwOption = INTERNET_PER_CONN_FLAGS;
    INTERNET_PER_CONN_OPTION_LISTA list{};
    list.dwSize = sizeof list;
    list.pszConnection = nullptr;  // the default connection
    list.dwOptionCount = 3;
    list.pOptions = options;
    DWORD size = sizeof list;
    if (!::InternetQueryOptionA(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, &size)) return false;

    // Both texts are the caller's to free.
    unique_hglobal server(reinterpret_cast<HGLOBAL>(options[0].Value.pszValue));
    unique_hglobal bypass(reinterpret_cast<HGLOBAL>(options[1].Value.pszValue));
    if (options[2].Value.dwValue & PROXY_TYPE_PROXY) {
        if (options[0].Value.pszValue && *options[0].Value.pszValue)
            answer = ParseProxyServerList(options[0].Value.pszValue, scheme);
        if (options[1].Value.pszValue && *options[1].Value.pszValue)
            bypassList = SplitBypassList(options[1].Value.pszValue);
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
