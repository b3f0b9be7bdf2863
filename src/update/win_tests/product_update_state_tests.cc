// Stored update values in the registry, and a document read against them.
#include <gtest/gtest.h>

#include <windows.h>

#include <ctime>
#include <string>

#include "frame/product_context.h"
#include "frame/registry.h"
#include "frame/win_tests/test_support.h"
#include "update/product_update_state.h"
#include "update/update_check_rules.h"

namespace {

using testing_support::SetRegDword;
using testing_support::SetRegString;
using testing_support::TempRegKey;

class ProductUpdateStateTest : public ::testing::Test {
protected:
    ProductUpdateStateTest() { context_.SetRegistryKey(HKEY_CURRENT_USER, key_.path(), "test"); }

    TempRegKey key_;
    ProductContext context_;
};

TEST_F(ProductUpdateStateTest, DeclinedUpdatesPerComponent) {
    ProductUpdateState state(context_, "");
    EXPECT_FALSE(state.IsUpdateBlocked("u1"));
    state.BlockUpdate("u1");
    EXPECT_TRUE(state.IsUpdateBlocked("u1"));
    EXPECT_FALSE(state.IsUpdateBlocked("u2"));
    uint32_t value = 0;
    EXPECT_TRUE(ReadRegDword(HKEY_CURRENT_USER, key_.path() + L"\\blockedUpdates", L"-u1", value));
    EXPECT_EQ(value, 1u);

    // Another component's declined update is its own.
    ProductUpdateState plugin(context_, "plugin");
    EXPECT_FALSE(plugin.IsUpdateBlocked("u1"));
    // Any value but 0 counts as declined.
    SetRegDword(HKEY_CURRENT_USER, key_.path() + L"\\blockedUpdates", L"plugin-u1", 7);
    EXPECT_TRUE(plugin.IsUpdateBlocked("u1"));

    // A document read against the stored values leaves the declined one out
    // and stores the root's state.
    const std::string body =
        "<description><html/></description><download url=\"http://x/s.exe\"/><signature>S</signature>";
    const std::string text = "<messagelist newstate=\"s9\"><update id=\"u1\">" + body + "</update><update id=\"u2\">" +
                             body + "</update></messagelist>";
    UpdateInfo info;
    ASSERT_EQ(ParseUpdateInfo(text.data(), text.size(), UpdateInfoOptions(), state, info), UpdateInfoResult::kParsed);
    ASSERT_EQ(info.entries.size(), 1u);
    EXPECT_EQ(static_cast<const CUpdateEntry&>(*info.entries[0]).id, "u2");
    EXPECT_EQ(context_.ReadUserState(), "s9");
}

TEST_F(ProductUpdateStateTest, ScheduleOfAutomaticChecks) {
    ProductUpdateState state(context_, "");
    EXPECT_TRUE(state.IsCheckDue(kDefaultCheckIntervalSeconds));   // never checked
    state.RecordCheckTime();
    EXPECT_FALSE(state.IsCheckDue(kDefaultCheckIntervalSeconds));
    // Without a next-check time, as earlier versions left the key, the last
    // check and the interval decide.
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, key_.path().c_str(), L"NextUpdateCheckTime");
    EXPECT_FALSE(state.IsCheckDue(kDefaultCheckIntervalSeconds));
    EXPECT_TRUE(state.IsCheckDue(0));

    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    SetRegDword(HKEY_CURRENT_USER, key_.path(), L"LastUpdateCheckTime", static_cast<DWORD>(now - 604800 - 5));
    EXPECT_TRUE(state.IsCheckDue(kDefaultCheckIntervalSeconds));
    SetRegDword(HKEY_CURRENT_USER, key_.path(), L"LastUpdateCheckTime", static_cast<DWORD>(now - 604800 + 3600));
    EXPECT_FALSE(state.IsCheckDue(kDefaultCheckIntervalSeconds));
}

TEST_F(ProductUpdateStateTest, NextCheckTimeWithJitterAndBackOff) {
    ProductUpdateState state(context_, "");
    auto next = [&] {
        uint32_t value = 0;
        ReadRegDword(HKEY_CURRENT_USER, key_.path(), L"NextUpdateCheckTime", value);
        return static_cast<int64_t>(value);
    };
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    state.RecordCheckTime(86400);
    EXPECT_GE(next(), now + 86400);
    EXPECT_LE(next(), now + 2 + 86400 + 8640);

    // A back-off decides, earlier or later than the interval would.
    state.RecordCheckTime(86400, 3600);
    EXPECT_GE(next(), now + 3600);
    EXPECT_LE(next(), now + 2 + 3600);
    EXPECT_FALSE(state.IsCheckDue(86400));
    SetRegDword(HKEY_CURRENT_USER, key_.path(), L"NextUpdateCheckTime", static_cast<DWORD>(now - 1));
    EXPECT_TRUE(state.IsCheckDue(86400));  // though the last check was just now
    state.RecordCheckTime(86400, 30 * 86400);  // never more than a week
    EXPECT_LE(next(), now + 2 + 604800);

    // A time no rule here could have written counts as none: the last
    // check decides.
    SetRegDword(HKEY_CURRENT_USER, key_.path(), L"NextUpdateCheckTime", static_cast<DWORD>(now + 400 * 86400));
    SetRegDword(HKEY_CURRENT_USER, key_.path(), L"LastUpdateCheckTime", static_cast<DWORD>(now - 86400 - 1));
    EXPECT_TRUE(state.IsCheckDue(86400));
}

TEST_F(ProductUpdateStateTest, InstallerParamsFromTheProductKey) {
    ProductUpdateState state(context_, "");
    EXPECT_EQ(state.InstallerParams(), "");
    SetRegString(HKEY_CURRENT_USER, key_.path(), L"InstallerParams", L"/lang de a&b");
    EXPECT_EQ(state.InstallerParams(), "/lang de a&b");
    EXPECT_EQ(UpdateCheckQuery("", "", state.InstallerParams()), "comp=&compversion=&inparams=%2Flang%20de%20a%26b");
}

}  // namespace
