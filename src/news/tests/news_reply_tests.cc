// Reading news replies against a recording store: which replies carry a
// message, which are new, what they change in the stored state, and that a
// refused reply changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <tinyxml.h>

#include "news/news_reply.h"

namespace {

// Appends each write in call order, so a case can check both the values written and how many
// writes happened; LastMsg answers with whatever the case put in lastMsg.
class RecordingStore : public INewsStateStore {
public:
    int32_t lastMsg = -1;
    std::vector<int32_t> delays;
    std::vector<std::string> states;

    int32_t LastMsg() const override { return lastMsg; }
    void StoreShowDelayDays(int32_t days) override { delays.push_back(days); }
    void StoreState(const std::string& state) override { states.push_back(state); }
};

// The attribute strings are pasted in raw, so each must begin with a space; the body carries a
// no-break-space entity so the html test can see it decoded.
std::string Message(const std::string& infoAttributes, const std::string& listAttributes = "") {
    return "<messagelist" + listAttributes + "><info" + infoAttributes +
           "><description><html><body><p>Hello&nbsp;there</p></body></html></description></info></messagelist>";
}

TEST(NewsReply, MessagesAgainstTheStoredNumber) {
    // In the "only the first info" case, substr(13) drops the leading "<messagelist>", so a
    // complete info numbered 9 follows an info numbered 1 that has no description; the result is
    // number 1 and no message. "99999999999" clamps to 2147483647, which is above the stored 5.
    struct Case {
        const char* name;
        std::string body;
        int32_t lastMsg;
        bool hasInfo;
        bool hasNewInfo;
        int32_t number;
    } cases[] = {
        {"first check takes any number", Message(" num=\"0\" url=\"http://x/\""), -1, true, true, 0},
        {"higher number is new", Message(" num=\"8\" url=\"http://x/\""), 7, true, true, 8},
        {"equal number is not", Message(" num=\"7\" url=\"http://x/\""), 7, true, false, 7},
        {"lower number is not", Message(" num=\"3\" url=\"http://x/\""), 7, true, false, 3},
        {"negative numbers compare signed", Message(" num=\"-2\" url=\"u\""), -3, true, true, -2},
        {"number read like %d", Message(" num=\" 12abc\" url=\"u\""), -1, true, true, 12},
        {"huge number clamps", Message(" num=\"99999999999\" url=\"u\""), 5, true, true, 2147483647},
        {"no url", Message(" num=\"8\""), -1, false, false, 8},
        {"number not a number", Message(" num=\"x\" url=\"u\""), -1, false, false, 0},
        {"no number", Message(" url=\"u\""), -1, false, false, 0},
        {"root of another case", "<MessageList><info num=\"1\" url=\"u\"><description><html/></description></info></MessageList>", -1, false, false, 0},
        {"no info", "<messagelist/>", -1, false, false, 0},
        {"no html", "<messagelist><info num=\"1\" url=\"u\"><description/></info></messagelist>", -1, false, false, 1},
        {"no description", "<messagelist><info num=\"1\" url=\"u\"><html/></info></messagelist>", -1, false, false, 1},
        {"only the first info counts", "<messagelist><info num=\"1\" url=\"u\"/>" + Message(" num=\"9\" url=\"u\"").substr(13), -1, false, false, 1},
        {"not XML", "this is not xml <", -1, false, false, 0},
        {"empty body", "", -1, false, false, 0},
    };
    // Each case gets a fresh store and reply, so nothing carries over between cases.
    for (const Case& c : cases) {
        RecordingStore store;
        store.lastMsg = c.lastMsg;
        NewsReply reply;
        // The default ReplyTrust is unsigned, so the freshness rule for signed replies plays no
        // part in these cases.
        InterpretReply(c.body.data(), c.body.size(), store, reply);
        EXPECT_EQ(reply.hasInfo, c.hasInfo) << c.name;
        EXPECT_EQ(reply.hasNewInfo, c.hasNewInfo) << c.name;
        EXPECT_EQ(reply.messageNumber, c.number) << c.name;
        // The document is kept only while it holds a message, so both the document and the html
        // pointer must follow hasInfo exactly.
        EXPECT_EQ(reply.document != nullptr, c.hasInfo) << c.name;
        EXPECT_EQ(reply.html != nullptr, c.hasInfo) << c.name;
    }
}

TEST(NewsReply, KeepsTheHtmlOfTheMessageWithNbspAsText) {
    RecordingStore store;
    NewsReply reply;
    const std::string body = Message(" num=\"4\" url=\"http://example.invalid/more\"");
    InterpretReply(body.data(), body.size(), store, reply);
    ASSERT_TRUE(reply.hasInfo);
    EXPECT_EQ(reply.messageUrl, "http://example.invalid/more");
    ASSERT_NE(reply.html, nullptr);
    EXPECT_STREQ(reply.html->Value(), "html");
    const TiXmlElement* p = reply.html->FirstChildElement("body")->FirstChildElement("p");
    ASSERT_NE(p, nullptr);
    // The entity became the no-break space (its bytes depend on the
    // document's declared encoding).
    const std::string text = p->GetText();
    // Only the ends of the text are compared because the bytes between them depend on the declared
    // encoding; no '&' left shows the entity was decoded and not kept as text.
    EXPECT_EQ(text.substr(0, 5), "Hello");
    EXPECT_EQ(text.substr(text.size() - 5), "there");
    EXPECT_EQ(text.find('&'), std::string::npos);
}

TEST(NewsReply, DelayAndStateFromListAndInfo) {
    struct Case {
        const char* name;
        std::string body;
        std::vector<int32_t> delays;
        std::vector<std::string> states;
        bool sawInfo;
    } cases[] = {
        {"list attributes", "<messagelist newdelaydays=\"7\" newstate=\"trial\"/>", {7}, {"trial"}, false},
        {"info attributes after list ones",
         Message(" num=\"1\" url=\"u\" newdelaydays=\"2\" newstate=\"b\"", " newdelaydays=\"9\" newstate=\"a\""),
         {9, 2}, {"a", "b"}, true},
        {"delay not a number", "<messagelist newdelaydays=\"soon\"/>", {}, {}, false},
        {"empty state is still written", "<messagelist newstate=\"\"/>", {}, {""}, false},
        {"info without message still counts", "<messagelist><info/></messagelist>", {}, {}, true},
        {"other root writes nothing", "<news newdelaydays=\"3\" newstate=\"x\"/>", {}, {}, false},
    };
    for (const Case& c : cases) {
        RecordingStore store;
        NewsReply reply;
        InterpretReply(c.body.data(), c.body.size(), store, reply);
        EXPECT_EQ(store.delays, c.delays) << c.name;
        EXPECT_EQ(store.states, c.states) << c.name;
        // sawInfoElement is set even by an empty info element that carries no message.
        EXPECT_EQ(reply.sawInfoElement, c.sawInfo) << c.name;
    }
}

TEST(NewsReply, RefusedRepliesChangeNothing) {
    std::string deep;
    // Wraps the text in 300 levels of <a>, which must be refused as too deep before any attribute
    // of the list is applied.
    for (int i = 0; i < 300; ++i) deep = "<a>" + deep + "</a>";
    const std::string hostile = "<messagelist newdelaydays=\"60\" newstate=\"x\">" + deep + "</messagelist>";
    std::string large = Message(" num=\"1\" url=\"u\"", " newstate=\"big\"");
    // "</messagelist>" is 14 characters, so the padding goes just before the closing tag and
    // pushes a well-formed body past kMaxOutsideXmlBytes.
    large.insert(large.size() - 14, std::string(kMaxOutsideXmlBytes, ' '));
    struct Case {
        const char* name;
        const std::string* body;
        OutsideXmlResult expected;
    } cases[] = {
        {"hostile nesting", &hostile, OutsideXmlResult::kTooDeep},
        {"over the size limit", &large, OutsideXmlResult::kTooLarge},
    };
    for (const Case& c : cases) {
        RecordingStore store;
        NewsReply reply;
        InterpretReply(c.body->data(), c.body->size(), store, reply);
        EXPECT_EQ(reply.parse, c.expected) << c.name;
        EXPECT_FALSE(reply.hasInfo) << c.name;
        // Both bodies carry list attributes; empty write logs show that a refused reply stores
        // nothing.
        EXPECT_TRUE(store.delays.empty()) << c.name;
        EXPECT_TRUE(store.states.empty()) << c.name;
    }
}

TEST(NewsReply, ANewReplyDropsTheOldMessage) {
    RecordingStore store;
    NewsReply reply;
    const std::string first = Message(" num=\"5\" url=\"u\"");
    InterpretReply(first.data(), first.size(), store, reply);
    ASSERT_TRUE(reply.hasInfo);
    const std::string second = "<messagelist/>";
    // The same NewsReply is reused: a second reply without a message must drop the first document,
    // the html pointer into it and the url.
    InterpretReply(second.data(), second.size(), store, reply);
    EXPECT_FALSE(reply.hasInfo);
    EXPECT_EQ(reply.document, nullptr);
    EXPECT_EQ(reply.html, nullptr);
    EXPECT_TRUE(reply.messageUrl.empty());
}

}  // namespace
