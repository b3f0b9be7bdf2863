// Channel checks through the exports against a scripted loopback server:
// the request address, the reading of replies, the stored state, the size
// limit and aborting.
#include <gtest/gtest.h>

#include <objbase.h>

#include <ctime>
#include <string>

#include "news_fixture.h"

using namespace newstest;

namespace {

// Gives the target of the most recent request the shared server has recorded, or an empty string
// if none has arrived. Because the server is shared, this may be an earlier test's request when
// the check sent none.
std::string LastTarget() {
    const auto targets = RequestTargets();
    return targets.empty() ? std::string() : targets.back();
}

// Starts a check and waits for its completion message.
Completion CheckOnce(Checker& c, CallbackWindow& callback) {
    // Clearing first makes front() the completion of this start, not one left from before. If
    // nothing arrives within 20 seconds, {99, 0} is returned instead of reading an empty vector,
    // so the caller's wParam checks fail.
    callback.completions.clear();
    EXPECT_EQ(c.api.start(c.h), 1);
    EXPECT_TRUE(PumpUntil([&] { return !callback.completions.empty(); }, 20000));
    return callback.completions.empty() ? Completion{99, 0} : callback.completions.front();
}

// A tail longer than the text gives false before compare() could be handed an offset that wraps
// below zero.
bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(NewsCheck, RequestAddressCarriesChannelLastMessageAndChannelStates) {
    ASSERT_TRUE(SharedInstallation().ok()) << SharedInstallation().error();
    Checker c;
    CallbackWindow callback;
    c.api.setChannelID(c.h, "news");
    c.api.setCallbackWindow(c.h, callback.handle(), kCallbackMessage);
    c.SetString(L"InfoChannelID_0", L"news");
    c.SetString(L"InfoChannelID_2", L"tips");  // after a gap: not read
    c.SetString(L"State", L"trial run");
    RouteNews("<messagelist/>");

    CheckOnce(c, callback);
    std::string target = LastTarget();
    EXPECT_EQ(target.rfind("/linktarget/?target=newshtml&product=P&version=&edition=&lang=en-us&syslang=", 0), 0u)
        << target;
    EXPECT_NE(target.find("&os=winnt&osversion="), std::string::npos) << target;
    // Tips under InfoChannelID_2 is absent from cstat because the gap at index 1 ends the list.
    // News with no Enabled value is reported as "-", and lastmsg stays empty while no number is
    // stored.
    EXPECT_TRUE(EndsWith(target, "&state=trial%20run&cstat=news%3D-&agent=velinet-1.50&channel=news&lastmsg="))
        << target;

    // The same checker again: what changed in the registry meanwhile is sent.
    c.SetDword(L"InfoChannel_news_LastMsg", 7);
    // Setting Enabled to 1 turns news from "-" into "on" in cstat on the next check.
    c.SetDword(L"InfoChannel_news_Enabled", 1);
    c.SetString(L"State", L"paid");
    CheckOnce(c, callback);
    // The same handle reads the registry again at each start, so the new State, the "on" flag and
    // the stored 7 all appear.
    EXPECT_TRUE(EndsWith(LastTarget(), "&state=paid&cstat=news%3Don&agent=velinet-1.50&channel=news&lastmsg=7"))
        << LastTarget();

    // An application address is requested as it stands.
    nettest::Script script;
    script.Send(nettest::OkWithLength("<messagelist/>"));
    Server().Route("/own/news", script);
    // With its own URL set, the request goes to that path and query unchanged, with no product,
    // state or channel parameters added.
    c.api.setURL(c.h, Server().Url("/own/news?id=3&x").c_str());
    CheckOnce(c, callback);
    EXPECT_EQ(LastTarget(), "/own/news?id=3&x");
}

TEST(NewsCheck, StartNeedsAChannelAndARegistryKey) {
    NewsApi& api = SharedInstallation().api();
    // A handle made directly has no registry key, unlike a Checker's, so start refuses even with a
    // channel, and hasNewInfo then reports -1 rather than 0.
    vinet_InfoCheckHandle bare = api.create();
    api.setChannelID(bare, "news");
    EXPECT_EQ(api.start(bare), 0);  // no registry key
    EXPECT_EQ(api.hasNewInfo(bare), -1);
    api.destroy(bare);

    Checker c;
    // The Checker sets a registry key but no channel, which is just as fatal to start.
    EXPECT_EQ(c.api.start(c.h), 0);  // no channel
}

TEST(NewsCheck, RepliesAgainstTheStoredState) {
    // The 150000 filler characters push this reply past 102400 bytes, yet the table expects it
    // still to count as a newer message (1 above the stored 1 is not enough, so num 5 is used).
    std::string large = MessageReply(5, "http://example.invalid/", "", "<p>" + std::string(150000, 'x') + "</p>");
    std::string deep;
    // 300 nested b elements; the table expects the whole reply refused, so even its root's
    // newdelaydays and newstate are not stored.
    for (int i = 0; i < 300; ++i) deep = "<b>" + deep + "</b>";
    deep = "<messagelist newdelaydays=\"9\" newstate=\"hostile\">" + deep + "</messagelist>";
    // Read each row against lastMsg: a num above it gives wParam 1, an equal or lower one gives 0
    // but still stores the list attributes. A root spelled MessageList gives 0 and stores nothing,
    // although its num 9 exceeds 7.
    struct Case {
        const char* name;
        std::string body;
        DWORD lastMsg;  // 0xFFFFFFFF: none stored
        WPARAM wParam;
        const wchar_t* state;  // "State" afterwards
        DWORD delayDays;       // "InfoChannelShowDelayDays" afterwards, 0 = missing
    } cases[] = {
        {"first message", MessageReply(0), 0xFFFFFFFF, 1, L"<missing>", 0},
        {"newer message", MessageReply(8), 7, 1, L"<missing>", 0},
        {"same message", MessageReply(7), 7, 0, L"<missing>", 0},
        {"list attributes stored", MessageReply(3, "u", " newdelaydays=\"12\" newstate=\"paid\""), 7, 0, L"paid", 12},
        {"other root case", "<MessageList newstate=\"x\"><info num=\"9\" url=\"u\"/></MessageList>", 7, 0,
         L"<missing>", 0},
        {"nbsp in the body", MessageReply(9, "u", "", "<p>a&nbsp;b</p>"), 7, 1, L"<missing>", 0},
        {"reply over 102400 bytes", large, 1, 1, L"<missing>", 0},
        {"refused nesting", deep, 1, 0, L"<missing>", 0},
        {"not XML", "<<<", 1, 0, L"<missing>", 0},
    };
    for (const Case& k : cases) {
        Checker c;
        CallbackWindow callback;
        c.api.setChannelID(c.h, "news");
        c.api.setCallbackWindow(c.h, callback.handle(), kCallbackMessage);
        // Rows with 0xFFFFFFFF leave the value unset; the read at 124 then leaves last at
        // 0xFFFFFFFF, which matches that row.
        if (k.lastMsg != 0xFFFFFFFF) c.SetDword(L"InfoChannel_news_LastMsg", k.lastMsg);
        RouteNews(k.body);
        const Completion done = CheckOnce(c, callback);
        EXPECT_EQ(done.wParam, k.wParam) << k.name;
        // lParam carries the checker's handle, so a window serving several checkers can tell them
        // apart.
        EXPECT_EQ(done.lParam, reinterpret_cast<LPARAM>(c.h)) << k.name;
        EXPECT_EQ(c.api.hasFinished(c.h), 1) << k.name;
        EXPECT_EQ(c.api.hasNewInfo(c.h), static_cast<int>(k.wParam)) << k.name;
        EXPECT_EQ(c.GetString(L"State"), k.state) << k.name;
        DWORD delay = 0;
        // A missing value leaves delay at 0, which is how the table encodes "missing".
        c.GetDword(L"InfoChannelShowDelayDays", delay);
        EXPECT_EQ(delay, k.delayDays) << k.name;
        DWORD last = 0xFFFFFFFF;
        c.GetDword(L"InfoChannel_news_LastMsg", last);
        EXPECT_EQ(last, k.lastMsg) << k.name << ": only showing stores the number";
    }
}

TEST(NewsCheck, ABodyBeyondTheLimitIsAFailedCheck) {
    // The server announces far more than the limit and keeps sending.
    const std::string chunk(64 * 1024, 'x');
    nettest::Script script;
    // The head announces 100000000 bytes. The 40 chunks of 64 KiB add 2621440 bytes, and then the
    // connection stalls, so only a size limit, not the end of the body, can finish this check.
    script.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n<messagelist>");
    for (int i = 0; i < 40; ++i) script.Send(chunk);
    script.Stall();
    Server().Route("/linktarget/", script);

    Checker c;
    CallbackWindow callback;
    c.api.setChannelID(c.h, "news");
    c.api.setCallbackWindow(c.h, callback.handle(), kCallbackMessage);
    const Completion done = CheckOnce(c, callback);
    EXPECT_EQ(done.wParam, 0u);
    EXPECT_EQ(c.api.hasNewInfo(c.h), 0);
}

TEST(NewsCheck, AbortDuringTheDownloadStillReports) {
    nettest::Script script;
    // The head promises 5000 bytes, but only the list's opening tag follows before the stall, so
    // the download can never complete on its own.
    script.Send("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n<messagelist>").Stall();
    Server().Route("/linktarget/", script);

    Checker c;
    CallbackWindow callback;
    c.api.setChannelID(c.h, "news");
    c.api.setCallbackWindow(c.h, callback.handle(), kCallbackMessage);
    // The server is shared, so counting connections first lets the wait below detect this check's
    // own connection.
    const int before = Server().Connections();
    ASSERT_EQ(c.api.start(c.h), 1);
    ASSERT_TRUE(PumpUntil([&] { return Server().Connections() > before; }, 10000));
    ::Sleep(200);  // the head and a part of the body have arrived
    EXPECT_EQ(c.api.hasFinished(c.h), 0);
    EXPECT_EQ(c.api.abort(c.h), 1);
    // Abort finishes the check at once, yet the completion message is still posted afterwards,
    // with wParam 0.
    EXPECT_EQ(c.api.hasFinished(c.h), 1);
    EXPECT_EQ(c.api.hasNewInfo(c.h), 0);
    ASSERT_TRUE(PumpUntil([&] { return !callback.completions.empty(); }, 5000));
    EXPECT_EQ(callback.completions.front().wParam, 0u);
}

TEST(ShowDelay, StoredDaysAgainstTheLastShow) {
    // LastInfoChannelShowTime is stored as seconds since the epoch in a DWORD, so each case writes
    // now minus its age.
    const DWORD now = static_cast<DWORD>(std::time(nullptr));
    struct Case {
        const char* name;
        DWORD delayDays;  // 0xFFFFFFFF: not stored
        DWORD shownAgo;   // seconds; 0xFFFFFFFF: never shown
        int expired;
    } cases[] = {
        {"never shown", 0xFFFFFFFF, 0xFFFFFFFF, 1},
        {"default four days, three ago", 0xFFFFFFFF, 3 * 86400, 0},
        {"default four days, five ago", 0xFFFFFFFF, 5 * 86400, 1},
        {"0 counts as one day", 0, 2 * 86400, 1},
        {"0 counts as one day, an hour ago", 0, 3600, 0},
        {"100 counts as sixty days", 100, 59 * 86400, 0},
        {"100 counts as sixty days, 61 ago", 100, 61 * 86400, 1},
    };
    // Without a stored value the default is four days; 0 is raised to one day and 100 lowered to
    // sixty. For example, 61 days ago against sixty days is expired, and 59 days is not.
    for (const Case& k : cases) {
        Checker c;
        if (k.delayDays != 0xFFFFFFFF) c.SetDword(L"InfoChannelShowDelayDays", k.delayDays);
        if (k.shownAgo != 0xFFFFFFFF) c.SetDword(L"LastInfoChannelShowTime", now - k.shownAgo);
        EXPECT_EQ(c.api.hasMinTimeBetweenShowsExpired(c.h), k.expired) << k.name;
    }
    Checker c;
    c.SetDword(L"LastInfoChannelShowTime", now - 10);
    // -1 makes the wait count as over although the last show was only 10 seconds ago; 60 makes
    // those 10 seconds too recent.
    c.api.setMinTimeBetweenShows(c.h, -1);
    EXPECT_EQ(c.api.hasMinTimeBetweenShowsExpired(c.h), 1);
    c.api.setMinTimeBetweenShows(c.h, 60);
    EXPECT_EQ(c.api.hasMinTimeBetweenShowsExpired(c.h), 0);
}

TEST(NewsCheck, NullHandleAndNullStrings) {
    NewsApi& api = SharedInstallation().api();
    EXPECT_EQ(api.start(nullptr), 0);
    EXPECT_EQ(api.hasFinished(nullptr), 1);
    EXPECT_EQ(api.hasNewInfo(nullptr), 0);
    EXPECT_EQ(api.showInfo(nullptr), 0);
    EXPECT_EQ(api.abort(nullptr), 1);
    EXPECT_EQ(api.hasChannels(nullptr), 0);
    EXPECT_EQ(api.getConfigureChannelsText(nullptr, 1), nullptr);
    api.destroy(nullptr);

    Checker c;
    c.api.setChannelID(c.h, nullptr);
    c.api.setURL(c.h, nullptr);
    c.api.setTopText(c.h, nullptr);
    // Each setter must accept null strings; the start below shows the null channel was taken as
    // empty.
    c.api.addChannelInfo(c.h, nullptr, nullptr, nullptr);
    EXPECT_EQ(c.api.start(c.h), 0);  // a null channel is an empty one
}

TEST(LinkTarget, BaseFromTheIniAndTheCallersIdentity) {
    NewsApi& api = SharedInstallation().api();
    // The space in "P x" is sent as %20, while the extra query "a=1&b=2" is appended after agent
    // exactly as given.
    char* url = api.makeLinkTargetURL("buy", "P x", "1.0", "std", "en-us", "a=1&b=2");
    ASSERT_NE(url, nullptr);
    // The URL is copied before CoTaskMemFree releases the library's buffer.
    const std::string text = url;
    ::CoTaskMemFree(url);
    // The base comes from the shared installation's configured service address, built from the
    // server's port.
    const std::string base = "http://127.0.0.1:" + std::to_string(Server().Port());
    EXPECT_EQ(text.rfind(base + "/linktarget/?target=buy&product=P%20x&version=1.0&edition=std&lang=en-us&syslang=", 0),
              0u) << text;
    EXPECT_TRUE(EndsWith(text, "&state=&cstat=&agent=velinet-1.50&a=1&b=2")) << text;

    // Null arguments each give an empty parameter rather than a null result.
    url = api.makeLinkTargetURL(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(std::string(url).rfind(base + "/linktarget/?target=&product=&version=&edition=&lang=&syslang=", 0), 0u)
        << url;
    ::CoTaskMemFree(url);
}

TEST(LinkTarget, AConfiguredProductStaysWhenTheAppMayNotOverride) {
    Installation& installation = SharedInstallation();
    // With AllowAppToOverride=no, the ini's Product wins over the caller's "Other".
    installation.WriteIni("Product=Fixed\r\nAllowAppToOverride=no\r\n");
    char* url = installation.api().makeLinkTargetURL("buy", "Other", "", nullptr, "de-de", nullptr);
    // The ini is reset before any ASSERT can return early, so later tests never see these
    // settings.
    installation.WriteIni("");
    ASSERT_NE(url, nullptr);
    const std::string base = "http://127.0.0.1:" + std::to_string(Server().Port());
    EXPECT_EQ(std::string(url).rfind(base + "/linktarget/?target=buy&product=Fixed&version=&edition=&lang=de-de&", 0), 0u)
        << url;
    ::CoTaskMemFree(url);
}

}  // namespace
