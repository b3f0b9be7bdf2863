// The stored state a news reply reads and changes, in the registry under
// the product's user key.
#pragma once

#include <string>

#include "frame/channel_store.h"
#include "frame/product_context.h"
#include "news/news_reply.h"

class NewsStateRegistry : public INewsStateStore {
public:
    NewsStateRegistry(const ProductContext& context, const std::string& channelId)
        : context_(context), store_(context), channelId_(channelId) {}

    int32_t LastMsg() const override { return store_.ReadLastMsg(channelId_); }
    void StoreShowDelayDays(int32_t days) override;
    void StoreState(const std::string& state) override;

private:
    const ProductContext& context_;
    ChannelStore store_;
    std::string channelId_;
};

// Value names of the show delay under the user key.
constexpr wchar_t kShowDelayDaysValue[] = L"InfoChannelShowDelayDays";
constexpr wchar_t kLastShowTimeValue[] = L"LastInfoChannelShowTime";
// When automatic mode may check again after a busy service asked it to wait
// (Retry-After).
constexpr wchar_t kNextAutoCheckValue[] = L"NextInfoCheckTime";
