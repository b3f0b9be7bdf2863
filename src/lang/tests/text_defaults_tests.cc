#include <gtest/gtest.h>

#include <set>
#include <string>

#include "lang/text_defaults.h"

namespace {

// The header is generated from the PO template: continued lines, escaped
// quotes and line breaks must come through as the texts the code shows.
TEST(TextDefaults, GeneratedFromTheTemplate) {
    EXPECT_STREQ(texts::kUpdateCheckErrorTitle.key, L"vinet.updateCheck.errorTitle");
    EXPECT_STREQ(texts::kUpdateCheckErrorTitle.defaultText, L"Error");
    EXPECT_STREQ(texts::kInfoChannelsTopText.defaultText, L"New message on news channel \"%CHANNELNAME%\":");
    std::wstring config = texts::kInfoChannelsConfigText.defaultText;
    EXPECT_NE(config.find(L"so-called \"news channels\" that"), std::wstring::npos);
    EXPECT_NE(config.find(L"started.\n\nPlease place"), std::wstring::npos);
    EXPECT_EQ(config.back(), L'.');

    std::set<std::wstring> keys;
    for (const TextKey& k : texts::kAll) {
        EXPECT_EQ(std::wstring(k.key).rfind(L"vinet.", 0), 0u) << k.key;
        EXPECT_TRUE(keys.insert(k.key).second) << "twice: " << k.key;
    }
}

}  // namespace
