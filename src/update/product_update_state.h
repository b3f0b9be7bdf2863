// The stored values that an update check reads and changes, kept under the
// product's registry keys: the product state handed out by the service, the
// updates the user declined, the time of the last automatic check and the
// installer's parameters.
#pragma once

#include <cstdint>
#include <string>

#include "update/update_check_rules.h"
#include "update/update_info.h"

class ProductContext;

class ProductUpdateState : public IUpdateStateStore {
public:
    // Declined updates are recorded per component; the library names none,
    // so the component name is normally empty.
    ProductUpdateState(const ProductContext& context, std::string componentName);

    // "State" under the user key.
    void StoreNewState(const std::string& state) override;
    // DWORD componentName-id under the user key's "blockedUpdates"; a value
    // that cannot be read means not declined.
    bool IsUpdateBlocked(const std::string& updateId) override;
    void BlockUpdate(const std::string& updateId);

    // "LastUpdateCheckTime" under the user key: due when missing or when the
    // interval has passed since it. "NextUpdateCheckTime", written with each
    // check, decides instead when it holds a usable time.
    bool IsCheckDue(uint32_t intervalSeconds) const;
    // Records a check made now: the next one comes after the interval and a
    // jitter of up to a tenth of it, or after backOffSeconds when a busy
    // server asked for that (kNoBackOff: it did not).
    static constexpr uint32_t kNoBackOff = 0xFFFFFFFFu;
    void RecordCheckTime(uint32_t intervalSeconds = kDefaultCheckIntervalSeconds,
                         uint32_t backOffSeconds = kNoBackOff);

    // "InstallerParams" under the product's registry key, which the
    // installer leaves there; empty when missing.
    std::string InstallerParams() const;

private:
    const ProductContext& context_;
    std::string componentName_;
};
