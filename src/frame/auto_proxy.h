// Proxy auto-configuration through the system's HTTP stack: the proxies a
// configuration script (given by address, or found by auto-detection) names
// for one address, kept per host for a few minutes.
#pragma once

#include <string>
#include <vector>

#include "frame/proxy_rules.h"

// The system's auto-configuration settings.
struct AutoProxyConfig {
    std::string scriptUrl;    // the script's address, empty when none is set
    bool autoDetect = false;  // find the script on the network (WPAD)
    bool IsOn() const { return autoDetect || !scriptUrl.empty(); }
};

// Runs the script for url's scheme and host, honouring stopEvent (may be
// null) and waiting at most timeoutMs. True with the script's list in its
// order (an empty list means direct); false when the script could not be
// found, loaded or run, or the wait ended first. A failure is written to the
// diagnostic log once, and the script is not asked again for a while, so a
// broken configuration costs the requests after it nothing.
bool AutoProxyForUrl(const AutoProxyConfig& config, const std::string& url, void* stopEvent, uint32_t timeoutMs,
                     std::vector<ProxyAnswer>& list);

// Forgets every answer kept so far (the settings changed).
void ForgetAutoProxyAnswers();
