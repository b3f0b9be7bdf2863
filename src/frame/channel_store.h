// The news channels an installation offers and each user's choice of them,
// as stored in the registry. It lives in the frame because link-target
// addresses carry the channel states; the news checker uses it too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/product_context.h"

class ChannelStore {
public:
    // Channel ids read from the product key at most; the list ends at the
    // first missing or empty value anyway.
    static constexpr int kMaxChannelIds = 1000;

    explicit ChannelStore(const ProductContext& context) : context_(context) {}

    // "InfoChannelID_0", "InfoChannelID_1", ... of the product key, up to the
    // first missing or empty value.
    std::vector<std::string> ReadChannelIds() const;

    // "InfoChannel_<id>_Enabled" of the user key: present at all, and not 0
    // (a missing value counts as enabled).
    bool IsChannelConfigured(const std::string& id) const;
    bool IsChannelEnabled(const std::string& id) const;
    void SetChannelEnabled(const std::string& id, bool enabled) const;

    // "InfoChannel_<id>_LastMsg": the number of the last message shown, -1 for none.
    int32_t ReadLastMsg(const std::string& id) const;
    void WriteLastMsg(const std::string& id, int32_t number) const;

    // "news=on;-updates-=off;tips=-" for the ids of the registry.
    std::string ChannelStatusText() const;

private:
    const ProductContext& context_;
};

std::wstring ChannelValueName(const std::string& id, const char* field);
