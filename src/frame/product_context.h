// The calling product's identity, its registry keys and folders, merged from
// vel_rira.ini beside the library, the registry and the application's setters.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// Lower-case language code such as "en-us" for a Windows LCID; empty when
// the locale yields neither language nor country.
std::wstring LanguageCodeFromLcid(LCID lcid);

class ProductContext {
public:
    // Reads vel_rira.ini and the registry key it names; logs the settings.
    ProductContext();

    // Copies every field but the module folder, bypassing the setters'
    // rules, and logs the settings.
    void CopyFrom(const ProductContext& other);

    void SetBaseFolder(const std::wstring& folder);
    void SetRegistryKey(HKEY root, const std::wstring& path, const char* source);
    void SetUserRegistryKey(HKEY root, const std::wstring& path, const char* source);
    void SetProduct(const std::string& productId);
    void SetProductEdition(const std::string& edition);
    void SetProductVersion(const std::string& version);
    void SetProductLang(const std::string& langCode);
    void SetProductLangLCID(LCID lcid);

    HKEY registryRoot() const { return registryRoot_; }
    std::wstring registryKey() const { return registryKey_; }
    HKEY userRegistryRoot() const { return userRegistryRoot_; }
    std::wstring userRegistryKey() const { return userRegistryKey_; }
    std::wstring moduleFolder() const { return moduleFolder_; }
    std::wstring baseFolder() const { return baseFolder_; }
    std::string productId() const { return productId_; }
    std::string productEdition() const { return productEdition_; }
    std::string productVersion() const { return productVersion_; }
    std::string productLang() const { return productLang_; }
    bool allowAppToOverride() const { return allowAppToOverride_; }

    // Stored state under the registry key or the user key (the user key is
    // the registry key when no user key was given).
    std::wstring ReadContextString(const std::wstring& subKey, const std::wstring& valueName) const;
    uint32_t ReadUserDword(const std::wstring& subKey, const std::wstring& valueName, uint32_t defaultValue) const;
    bool WriteUserDword(const std::wstring& subKey, const std::wstring& valueName, uint32_t value) const;
    std::string ReadUserState() const;
    bool WriteUserState(const std::string& state) const;

    // The seven "label: value" lines of the current settings.
    void LogSettings() const;

private:
    HKEY userRoot() const { return userRegistryRoot_ ? userRegistryRoot_ : registryRoot_; }
    const std::wstring& userKey() const { return userRegistryRoot_ ? userRegistryKey_ : registryKey_; }

    HKEY registryRoot_ = nullptr;
    std::wstring registryKey_;
    HKEY userRegistryRoot_ = nullptr;
    std::wstring userRegistryKey_;
    std::wstring moduleFolder_;
    std::wstring baseFolder_;
    std::string productId_;
    std::string productEdition_;
    std::string productVersion_;
    std::string productLang_;
    bool allowAppToOverride_ = true;
};
