/*
 * Keeps the settings that the news and update checkers share behind one mutex, gives a worker its
 * own copy of them when it starts, and loads the language pack that matches the product's
 * language.
 */
#include "checker_base/service_base.h"

#include "frame/library.h"
#include "lang/lang_pack_win.h"

ServiceBase::ServiceBase() : module_(LibraryModule()) {}

ServiceBase::~ServiceBase() = default;

void ServiceBase::SetProxy(const char* host, int port, bool preResolve) {
    std::lock_guard<std::mutex> lock(settingsLock_);
    proxySettings_.host = host ? host : "";
    // -1 is not mapped to a default here: the cast stores it as 4294967295.
    proxySettings_.port = static_cast<uint32_t>(port);
    proxySettings_.preResolve = preResolve;
    // Marks the proxy as given even when the host is empty, as happens for a null host.
    proxySettings_.set = true;
}

void ServiceBase::ChangeSettings(const std::function<void(ProductContext&, ProxySettings&)>& change) {
    std::lock_guard<std::mutex> lock(settingsLock_);
    change(context_, proxySettings_);
}

ServiceBase::SettingsSnapshot ServiceBase::Snapshot() const {
    std::lock_guard<std::mutex> lock(settingsLock_);
    return SettingsSnapshot{context_, proxySettings_};
}

bool ServiceBase::LoadLangPack(const std::wstring& folder, const std::wstring& prefix, bool useFallback) {
    // The flag is overwritten on every call, so a failed load clears the result of an earlier
    // successful one.
    languagePackLoaded_ = ::LoadLangPack(langResources_, folder, prefix, useFallback, context_.productLang());
    return languagePackLoaded_;
}
