/*
 * Builds link-target address text: the query with its fixed parameter order, the checked form of a
 * configured base address and the channel summary.
 */
#include "frame/link_target_rules.h"

#include "frame/text_rules.h"

std::string ComposeLinkTargetURL(const std::string& base, const std::string& target,
                                 const LinkTargetFacts& facts, const std::string& extra) {
    // Every parameter appears, even with an empty value, in this order and followed by the agent;
    // only extra goes in unescaped. Example: target "home" and product "p" give base +
    // "/linktarget/?target=home&product=p&version=...".
    const std::pair<const char*, const std::string*> parameters[] = {
        {"&product=", &facts.productId},   {"&version=", &facts.productVersion},
        {"&edition=", &facts.productEdition}, {"&lang=", &facts.productLang},
        {"&syslang=", &facts.systemLang},  {"&os=", &facts.osFamily},
        {"&osversion=", &facts.osVersion}, {"&state=", &facts.state},
        {"&cstat=", &facts.channelStates},
    };
    std::string url = base + "/linktarget/?target=" + EscapeURLComponent(target);
    for (const auto& parameter : parameters) {
        url += parameter.first;
        url += EscapeURLComponent(*parameter.second);
    }
    url += "&agent=";
    url += EscapeURLComponent(kLinkTargetAgent);
    if (!extra.empty()) {
        url += '&';
        url += extra;
    }
    return url;
}

std::string NormalizeLinkTargetBase(const std::string& text) {
    // http or https; everything the library fetches may be https.
    size_t schemeLength = 0;
    for (const char* scheme : {"http://", "https://"}) {
        const std::string prefix(scheme);
        if (text.size() > prefix.size() && EqualsIgnoreAsciiCase(text.substr(0, prefix.size()), prefix)) {
            schemeLength = prefix.size();
        }
    }
    if (schemeLength == 0) return std::string();
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == '?' || c == '#' || c == '\\') return std::string();
    }
    std::string base = text;
    while (base.size() > schemeLength && base.back() == '/') base.pop_back();
    if (base.size() == schemeLength || base[schemeLength] == '/') return std::string();
    return base;
}

std::string FormatChannelStatus(const std::vector<std::pair<std::string, ChannelSetting>>& channels) {
    std::string text;
    for (const auto& channel : channels) {
        // The separator goes before every entry but the first, and an empty list gives an empty
        // string. Example: news on and tips not configured give "news=on;tips=-".
        if (!text.empty()) text += ';';
        text += channel.first;
        text += '=';
        switch (channel.second) {
        case ChannelSetting::kOn: text += "on"; break;
        case ChannelSetting::kOff: text += "off"; break;
        case ChannelSetting::kNotConfigured: text += '-'; break;
        }
    }
    return text;
}
