/*
 * Writes a reply's show delay and product state under the product's user key, through the product
 * context.
 */
#include "news/news_state_registry.h"

void NewsStateRegistry::StoreShowDelayDays(int32_t days) {
    context_.WriteUserDword(std::wstring(), kShowDelayDaysValue, static_cast<uint32_t>(days));
}

void NewsStateRegistry::StoreState(const std::string& state) {
    context_.WriteUserState(state);
}
