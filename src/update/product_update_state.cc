#include "update/product_update_state.h"

#include <ctime>

#include "frame/product_context.h"
#include "frame/text_convert.h"
#include "update/update_check_rules.h"

namespace {

const wchar_t kBlockedUpdatesKey[] = L"blockedUpdates";
const wchar_t kLastCheckValue[] = L"LastUpdateCheckTime";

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
    return IsCheckDueAt(context_.ReadUserDword(std::wstring(), kLastCheckValue, kNoCheckTime), Now(), intervalSeconds);
}

void ProductUpdateState::RecordCheckTime() {
    context_.WriteUserDword(std::wstring(), kLastCheckValue, static_cast<uint32_t>(Now()));
}

std::string ProductUpdateState::InstallerParams() const {
    return ToNarrow(context_.ReadContextString(std::wstring(), L"InstallerParams"));
}
