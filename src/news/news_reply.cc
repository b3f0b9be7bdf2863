/*
 * Turns a news server's reply body into a NewsReply and writes the delay days and state it carries
 * through INewsStateStore. InterpretReply clears the reply, parses the body, drops a signed root
 * that is not fresh, and then applies the messagelist root's attributes and its first info
 * element. ApplyInfoElement fills the number, address and html pointer one at a time, and sets
 * hasInfo only when all of them are present. The parsed document stays in the reply only when it
 * has info, because html points into it.
 */
#include "news/news_reply.h"

#include <cstring>
#include <limits>

#include <tinyxml.h>

#include "frame/signed_answer.h"

NewsReply::NewsReply() = default;
NewsReply::~NewsReply() = default;

void NewsReply::Clear() {
    parse = OutsideXmlResult::kUnparsable;
    html = nullptr;
    document.reset();
    messageNumber = 0;
    messageUrl.clear();
    hasInfo = hasNewInfo = false;
    delayDays = -1;
    sawInfoElement = false;
    stale = false;
}

// Skips leading whitespace and takes an optional sign and at least one digit, ignoring any text
// after the digits. Values clamp to the int32 range: "12abc" gives 12, "3000000000" gives
// 2147483647, "-99999999999" gives -2147483648, and "+" or null fails.
bool ParseReplyInteger(const char* text, int32_t& value) {
    if (!text) return false;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    int64_t magnitude = 0;
    const int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > limit) magnitude = limit;  // stays clamped for any further digit
    }
    int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > std::numeric_limits<int32_t>::max()) signedValue = std::numeric_limits<int32_t>::max();
    value = static_cast<int32_t>(signedValue);
    return true;
}

// If newdelaydays is missing or unparsable, reply.delayDays becomes -1 and nothing is stored.
// newstate is stored as it stands. Both the root and the info element pass through here, so the
// info element's values are written last.
void ApplyListAttributes(const TiXmlElement& element, INewsStateStore& store, NewsReply& reply) {
    int32_t days = 0;
    if (ParseReplyInteger(element.Attribute("newdelaydays"), days)) {
        reply.delayDays = days;
        store.StoreShowDelayDays(days);
    } else {
        reply.delayDays = -1;
    }
    if (const char* state = element.Attribute("newstate")) store.StoreState(state);
}

void ApplyInfoElement(const TiXmlElement& info, INewsStateStore& store, NewsReply& reply) {
    ApplyListAttributes(info, store, reply);
    reply.sawInfoElement = true;

    int32_t number = 0;
    // Each missing part ends the method with hasInfo still false, while sawInfoElement is already
    // true.
    if (!ParseReplyInteger(info.Attribute("num"), number)) return;
    reply.messageNumber = number;
    const char* url = info.Attribute("url");
    if (!url) return;
    reply.messageUrl = url;
    const TiXmlElement* description = info.FirstChildElement("description");
    if (!description) return;
    const TiXmlElement* html = description->FirstChildElement("html");
    if (!html) return;
    reply.html = html;
    reply.hasInfo = true;
    // Only a strictly larger number is new: with a stored 3, num 3 is not new and num 4 is.
    if (store.LastMsg() < number) reply.hasNewInfo = true;
}

void InterpretReply(const char* data, size_t length, INewsStateStore& store, NewsReply& reply,
                    const ReplyTrust& trust) {
    reply.Clear();
    auto document = std::make_unique<TiXmlDocument>();
    reply.parse = ParseOutsideXml(data, length, *document);
    if (reply.parse == OutsideXmlResult::kParsed) {
        const TiXmlElement* root = document->RootElement();
        // Expiry is checked only when signed replies are required. A root that is not fresh is
        // dropped, so nothing from it is stored.
        if (root && trust.signedReply &&
            CheckAnswerExpiry(root->Attribute("expires"), trust.now) != AnswerExpiry::kFresh) {
            reply.stale = true;
            root = nullptr;
        }
        if (root && std::strcmp(root->Value(), "messagelist") == 0) {
            ApplyListAttributes(*root, store, reply);
            if (const TiXmlElement* info = root->FirstChildElement("info")) ApplyInfoElement(*info, store, reply);
        }
    }
    // Otherwise the document is destroyed on return, so html is cleared so that it does not point
    // into a freed document.
    if (reply.hasInfo) {
        reply.document = std::move(document);
    } else {
        reply.html = nullptr;
    }
}
