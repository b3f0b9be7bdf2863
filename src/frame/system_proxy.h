// The system's proxy configuration and the choice of proxy for a request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/proxy_rules.h"

// The per-connection proxy settings of the default connection: read once,
// and again when Windows reports a change of the user's Internet Settings
// (or after a short while).
bool QuerySystemProxy(const std::string& scheme, ProxyAnswer& answer, std::vector<std::string>& bypassList);

// The system proxy for `host` (as written in the URL, port included), with
// the bypass list applied; an empty answer means direct.
bool SystemProxyForHost(const std::string& scheme, const std::string& host, ProxyAnswer& answer);

// The application's explicit proxy when set, else the system's for the
// URL's host (manual setting only). A port of 0 becomes 80 when the URL
// names a host.
ProxyChoice ChooseProxy(const ProxySettings& settings, const std::string& url);

// The proxies to try for url, in order: the application's proxy when set;
// else, when the system names an auto-configuration script or asks for
// auto-detection, the script's list for the URL's host (may take seconds
// the first time; stopEvent, which may be null, and the settings' time-out
// end the wait); else, and when the script fails, ChooseProxy's answer.
// Never empty.
std::vector<ProxyChoice> ChooseProxies(const ProxySettings& settings, const std::string& url, void* stopEvent);
