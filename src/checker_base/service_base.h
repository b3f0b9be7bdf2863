// Common front part of the news checker and the update manager: the shared
// setters of both export families work on it.
#pragma once

#include <windows.h>

#include <functional>
#include <mutex>

#include "frame/product_context.h"
#include "frame/proxy_rules.h"
#include "lang/lang_resource_file.h"

class ServiceBase {
public:
    ServiceBase();
    // Virtual so that the object pointer of a derived service, handed out as
    // a handle, is also the pointer of its ServiceBase.
    virtual ~ServiceBase();

    ServiceBase(const ServiceBase&) = delete;
    ServiceBase& operator=(const ServiceBase&) = delete;

    ProductContext& context() { return context_; }
    const ProductContext& context() const { return context_; }
    ProxySettings& proxySettings() { return proxySettings_; }
    const ProxySettings& proxySettings() const { return proxySettings_; }
    HMODULE module() const { return module_; }

    void SetProxy(const char* host, int port, bool preResolve);

    // The setters' way in: changes the settings under the object's lock.
    void ChangeSettings(const std::function<void(ProductContext&, ProxySettings&)>& change);
    // What a worker reads, copied under the same lock when it starts, so a
    // setter called meanwhile never touches what the worker is using.
    struct SettingsSnapshot {
        ProductContext context;
        ProxySettings proxy;
    };
    SettingsSnapshot Snapshot() const;

    // Loads the best pack "<prefix><code>.velLang" of `folder` for the
    // product's language into the text table and records the outcome.
    bool LoadLangPack(const std::wstring& folder, const std::wstring& prefix, bool useFallback);
    const LangResourceFile& langResources() const { return langResources_; }
    bool languagePackLoaded() const { return languagePackLoaded_; }

protected:
    mutable std::mutex settingsLock_;
    ProductContext context_;
    ProxySettings proxySettings_;
    HMODULE module_ = nullptr;
    LangResourceFile langResources_;  // texts of the loaded language pack
    bool languagePackLoaded_ = false;
};
