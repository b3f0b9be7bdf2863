// Reading a news reply: the "messagelist" document a channel check receives.
//
// The reply enters through the guarded XML door. What it changes in the
// user's stored state (the show delay, the product state) goes through a
// small interface, so this reading is platform-free and is tested and
// fuzzed natively; the registry side is NewsStateRegistry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "frame/outside_xml.h"

class TiXmlDocument;
class TiXmlElement;

// Stored state that a reply reads or changes.
class INewsStateStore {
public:
    virtual ~INewsStateStore() = default;
    // "LastMsg" of the channel being checked; -1 when none was shown yet.
    virtual int32_t LastMsg() const = 0;
    // "newdelaydays": minimum days between two shown messages.
    virtual void StoreShowDelayDays(int32_t days) = 0;
    // "newstate": the product state sent with later requests.
    virtual void StoreState(const std::string& state) = 0;
};

struct NewsReply {
    NewsReply();
    ~NewsReply();
    NewsReply(const NewsReply&) = delete;
    NewsReply& operator=(const NewsReply&) = delete;

    // Forgets everything, as before the first reply.
    void Clear();

    OutsideXmlResult parse = OutsideXmlResult::kUnparsable;
    // Kept only while it holds a message: `html` points into it.
    std::unique_ptr<TiXmlDocument> document;
    const TiXmlElement* html = nullptr;
    int32_t messageNumber = 0;
    std::string messageUrl;
    bool hasInfo = false;     // a complete message ("num", "url", description/html)
    bool hasNewInfo = false;  // ... numbered above the channel's LastMsg
    int32_t delayDays = -1;   // the last "newdelaydays" seen, -1 for none
    bool sawInfoElement = false;  // an "info" element was read: the show delay is read again
    bool stale = false;       // a signed reply past its "expires": nothing applied
};

// How a reply is held: a signed one (its signature checked by the caller)
// must be fresh at `now`, or nothing of it is applied.
struct ReplyTrust {
    bool signedReply = false;
    int64_t now = 0;
};

// Parses `length` bytes of a reply body and applies it.
void InterpretReply(const char* data, size_t length, INewsStateStore& store, NewsReply& reply,
                    const ReplyTrust& trust = ReplyTrust());

// "newdelaydays" and "newstate" of the list element or of an info element.
void ApplyListAttributes(const TiXmlElement& element, INewsStateStore& store, NewsReply& reply);
// An "info" element: its attributes, then the message it describes.
void ApplyInfoElement(const TiXmlElement& info, INewsStateStore& store, NewsReply& reply);

// A signed decimal attribute: optional blanks and sign, at least one digit,
// anything after the digits ignored; clamped to the 32-bit range.
bool ParseReplyInteger(const char* text, int32_t& value);
