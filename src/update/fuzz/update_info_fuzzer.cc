// Fuzz target: reading of update-info documents. The first byte chooses the
// reading options; the rest is the answer.
#include <cstddef>
#include <cstdint>
#include <string>

#include <tinyxml.h>

#include "update/update_check_rules.h"
#include "update/update_info.h"

namespace {

class Store : public IUpdateStateStore {
public:
    void StoreNewState(const std::string& state) override { stored += state.size(); }
    // Every other id is blocked, so both paths run.
    bool IsUpdateBlocked(const std::string& updateId) override { return updateId.size() % 2 == 1; }
    size_t stored = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 64 * 1024) return 0;
    const uint8_t bits = data[0];
    UpdateInfoOptions options;
    options.includeBlocked = bits & 0x01;
    options.closeAppDefault = bits & 0x02;
    options.autoInstallDefault = bits & 0x04;
    options.waitForInstaller = bits & 0x08;
    options.skipUpdates = bits & 0x10;
    options.skipSuccessors = bits & 0x20;
    // A signed answer (its signature is the caller's to check): freshness,
    // the installer's facts and the version rule.
    options.signedAnswer = bits & 0x40;
    options.now = 1'800'000'000;
    options.installedVersion = "1.5";

    Store store;
    UpdateInfo info;
    const UpdateInfoResult result =
        ParseUpdateInfo(reinterpret_cast<const char*>(data + 1), size - 1, options, store, info);
    if (result != UpdateInfoResult::kParsed) {
        if (info.document != nullptr || !info.entries.empty()) __builtin_trap();
        return 0;
    }
    if (info.document == nullptr) __builtin_trap();
    for (const auto& entry : info.entries) {
        if (entry->kind == kUpdateEntryKind) {
            const auto& u = static_cast<const CUpdateEntry&>(*entry);
            // Every offered entry can be shown or is installed unasked, and
            // names what to fetch.
            if (u.description == nullptr && !u.autoInstall) __builtin_trap();
            if (u.type.empty()) __builtin_trap();
            if (u.waitForInstaller && u.closeApp) __builtin_trap();
            if (options.skipUpdates && u.type == "update") __builtin_trap();
            if (options.skipSuccessors && u.type == "successor") __builtin_trap();
            if (u.description != nullptr && std::string(u.description->Value()) != "html") __builtin_trap();
            if (options.signedAnswer &&
                (!u.hasSize || u.size > kMaxSignedInstallerSize || u.sha256Hex.size() != 64 ||
                 u.sha256Hex.find_first_not_of("0123456789abcdef") != std::string::npos ||
                 !IsNewerVersion(u.version, options.installedVersion)))
                __builtin_trap();
        } else if (entry->kind == kInfoEntryKind) {
            const auto& i = static_cast<const CInfoEntry&>(*entry);
            if (i.element == nullptr || std::string(i.element->Value()) != "info") __builtin_trap();
        } else {
            __builtin_trap();
        }
    }
    return 0;
}
