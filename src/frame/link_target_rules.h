// Text rules of link-target addresses: the escaping of query values, the
// order of the standard parameters and the channel-state summary. The
// system facts themselves are gathered by the Win32 side (link_target.h).
// Platform-free: no <windows.h>.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "frame/url_escape.h"

// The agent every link-target address carries.
constexpr char kLinkTargetAgent[] = "velinet-1.50";

// What an address says about the product and the system, in address order.
struct LinkTargetFacts {
    std::string productId;
    std::string productVersion;
    std::string productEdition;
    std::string productLang;
    std::string systemLang;
    std::string osFamily;  // "winnt" or "win9x"
    std::string osVersion;
    std::string state;
    std::string channelStates;
};

// base + "/linktarget/?target=" + target and the ten standard parameters,
// each value escaped; then "&" + extra, unescaped, when extra is not empty.
std::string ComposeLinkTargetURL(const std::string& base, const std::string& target,
                                 const LinkTargetFacts& facts, const std::string& extra);

// A configured base address as it is used: an http or https address with
// its trailing slashes removed. Empty when the text is not such an address
// with a host (the caller then keeps its built-in default), so that a
// configuration value cannot point requests at another scheme.
std::string NormalizeLinkTargetBase(const std::string& text);

enum class ChannelSetting { kNotConfigured, kOn, kOff };

// "news=on;-updates-=off;tips=-": id "=" and on, off or "-", joined by ";".
std::string FormatChannelStatus(const std::vector<std::pair<std::string, ChannelSetting>>& channels);
