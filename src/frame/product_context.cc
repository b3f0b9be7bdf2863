/*
 * Builds the product's settings in layers. The constructor reads vel_rira.ini from the folder
 * holding vel_rira.dll, then hands the registry keys it names to SetRegistryKey and
 * SetUserRegistryKey, which fill identity fields the file left empty from values under the key.
 * Later calls from the application go through the same setters, which replace a non-empty value
 * only while allowAppToOverride_ is true. The read and write helpers at the end reach stored state
 * through the registry key, or through the user key for user state when one is set.
 */
#include "frame/product_context.h"

#include <vector>

#include "frame/diagnostic_log.h"
#include "frame/library.h"
#include "frame/paths.h"
#include "frame/registry.h"
#include "frame/text_convert.h"
#include "frame/text_rules.h"

namespace {
const wchar_t kConfigSection[] = L"config";

// Reads a whole profile value, however long: the buffer grows until the
// answer fits.
std::wstring ReadProfileString(const std::wstring& file, const wchar_t* key, const wchar_t* defaultValue) {
    std::vector<wchar_t> buffer(100);
    for (;;) {
        DWORD n = ::GetPrivateProfileStringW(kConfigSection, key, defaultValue, buffer.data(),
                                             static_cast<DWORD>(buffer.size()), file.c_str());
        // GetPrivateProfileStringW returns the buffer size minus one when it had to cut the value,
        // so a smaller count means the whole value fit. A 250-character value takes three rounds:
        // 100 gives 99, 200 gives 199, then 400 gives 250.
        if (n < buffer.size() - 1) return std::wstring(buffer.data(), n);
        // Once the buffer exceeds 2^24 characters, the cut text is returned as it is.
        if (buffer.size() > (1u << 24)) return std::wstring(buffer.data(), n);  // a sane ceiling
        buffer.resize(buffer.size() * 2);
    }
}

std::string LocaleField(LCID lcid, LCTYPE field) {
    char buffer[32] = {};
    int n = ::GetLocaleInfoA(lcid, field, buffer, sizeof buffer);
    if (n <= 0) return std::string();
    // Construction stops at the first NUL, so no terminator is kept; a failed call gives empty
    // text.
    return std::string(buffer);
}
}  // namespace

std::wstring LanguageCodeFromLcid(LCID lcid) {
    std::string language = LocaleField(lcid, LOCALE_SISO639LANGNAME);
    // The fallback keeps only the first two letters of the abbreviated language name.
    if (language.empty()) language = LocaleField(lcid, LOCALE_SABBREVLANGNAME).substr(0, 2);
    std::string country = LocaleField(lcid, LOCALE_SISO3166CTRYNAME);
    if (country.empty()) {
        country = LocaleField(lcid, LOCALE_SABBREVCTRYNAME);
        if (country.size() != 2) country.clear();
    }
    // A fallback country is kept only when it has exactly two letters. So "en" with "US" becomes
    // "en-us", and a locale without a country gives just "en".
    std::string code = country.empty() ? language : language + "-" + country;
    if (code.size() > 31) code.resize(31);  // the code is built in a 32-byte buffer
    return ToWide(ToAsciiLower(code));
}

ProductContext::ProductContext() {
    moduleFolder_ = FolderOfPath(ModuleFilePath("vel_rira.dll"));
    const std::wstring ini = JoinPath(moduleFolder_, L"vel_rira.ini");

    // The ini identity is read before any registry key is set, so SetRegistryKey below only fills
    // fields the file left empty.
    productId_ = ToNarrow(ReadProfileString(ini, L"Product", L""));
    productVersion_ = ToNarrow(ReadProfileString(ini, L"Version", L""));
    productEdition_ = ToNarrow(ReadProfileString(ini, L"Edition", L""));
    // An empty RelativeBaseFolderPath makes JoinPath return the module folder itself. One trailing
    // separator is then dropped from either result.
    baseFolder_ = StripTrailingSeparator(JoinPath(moduleFolder_, ReadProfileString(ini, L"RelativeBaseFolderPath", L"")));
    // Only the text "no", in any ASCII case, turns overriding off; a missing or any other value
    // leaves it on.
    allowAppToOverride_ = !EqualsIgnoreAsciiCase(ReadProfileString(ini, L"AllowAppToOverride", L"yes"),
                                                 std::wstring(L"no"));

    RegistryPath key;
    const std::wstring registryKey = ReadProfileString(ini, L"RegistryKey", L"");
    // An unknown root makes ParseRegistryPath fail, and then no key is set. registryRoot_ is still
    // null here, so this first call always passes the override rule.
    if (!registryKey.empty() && ParseRegistryPath(registryKey, key))
        SetRegistryKey(RootKeyHandle(key.root), key.subKey, "ini");
    const std::wstring userRegistryKey = ReadProfileString(ini, L"UserRegistryKey", L"");
    if (!userRegistryKey.empty() && ParseRegistryPath(userRegistryKey, key))
        SetUserRegistryKey(RootKeyHandle(key.root), key.subKey, "ini");

    LogSettings();
}

