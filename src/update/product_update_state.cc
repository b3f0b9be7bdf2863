/*
 * Reads and writes an update check's stored values through the product context: declined updates
 * as DWORD flags named by component and update id, the last and next check times as 32-bit
 * seconds, the state string and the installer parameters. IsCheckDue asks the stored next-check
 * time first and falls back to the last check time only when that gives no decision.
 * RecordCheckTime writes both times together.
 */
#include "update/product_update_state.h"

#include <algorithm>
#include <ctime>

#include "frame/check_schedule.h"
#include "frame/product_context.h"
#include "frame/system_random.h"
#include "frame/text_convert.h"
#include "update/update_check_rules.h"

namespace {

const wchar_t kBlockedUpdatesKey[] = L"blockedUpdates";
const wchar_t kLastCheckValue[] = L"LastUpdateCheckTime";
const wchar_t kNextCheckValue[] = L"NextUpdateCheckTime";

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace

ProductUpdateState::ProductUpdateState(const ProductContext& context, std::string componentName)
    : context_(context), componentName_(std::move(componentName)) {}

void ProductUpdateState::StoreNewState(const std::string& state) { context_.WriteUserState(state); }

bool ProductUpdateState::IsUpdateBlocked(const std::string& updateId) {
    return context_.ReadUserDword(kBlockedUpdatesKey, ToWide(BlockedUpdateValueName(componentName_, updateId)), 0) != 0;
}

void ProductUpdateState::BlockUpdate(const std::string& updateId) {
    context_.WriteUserDword(kBlockedUpdatesKey, ToWide(BlockedUpdateValueName(componentName_, updateId)), 1);
}

bool ProductUpdateState::IsCheckDue(uint32_t intervalSeconds) const {
    const int64_t now = Now();
    // ReadStoredNextCheck sorts the stored value into due, held back or none; only none falls
    // through to the last-check rule below.
    switch (ReadStoredNextCheck(context_.ReadUserDword(std::wstring(), kNextCheckValue, 0), now, intervalSeconds)) {
    case StoredNextCheck::Due:
        return true;
    case StoredNextCheck::HeldBack:
        return false;
    case StoredNextCheck::None:
        break;
    }
    return IsCheckDueAt(context_.ReadUserDword(std::wstring(), kLastCheckValue, kNoCheckTime), now, intervalSeconds);
}

void ProductUpdateState::RecordCheckTime(uint32_t intervalSeconds, uint32_t backOffSeconds) {
    const int64_t now = Now();
    // Both times are stored cut to 32 bits, the width of a registry DWORD.
    context_.WriteUserDword(std::wstring(), kLastCheckValue, static_cast<uint32_t>(now));
    // A back-off the server asked for is capped at kMaxBackOffSeconds; otherwise
    // NextScheduledCheck picks the time from now, the interval and a system random value.
    const int64_t next = backOffSeconds != kNoBackOff
                             ? now + std::min(backOffSeconds, kMaxBackOffSeconds)
                             : NextScheduledCheck(now, intervalSeconds, SystemRandom32());
    context_.WriteUserDword(std::wstring(), kNextCheckValue, static_cast<uint32_t>(next));
}

std::string ProductUpdateState::InstallerParams() const {
    return ToNarrow(context_.ReadContextString(std::wstring(), L"InstallerParams"));
}
