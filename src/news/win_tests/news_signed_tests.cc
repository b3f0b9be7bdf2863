// News replies of a service that signs its answers, checked by an
// installation that asks for signed answers: only a fresh reply signed by a
// key the library trusts is stored and shown.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "news_fixture.h"
#include "update/win_tests/signing_fixture.h"

using namespace newstest;

namespace {

#ifdef VEL_ANSWER_PRIVATE_KEY_PEM

// Every request of the service gets the reply of the test while one lives;
// afterwards an empty list, so that the update checks of later tests are
// offered nothing.
class NeutralRouteAfterwards {
public:
    // Leaving an empty message list routed means later checks are offered no message.
    ~NeutralRouteAfterwards() { RouteNews("<messagelist/>"); }
};

TEST(SignedNews, OnlyAFreshReplySignedByATrustedKeyIsStoredAndShown) {
    ASSERT_TRUE(SharedInstallation().ok()) << SharedInstallation().error();
    const auto first = TestSigningKey::FromPemFile(VEL_ANSWER_PRIVATE_KEY_PEM);
    const auto second = TestSigningKey::FromPemFile(VEL_ANSWER2_PRIVATE_KEY_PEM);
    const TestSigningKey unknown;
    // Expiry times are epoch seconds: the fresh one lies a day ahead, the stale one an hour
    // behind.
    const std::string fresh = " newstate=\"signed\" expires=\"" + std::to_string(std::time(nullptr) + 86400) + "\"";
    const std::string stale = " newstate=\"signed\" expires=\"" + std::to_string(std::time(nullptr) - 3600) + "\"";
    // The newline is part of the signed text, so the signed and unsigned cases carry the same
    // bytes.
    const std::string xml = MessageReply(8, "u", fresh) + "\n";
    std::string changed = SignAnswer(*first, xml);
    // Offset 5 past num=" is the digit 8, so the signed reply afterwards claims message 9.
    changed[changed.find("num=\"8\"") + 5] = '9';

    // Only the two trusted keys pass. Unsigned, unknown-key, altered, expired and expiry-less
    // replies all give wParam 0 and leave State unwritten.
    struct Case {
        const char* what;
        std::string body;
        WPARAM wParam;
        const wchar_t* state;
    } cases[] = {
        {"signed by the first trusted key", SignAnswer(*first, xml), 1, L"signed"},
        {"signed by the second trusted key", SignAnswer(*second, xml), 1, L"signed"},
        {"unsigned", xml, 0, L"<missing>"},
        {"signed by an unknown key", SignAnswer(unknown, xml), 0, L"<missing>"},
        {"one byte changed after signing", changed, 0, L"<missing>"},
        {"expired", SignAnswer(*first, MessageReply(8, "u", stale) + "\n"), 0, L"<missing>"},
        {"without expires", SignAnswer(*first, MessageReply(8, "u", " newstate=\"signed\"") + "\n"), 0,
         L"<missing>"},
    };
    // Destroyed in reverse order, the neutral route is set first and the ini requirement is
    // cleared last.
    RequireSignedAnswersScope required;
    NeutralRouteAfterwards neutral;
    for (const Case& k : cases) {
        Checker c;
        CallbackWindow callback;
        c.api.setChannelID(c.h, "news");
        c.api.setCallbackWindow(c.h, callback.handle(), kCallbackMessage);
        // With 7 stored, number 8 counts as new only if the reply is accepted.
        c.SetDword(L"InfoChannel_news_LastMsg", 7);
        RouteNews(k.body);
        callback.completions.clear();
        ASSERT_EQ(c.api.start(c.h), 1) << k.what;
        ASSERT_TRUE(PumpUntil([&] { return !callback.completions.empty(); }, 20000)) << k.what;
        EXPECT_EQ(callback.completions.front().wParam, k.wParam) << k.what;
        EXPECT_EQ(c.api.hasNewInfo(c.h), static_cast<int>(k.wParam)) << k.what;
        EXPECT_EQ(c.GetString(L"State"), k.state) << k.what << ": a refused reply stores nothing";
    }
}

TEST(SignedNews, WithoutTheRequirementAnUnsignedReplyIsTakenAsBefore) {
    ASSERT_TRUE(SharedInstallation().ok()) << SharedInstallation().error();
    // No RequireSignedAnswersScope here, so the ini is empty and a reply without signature or
    // expires is accepted.
    NeutralRouteAfterwards neutral;
    Checker c;
    CallbackWindow callback;
    c.api.setChannelID(c.h, "news");
    c.api.setCallbackWindow(c.h, callback.handle(), kCallbackMessage);
    c.SetDword(L"InfoChannel_news_LastMsg", 7);
    RouteNews(MessageReply(8, "u", " newstate=\"plain\""));
    ASSERT_EQ(c.api.start(c.h), 1);
    ASSERT_TRUE(PumpUntil([&] { return !callback.completions.empty(); }, 20000));
    EXPECT_EQ(callback.completions.front().wParam, 1u);
    // The unsigned reply's newstate is stored just as a signed one's would be.
    EXPECT_EQ(c.GetString(L"State"), L"plain");
}

#endif

}  // namespace
