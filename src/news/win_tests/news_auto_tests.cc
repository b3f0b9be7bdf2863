// Automatic mode: the walk over the enabled channels, the stop at the first
// new message, and the two results that do nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <string>
#include <thread>

#include "news_fixture.h"

using namespace newstest;

namespace {

// The auto window lives while automatic mode walks the channels, so its absence marks the end of
// the walk.
bool AutoWindowExists() {
    return ::FindWindowA("Velmoran Info Checker Auto Message Window", nullptr) != nullptr;
}

// Reads the channel value from each request target after index first; 9 is the length of
// "&channel=". With no further '&', end is npos and substr takes the rest of the target.
std::vector<std::string> ChannelsRequestedSince(size_t first) {
    std::vector<std::string> channels;
    const auto targets = RequestTargets();
    for (size_t i = first; i < targets.size(); ++i) {
        const size_t at = targets[i].find("&channel=");
        if (at == std::string::npos) continue;
        const size_t end = targets[i].find('&', at + 1);
        channels.push_back(targets[i].substr(at + 9, end - at - 9));
    }
    return channels;
}

// alpha enabled, beta disabled, gamma configured as enabled: all configured,
// so no dialog comes up.
void ThreeChannels(Checker& c) {
    c.SetString(L"InfoChannelID_0", L"alpha");
    c.SetString(L"InfoChannelID_1", L"beta");
    c.SetString(L"InfoChannelID_2", L"gamma");
    // beta gets an explicit 0, so it is configured but disabled.
    c.SetDword(L"InfoChannel_alpha_Enabled", 1);
    c.SetDword(L"InfoChannel_beta_Enabled", 0);
    c.SetDword(L"InfoChannel_gamma_Enabled", 1);
}

TEST(AutoMode, WalksTheEnabledChannels) {
    Checker c;
    ThreeChannels(c);
    // beta gets a route too, so a request for it would be answered; only the list of requests
    // shows that it is skipped.
    RouteNews("<messagelist/>", "alpha");
    RouteNews("<messagelist/>", "beta");
    RouteNews("<messagelist/>", "gamma");
    // Requests are counted from here, so earlier tests in the process do not count.
    const size_t first = Server().Requests().size();
    EXPECT_EQ(c.api.startAllAuto(c.h), 0);
    EXPECT_TRUE(PumpUntil([] { return !AutoWindowExists(); }, 20000));
    EXPECT_EQ(ChannelsRequestedSince(first), (std::vector<std::string>{"alpha", "gamma"}));
}

// Message 1135 is posted, so any program can send it with any lParam: sent
// from another thread with bogus values, and with the live checker while
// its check still runs, it changes nothing and crashes nothing.
TEST(AutoMode, BogusMessagesFromAnotherThreadAreIgnored) {
    Checker c;
    ThreeChannels(c);
    nettest::Script slow;
    // The 1500 ms pause keeps alpha's check running while the bogus messages arrive.
    slow.Pause(1500).Send(nettest::OkWithLength("<messagelist/>"));
    Server().Route("~&channel=alpha&", slow);
    RouteNews("<messagelist/>", "gamma");
    const size_t first = Server().Requests().size();
    EXPECT_EQ(c.api.startAllAuto(c.h), 0);
    const HWND window = ::FindWindowA("Velmoran Info Checker Auto Message Window", nullptr);
    ASSERT_NE(window, nullptr);
    int local = 0;
    const LPARAM bogus[] = {0, 1, static_cast<LPARAM>(0xDEADBEEF), reinterpret_cast<LPARAM>(&local),
                            reinterpret_cast<LPARAM>(window), reinterpret_cast<LPARAM>(c.h)};
    std::thread sender([&] {
        // Each message is posted with wParam 1 and one of the bogus lParam values, among them the
        // window itself and the checker handle.
        for (LPARAM value : bogus) ::PostMessageA(window, WM_USER + 111, 1, value);
    });
    // Joining before pumping puts every bogus message in the queue ahead of the real replies.
    sender.join();
    EXPECT_TRUE(PumpUntil([] { return !AutoWindowExists(); }, 20000));
    EXPECT_EQ(ChannelsRequestedSince(first), (std::vector<std::string>{"alpha", "gamma"}));
}

TEST(AutoMode, StopsAtTheFirstNewMessage) {
    Checker c;
    ThreeChannels(c);
    // Alpha answers with message 4, so the walk stops there and gamma is never asked.
    RouteNews(MessageReply(4, "http://example.invalid/", "", "<p>News from <b>alpha</b>.</p>"), "alpha");
    RouteNews(MessageReply(9), "gamma");
    const size_t first = Server().Requests().size();
    EXPECT_EQ(c.api.startAllAuto(c.h), 0);
    HWND window = nullptr;
    EXPECT_TRUE(PumpUntil([&] { return (window = FindProcessWindow(L"New message")) != nullptr; }, 20000));
    EXPECT_FALSE(AutoWindowExists());
    EXPECT_EQ(ChannelsRequestedSince(first), (std::vector<std::string>{"alpha"}));
    DWORD last = 0;
    // The shown message's number is stored as the channel's LastMsg.
    EXPECT_TRUE(c.GetDword(L"InfoChannel_alpha_LastMsg", last));
    EXPECT_EQ(last, 4u);
    if (window) {
        // Pumping for half a second lets the window paint before the picture is taken.
        PumpUntil([] { return false; }, 500);
        EXPECT_FALSE(SaveWindowShot(window, L"news_auto_message_window").empty());
    }
}

TEST(AutoMode, TooSoonSinceTheLastShowIsNotChecked) {
    Checker c;
    ThreeChannels(c);
    // A show one hour ago is inside the minimum time, so startAllAuto returns 1, no connection is
    // opened and no auto window appears.
    c.SetDword(L"LastInfoChannelShowTime", static_cast<DWORD>(std::time(nullptr) - 3600));
    const int connections = Server().Connections();
    EXPECT_EQ(c.api.startAllAuto(c.h), 1);
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(Server().Connections(), connections);
    EXPECT_FALSE(AutoWindowExists());

    // With a minimum time of its own the application decides.
    c.api.setMinTimeBetweenShows(c.h, 60);
    RouteNews("<messagelist/>", "alpha");
    RouteNews("<messagelist/>", "gamma");
    EXPECT_EQ(c.api.startAllAuto(c.h), 0);
    EXPECT_TRUE(PumpUntil([] { return !AutoWindowExists(); }, 20000));
}

TEST(AutoMode, BusyServiceHoldsAutomaticModeBack) {
    Checker c;
    ThreeChannels(c);
    // A 503 reply with Retry-After 3600 must store the next allowed check time.
    Server().Route("~&channel=alpha&", nettest::Script().Send(nettest::HttpResponse(
                                           "HTTP/1.1 503 Busy", "Retry-After: 3600\r\nContent-Length: 0\r\n", "")));
    RouteNews("<messagelist/>", "gamma");
    const int64_t before = std::time(nullptr);
    EXPECT_EQ(c.api.startAllAuto(c.h), 0);
    EXPECT_TRUE(PumpUntil([] { return !AutoWindowExists(); }, 20000));
    DWORD next = 0;
    EXPECT_TRUE(c.GetDword(L"NextInfoCheckTime", next));
    // The stored time lies between the start plus 3600 and the present plus 3600.
    EXPECT_GE(static_cast<int64_t>(next), before + 3600);
    EXPECT_LE(static_cast<int64_t>(next), std::time(nullptr) + 3600);

    // Until then automatic mode asks nothing.
    const int connections = Server().Connections();
    // Before that time startAllAuto returns 1 and opens no connection.
    EXPECT_EQ(c.api.startAllAuto(c.h), 1);
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(Server().Connections(), connections);

    // Once the time has come it checks again.
    c.SetDword(L"NextInfoCheckTime", static_cast<DWORD>(std::time(nullptr) - 1));
    RouteNews("<messagelist/>", "alpha");
    EXPECT_EQ(c.api.startAllAuto(c.h), 0);
    EXPECT_TRUE(PumpUntil([] { return !AutoWindowExists(); }, 20000));
}

TEST(AutoMode, NoPackDoesNothing) {
    NoPackScope noPack;
    Checker c;
    c.api.addChannelInfo(c.h, "alpha", L"Alpha", L"");
    const int connections = Server().Connections();
    // Without a pack the run returns -2 before any request is made, and the configure text is
    // null.
    EXPECT_EQ(c.api.startAllAuto(c.h), -2);
    EXPECT_EQ(Server().Connections(), connections);
    EXPECT_EQ(c.api.getConfigureChannelsText(c.h, 1), nullptr);
}

TEST(AutoMode, ConfigureChannelsTextFromThePack) {
    Checker c;
    const wchar_t* title = c.api.getConfigureChannelsText(c.h, 1);
    ASSERT_NE(title, nullptr);
    // Argument 1 gives the title-case text and 0 the sentence-case one, both from the pack.
    EXPECT_EQ(std::wstring(title), L"Configure News Channels");
    EXPECT_EQ(std::wstring(c.api.getConfigureChannelsText(c.h, 0)), L"Configure news channels");
}

// The update channel: enabled, the update check runs first and the news walk
// follows from the update side; run again, the checker's update manager is
// kept, finds no check due and hands straight back to the walk; disabled and
// alone, the walk ends at once.
TEST(AutoMode, UpdateChannel) {
    // updateChecks counts requests whose target holds "updatecheck"; walked lists the news
    // channels requested, in order.
    struct Case {
        const char* name;
        DWORD updatesEnabled;
        bool withAlpha;
        int runs;
        size_t updateChecks;
        std::vector<std::string> walked;
    } cases[] = {
        {"enabled, then alpha", 1, true, 1, 1, {"alpha"}},
        {"enabled twice, the second check not due", 1, true, 2, 1, {"alpha", "alpha"}},
        {"disabled and alone", 0, false, 1, 0, {}},
    };
    for (const Case& k : cases) {
        Checker c;
        c.SetString(L"InfoChannelID_0", L"-updates-");
        c.SetDword(L"InfoChannel_-updates-_Enabled", k.updatesEnabled);
        if (k.withAlpha) {
            c.SetString(L"InfoChannelID_1", L"alpha");
            c.SetDword(L"InfoChannel_alpha_Enabled", 1);
        }
        RouteNews("<messagelist/>", "alpha");
        const size_t first = Server().Requests().size();
        // Each run waits for the walk to end before the next one starts, so the second run finds
        // the first one's state.
        for (int run = 0; run < k.runs; ++run) {
            EXPECT_EQ(c.api.startAllAuto(c.h), 0) << k.name;
            EXPECT_TRUE(PumpUntil([] { return !AutoWindowExists(); }, 20000)) << k.name;
        }
        EXPECT_EQ(ChannelsRequestedSince(first), k.walked) << k.name;
        const auto targets = RequestTargets();
        // Only requests made since first are counted, so checks from earlier cases in the loop do
        // not count.
        EXPECT_EQ(std::count_if(targets.begin() + static_cast<std::ptrdiff_t>(first), targets.end(),
                                [](const std::string& t) { return t.find("updatecheck") != std::string::npos; }),
                  static_cast<std::ptrdiff_t>(k.updateChecks))
            << k.name;
    }
}

}  // namespace