void ProductContext::CopyFrom(const ProductContext& other) {
    registryRoot_ = other.registryRoot_;
    registryKey_ = other.registryKey_;
    userRegistryRoot_ = other.userRegistryRoot_;
    userRegistryKey_ = other.userRegistryKey_;
    baseFolder_ = other.baseFolder_;
    productId_ = other.productId_;
    productEdition_ = other.productEdition_;
    productVersion_ = other.productVersion_;
    productLang_ = other.productLang_;
    allowAppToOverride_ = other.allowAppToOverride_;
    LogSettings();
}

void ProductContext::SetBaseFolder(const std::wstring& folder) {
    if (!baseFolder_.empty() && !allowAppToOverride_) return;
    baseFolder_ = folder;
    LogLine("New base folder (from app): " + ToNarrow(baseFolder_));
}

namespace {
void SetIdentityField(std::string& field, const std::string& value, bool allowOverride, const char* label) {
    // The first non-empty value sticks while overriding is off; a field that is still empty is
    // always taken.
    if (!field.empty() && !allowOverride) return;
    field = value;
    LogLine(std::string("New ") + label + " (from app): " + value);
}
}  // namespace

void ProductContext::SetProduct(const std::string& productId) {
    SetIdentityField(productId_, productId, allowAppToOverride_, "product id");
}

void ProductContext::SetProductEdition(const std::string& edition) {
    SetIdentityField(productEdition_, edition, allowAppToOverride_, "product edition");
}

void ProductContext::SetProductVersion(const std::string& version) {
    SetIdentityField(productVersion_, version, allowAppToOverride_, "product version");
}

void ProductContext::SetProductLang(const std::string& langCode) {
    // Unlike the other identity fields, the language is replaced on every call, whatever
    // allowAppToOverride_ says.
    productLang_ = langCode;
    LogLine("New product lang (from app): " + productLang_);
}

void ProductContext::SetProductLangLCID(LCID lcid) { SetProductLang(ToNarrow(LanguageCodeFromLcid(lcid))); }

void ProductContext::SetRegistryKey(HKEY root, const std::wstring& path, const char* source) {
    // The guard looks at the root only, so a key whose root was null counts as unset and can
    // always be replaced.
    if (registryRoot_ && !allowAppToOverride_) return;
    registryRoot_ = root;
    registryKey_ = path;
    LogLine(std::string("New registry key (from ") + source + "): " + RootKeyName(root) + "\\" + ToNarrow(path));
    if (!root) return;

    struct Fill {
        const wchar_t* valueName;
        std::string* field;
        const char* label;
    };
    const Fill fills[] = {
        {L"Product", &productId_, "product id"},
        {L"Version", &productVersion_, "product version"},
        {L"Edition", &productEdition_, "product edition"},
    };
    for (const Fill& fill : fills) {
        // Values from the ini file or the application win over the registry. An empty registry
        // value leaves the field open for a later source.
        if (!fill.field->empty()) continue;
        std::wstring value;
        if (ReadRegString(root, path, fill.valueName, value) && !value.empty()) {
            *fill.field = ToNarrow(value);
            LogLine(std::string("New ") + fill.label + " (from registry): " + *fill.field);
        }
    }
}

void ProductContext::SetUserRegistryKey(HKEY root, const std::wstring& path, const char* source) {
    if (userRegistryRoot_ && !allowAppToOverride_) return;
    userRegistryRoot_ = root;
    userRegistryKey_ = path;
    LogLine(std::string("New user registry key (from ") + source + "): " + RootKeyName(root) + "\\" +
            ToNarrow(path));
}

std::wstring ProductContext::ReadContextString(const std::wstring& subKey, const std::wstring& valueName) const {
    // Reads under the registry key itself, never the user key.
    return ReadRegString(registryRoot_, registryKey_, subKey, valueName);
}

uint32_t ProductContext::ReadUserDword(const std::wstring& subKey, const std::wstring& valueName,
                                       uint32_t defaultValue) const {
    return ReadRegDword(userRoot(), userKey(), subKey, valueName, defaultValue);
}

bool ProductContext::WriteUserDword(const std::wstring& subKey, const std::wstring& valueName, uint32_t value) const {
    return WriteRegDword(userRoot(), userKey(), subKey, valueName, value);
}

std::string ProductContext::ReadUserState() const {
    // The State value sits directly under the user key: an empty sub-key makes JoinRegistryKey
    // return that key unchanged.
    return ToNarrow(ReadRegString(userRoot(), userKey(), std::wstring(), L"State"));
}

bool ProductContext::WriteUserState(const std::string& state) const {
    return WriteRegString(userRoot(), userKey(), std::wstring(), L"State", ToWide(state));
}

void ProductContext::LogSettings() const {
    LogLine("Base folder: " + ToNarrow(baseFolder_));
    LogLine("Product id: " + productId_);
    LogLine("Product version: " + productVersion_);
    LogLine("Product edition: " + productEdition_);
    LogLine("Product lang: " + productLang_);
    LogLine("Registry key: " + RootKeyName(registryRoot_) + "\\" + ToNarrow(registryKey_));
    LogLine("User registry key: " + RootKeyName(userRegistryRoot_) + "\\" + ToNarrow(userRegistryKey_));
}
