/*
 * Reads and writes the news-channel values through the ProductContext. Channel ids come from
 * numbered strings of the product key, and each channel's enabled flag and last message number are
 * DWORDs of the user key, named by ChannelValueName. ChannelStatusText combines these into one
 * three-state entry per id for FormatChannelStatus.
 */
#include "frame/channel_store.h"

#include <cstdio>

#include "frame/link_target_rules.h"
#include "frame/text_convert.h"

namespace {
// Default passed to ReadUserDword so an absent value can be told apart from one that was written;
// read as int32_t it gives the -1 that ReadLastMsg reports for none.
constexpr uint32_t kMissing = 0xFFFFFFFFu;
}  // namespace

std::wstring ChannelValueName(const std::string& id, const char* field) {
    return ToWide("InfoChannel_" + id + "_" + field);
}

std::vector<std::string> ChannelStore::ReadChannelIds() const {
    std::vector<std::string> ids;
    for (int n = 0; n < kMaxChannelIds; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "InfoChannelID_%d", n);
        const std::string id = ToNarrow(context_.ReadContextString(std::wstring(), ToWide(name)));
        if (id.empty()) break;
        ids.push_back(id);
    }
    return ids;
}

bool ChannelStore::IsChannelConfigured(const std::string& id) const {
    return context_.ReadUserDword(std::wstring(), ChannelValueName(id, "Enabled"), kMissing) != kMissing;
}

bool ChannelStore::IsChannelEnabled(const std::string& id) const {
    return context_.ReadUserDword(std::wstring(), ChannelValueName(id, "Enabled"), 1) != 0;
}

void ChannelStore::SetChannelEnabled(const std::string& id, bool enabled) const {
    context_.WriteUserDword(std::wstring(), ChannelValueName(id, "Enabled"), enabled ? 1 : 0);
}

int32_t ChannelStore::ReadLastMsg(const std::string& id) const {
    return static_cast<int32_t>(context_.ReadUserDword(std::wstring(), ChannelValueName(id, "LastMsg"), kMissing));
}

void ChannelStore::WriteLastMsg(const std::string& id, int32_t number) const {
    context_.WriteUserDword(std::wstring(), ChannelValueName(id, "LastMsg"), static_cast<uint32_t>(number));
}

std::string ChannelStore::ChannelStatusText() const {
    std::vector<std::pair<std::string, ChannelSetting>> channels;
    for (const std::string& id : ReadChannelIds()) {
        ChannelSetting setting = ChannelSetting::kNotConfigured;
        // An id with no Enabled value at all is reported as not configured rather than on,
        // although IsChannelEnabled alone would count it as enabled.
        if (IsChannelConfigured(id)) setting = IsChannelEnabled(id) ? ChannelSetting::kOn : ChannelSetting::kOff;
        channels.emplace_back(id, setting);
    }
    return FormatChannelStatus(channels);
}
