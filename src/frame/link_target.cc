/*
 * Gathers the facts a link-target address carries and builds the address on a base taken from
 * configuration or from the build. System facts come from Windows calls, product facts from the
 * ProductContext and its stored state, and ComposeLinkTargetURL lays them out. BuildLinkTargetURL
 * reads everything afresh on each call, while LinkTargetAddresses reads the base and the system
 * facts once per object.
 */
#include "frame/link_target.h"

#include <windows.h>

#include <cstdio>

#include "frame/channel_store.h"
#include "frame/library.h"
#include "frame/paths.h"
#include "frame/text_convert.h"

#ifndef VEL_LINK_TARGET_BASE
#error "VEL_LINK_TARGET_BASE is set by the build (CMake cache variable of the same name)"
#endif

std::string LinkTargetBase(const ProductContext& context) {
    const std::wstring ini = JoinPath(context.moduleFolder(), L"vel_rira.ini");
    wchar_t buffer[1024] = {};
    ::GetPrivateProfileStringW(L"config", L"LinkTargetBase", L"", buffer, ARRAYSIZE(buffer), ini.c_str());
    const std::string configured = NormalizeLinkTargetBase(ToNarrow(buffer));
    // An empty normalized value, whether the key or the file is missing or the text is refused,
    // selects the address set by VEL_LINK_TARGET_BASE at build time.
    return configured.empty() ? std::string(VEL_LINK_TARGET_BASE) : configured;
}

std::string OsVersionText() {
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    OSVERSIONINFOA basic{};
    basic.dwOSVersionInfoSize = sizeof basic;
    if (!::GetVersionExA(&basic)) basic.dwMajorVersion = basic.dwMinorVersion = 0;
    char text[64];
    std::snprintf(text, sizeof text, "%d.%d", static_cast<int>(basic.dwMajorVersion),
                  static_cast<int>(basic.dwMinorVersion));
    std::string version = text;
    OSVERSIONINFOEXA extended{};
    extended.dwOSVersionInfoSize = sizeof extended;
    if (::GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&extended))) {
        std::snprintf(text, sizeof text, ".%d.%d", static_cast<int>(extended.wServicePackMajor),
                      static_cast<int>(extended.wServicePackMinor));
        version += text;
    }
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    return version;
}

namespace {

// The facts about the system: the same for every request of the process.
void AddSystemFacts(LinkTargetFacts& facts) {
    facts.systemLang = ToNarrow(LanguageCodeFromLcid(::GetUserDefaultLCID()));
    facts.osFamily = IsWindowsNT() ? "winnt" : "win9x";
    facts.osVersion = OsVersionText();
}

// The product's identity and its stored state.
void AddProductFacts(const ProductContext& context, LinkTargetFacts& facts) {
    facts.productId = context.productId();
    facts.productVersion = context.productVersion();
    facts.productEdition = context.productEdition();
    facts.productLang = context.productLang();
    facts.state = context.ReadUserState();
    facts.channelStates = ChannelStore(context).ChannelStatusText();
}

}  // namespace

LinkTargetFacts GatherLinkTargetFacts(const ProductContext& context) {
    LinkTargetFacts facts;
    AddSystemFacts(facts);
    AddProductFacts(context, facts);
    return facts;
}

std::string BuildLinkTargetURL(const ProductContext& context, const std::string& target,
                               const std::string& extra) {
    return ComposeLinkTargetURL(LinkTargetBase(context), target, GatherLinkTargetFacts(context), extra);
}

std::string LinkTargetAddresses::Build(const ProductContext& context, const std::string& target,
                                       const std::string& extra) {
    // The first call fixes base_ and system_ for this object's lifetime, so a later edit of
    // vel_rira.ini is not seen by it; every call copies system_ and adds product facts read at
    // that moment.
    if (!read_) {
        base_ = LinkTargetBase(context);
        AddSystemFacts(system_);
        read_ = true;
    }
    LinkTargetFacts facts = system_;
    AddProductFacts(context, facts);
    return ComposeLinkTargetURL(base_, target, facts, extra);
}

std::string MakeLinkTargetURL(const char* target, const char* product, const char* version,
                              const char* edition, const char* lang, const char* extra) {
    ProductContext context;
    if (product && *product) context.SetProduct(product);
    if (version && *version) context.SetProductVersion(version);
    if (edition && *edition) context.SetProductEdition(edition);
    // lang is always set, an empty string when null, while product, version and edition keep the
    // context's own values when null or empty.
    context.SetProductLang(lang ? lang : "");
    return BuildLinkTargetURL(context, target ? target : "", extra ? extra : "");
}
