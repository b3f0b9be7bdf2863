/*
 * Tests HeadParser, which reads a response's status line and headers fed in any pieces, stops
 * consuming at the blank line, and reports the status, reason, framing (Content-Length, chunked)
 * and redirect target. When asked for, it also accepts partial answers and proxy challenges. A
 * status it does not accept throws CHTTPError, a malformed head throws a plain protocol error, and
 * either leaves the parser failed until Reset. ParseContentRange and PrepareRedirect, which builds
 * the next request from a redirect's Location, are checked too.
 */
#include "net/http_error.h"
#include "net/http_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds text in pieces of the given size, as a stream would, and returns the
// number of bytes consumed in total. Stops feeding once the head is complete.
size_t FeedInPieces(HeadParser& parser, const std::string& text, size_t piece) {
    size_t consumed = 0;
    for (size_t pos = 0; pos < text.size() && !parser.IsComplete(); pos += piece) {
        const size_t len = std::min(piece, text.size() - pos);
        const size_t used = parser.Feed(text.data() + pos, len);
        EXPECT_LE(used, len);
        consumed += used;
        // Until the head is complete each piece must be taken whole; only the piece that holds the
        // blank line may be taken in part.
        if (!parser.IsComplete())
            EXPECT_EQ(used, len);
    }
    return consumed;
}

// Every way of feeding text that matters: whole, byte by byte, a few odd
// piece sizes, and every split into two pieces.
std::vector<std::vector<size_t>> SplitPlans(size_t size) {
    std::vector<std::vector<size_t>> plans;
    // Single-entry plans are piece sizes for FeedInPieces ({size} feeds everything at once);
    // two-entry plans are the two sides of a cut.
    for (size_t piece : {size, size_t{1}, size_t{2}, size_t{3}, size_t{7}})
        plans.push_back({piece});
    for (size_t cut = 1; cut < size; ++cut)
        plans.push_back({cut, size - cut});
    return plans;
}

// The plan's length tells the two kinds apart; the second side of a cut is fed only when the first
// did not finish the head.
size_t FeedPlan(HeadParser& parser, const std::string& text, const std::vector<size_t>& plan) {
    if (plan.size() == 1)
        return FeedInPieces(parser, text, plan[0]);
    size_t consumed = parser.Feed(text.data(), plan[0]);
    if (!parser.IsComplete())
        consumed += parser.Feed(text.data() + plan[0], plan[1]);
    return consumed;
}

// contentLength is -1 when no usable Content-Length is present, and location is empty when the
// head gives none.
struct HeadCase {
    const char* name;
    std::string head;  // the full head, blank line included
    int32_t status;
    const char* reason;
    int64_t contentLength;
    bool chunked;
    bool redirect;
    const char* location;
};

// The parser is lenient: a lower-case version, any minor, extra spaces, a leading zero in the
// status. A Content-Length that is empty, not all digits or too large is ignored (-1), as are
// names that only resemble it; a later Transfer-Encoding: identity cancels chunked. A bare LF
// never ends a line, so in that case Content-Length sits inside the X line and the head ends only
// at the final CR LF CR LF.
const HeadCase kAccepted[] = {
    {"plain", "HTTP/1.1 200 OK\r\nContent-Length: 42\r\n\r\n", 200, "OK", 42, false, false, ""},
    {"HTTP/1.0", "HTTP/1.0 200 OK\r\n\r\n", 200, "OK", -1, false, false, ""},
    {"lower-case version", "http/1.1 200 OK\r\n\r\n", 200, "OK", -1, false, false, ""},
    {"any minor", "HTTP/1.12 200 OK\r\n\r\n", 200, "OK", -1, false, false, ""},
    {"spaces around tokens", "  HTTP/1.1   200   All  fine \r\n\r\n", 200, "All  fine ", -1,
     false, false, ""},
    {"leading zero in status", "HTTP/1.1 0200 OK\r\n\r\n", 200, "OK", -1, false, false, ""},
    {"no reason", "HTTP/1.1 200\r\n\r\n", 200, "", -1, false, false, ""},
    {"length 0", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 200, "OK", 0, false, false, ""},
    {"length without space", "HTTP/1.1 200 OK\r\nContent-Length:17\r\n\r\n", 200, "OK", 17,
     false, false, ""},
    {"length, odd spacing and case", "HTTP/1.1 200 OK\r\n  content-LENGTH  :  5 \r\n\r\n", 200,
     "OK", 5, false, false, ""},
    {"64-bit length", "HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n\r\n", 200, "OK",
     5000000000LL, false, false, ""},
    {"length with letter ignored", "HTTP/1.1 200 OK\r\nContent-Length: 12a\r\n\r\n", 200, "OK",
     -1, false, false, ""},
    {"empty length ignored", "HTTP/1.1 200 OK\r\nContent-Length: \r\n\r\n", 200, "OK", -1,
     false, false, ""},
    {"overflowing length ignored",
     "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", 200, "OK", -1, false,
     false, ""},
    {"other headers ignored",
     "HTTP/1.1 200 OK\r\nX-Content-Length: 9\r\nContent-Lengthy: 8\r\nContent-Length 7\r\n"
     "Server: x:y\r\n\r\n",
     200, "OK", -1, false, false, ""},
    {"bare LF does not end a line",
     "HTTP/1.1 200 OK\r\nX: a\nContent-Length: 5\r\n\n\r\n\r\n", 200, "OK", -1, false, false, ""},
    {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", 200, "OK", -1, true,
     false, ""},
    {"CHUNKED", "HTTP/1.1 200 OK\r\nTransfer-Encoding:CHUNKED \r\n\r\n", 200, "OK", -1, true,
     false, ""},
    {"identity after chunked",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: Identity\r\n\r\n",
     200, "OK", -1, false, false, ""},
    {"empty coding ignored", "HTTP/1.1 200 OK\r\nTransfer-Encoding: \r\n\r\n", 200, "OK", -1,
     false, false, ""},
    {"301", "HTTP/1.1 301 Moved Permanently\r\nLocation: http://b/x y\r\n\r\n", 301,
     "Moved Permanently", -1, false, true, "http://b/x y"},
    {"302", "HTTP/1.1 302 Found\r\nlocation:http://b/\r\nContent-Length: 3\r\n\r\n", 302,
     "Found", 3, false, true, "http://b/"},
    {"303", "HTTP/1.0 303 See Other\r\nLocation: http://c:81/?q\r\n\r\n", 303, "See Other", -1,
     false, true, "http://c:81/?q"},
    {"307 without location", "HTTP/1.1 307 Temporary Redirect\r\n\r\n", 307,
     "Temporary Redirect", -1, false, true, ""},
};

TEST(HeadParser, ReadsStatusLineAndHeadersFedInAnyPieces) {
    // Text after the head must stay unconsumed; it holds its own CR LF CR LF to catch a parser
    // that reads past the first blank line.
    const std::string body = "BODY\r\n\r\nmore";
    for (const HeadCase& c : kAccepted) {
        const std::string text = c.head + body;
        for (const auto& plan : SplitPlans(text.size())) {
            SCOPED_TRACE(std::string(c.name) + ", first piece " + std::to_string(plan[0]));
            HeadParser parser;
            const size_t consumed = FeedPlan(parser, text, plan);
            ASSERT_TRUE(parser.IsComplete());
            // Whatever the split, exactly the head is consumed, so the caller can hand the rest to
            // the body.
            EXPECT_EQ(consumed, c.head.size());
            EXPECT_EQ(parser.StatusCode(), c.status);
            EXPECT_EQ(parser.Reason(), c.reason);
            EXPECT_EQ(parser.ContentLength(), c.contentLength);
            EXPECT_EQ(parser.IsChunked(), c.chunked);
            EXPECT_EQ(parser.IsRedirect(), c.redirect);
            EXPECT_EQ(parser.Location(), c.location);
            // A complete head takes nothing more.
            EXPECT_EQ(parser.Feed(body.data(), body.size()), 0u);
        }
    }
}

// Version and StatusText are the raw tokens; Reason is the rest of the line, with its inner space
// kept.
TEST(HeadParser, KeepsTheStatusLineTokens) {
    HeadParser parser;
    const std::string text = "HTTP/1.1 200 Fine thanks\r\n\r\n";
    parser.Feed(text.data(), text.size());
    ASSERT_TRUE(parser.IsComplete());
    EXPECT_EQ(parser.Version(), "HTTP/1.1");
    EXPECT_EQ(parser.StatusText(), "200");
    EXPECT_EQ(parser.Reason(), "Fine thanks");
}

TEST(HeadParser, UnfinishedHeadWaitsForMore) {
    HeadParser parser;
    const std::string text = "HTTP/1.1 200 OK\r\nContent-Le";
    // An unfinished head takes every byte, and the partial name "Content-Le" must be kept across
    // calls for the length to come out as 12.
    EXPECT_EQ(parser.Feed(text.data(), text.size()), text.size());
    EXPECT_FALSE(parser.IsComplete());
    const std::string rest = "ngth: 12\r\n\r\n";
    EXPECT_EQ(parser.Feed(rest.data(), rest.size()), rest.size());
    EXPECT_TRUE(parser.IsComplete());
    EXPECT_EQ(parser.ContentLength(), 12);
}

TEST(HeadParser, ResetStartsAFreshResponse) {
    HeadParser parser;
    const std::string first =
        "HTTP/1.1 302 Found\r\nLocation: http://b/\r\nContent-Length: 3\r\n"
        "Transfer-Encoding: chunked\r\n\r\n";
    parser.Feed(first.data(), first.size());
    ASSERT_TRUE(parser.IsRedirect());
    // Reset must clear everything the redirect head set: redirect, chunked, Content-Length back to
    // -1, and Location.
    parser.Reset();
    EXPECT_FALSE(parser.IsComplete());
    const std::string second = "HTTP/1.1 200 OK\r\n\r\n";
    EXPECT_EQ(parser.Feed(second.data(), second.size()), second.size());
    EXPECT_TRUE(parser.IsComplete());
    EXPECT_FALSE(parser.IsRedirect());
    EXPECT_FALSE(parser.IsChunked());
    EXPECT_EQ(parser.ContentLength(), -1);
    EXPECT_EQ(parser.Location(), "");
}

// One refused status line, with the code, reason and what() text its CHTTPError must carry.
struct RefusedStatus {
    std::string line;
    int32_t code;
    const char* reason;
    const char* message;
};

TEST(HeadParser, UnacceptedStatusThrowsHTTPError) {
    // Without a reason the message loses its parentheses, as in "HTTP Error: 500". 206 and 407 are
    // refused because neither AcceptPartial nor AcceptProxyChallenge was called; 204, 304 and 308
    // are refused as well, unlike the redirects 301 to 303 and 307.
    const RefusedStatus cases[] = {
        {"HTTP/1.1 404 Not Found\r\n", 404, "Not Found", "HTTP Error: Not Found (404)"},
        {"HTTP/1.1 500\r\n", 500, "", "HTTP Error: 500"},
        {"HTTP/1.1 304 Not Modified\r\n", 304, "Not Modified", "HTTP Error: Not Modified (304)"},
        {"HTTP/1.1 206 Partial Content\r\n", 206, "Partial Content",
         "HTTP Error: Partial Content (206)"},
        {"HTTP/1.1 204 No Content\r\n", 204, "No Content", "HTTP Error: No Content (204)"},
        {"HTTP/1.1 308 Permanent Redirect\r\n", 308, "Permanent Redirect",
         "HTTP Error: Permanent Redirect (308)"},
        // Only a request that went to a proxy reads a 407 through.
        {"HTTP/1.1 407 Proxy Authentication Required\r\n", 407, "Proxy Authentication Required",
         "HTTP Error: Proxy Authentication Required (407)"},
    };
    for (const RefusedStatus& c : cases) {
        SCOPED_TRACE(c.line);
        HeadParser parser;
        // The blank line is added so the head is complete, wherever the parser throws.
        const std::string text = c.line + "\r\n";
        try {
            parser.Feed(text.data(), text.size());
            // Any exception other than CHTTPError is not caught here and fails the test through
            // gtest.
            ADD_FAILURE() << "no exception";
        } catch (const CHTTPError& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.reason(), c.reason);
            EXPECT_STREQ(e.what(), c.message);
            // Copies keep everything.
            const CHTTPError copy = e;
            EXPECT_STREQ(copy.what(), c.message);
            EXPECT_EQ(copy.code(), c.code);
        }
    }
}

// 503 and 429 throw only after the whole head, so Retry-After can be reported: its name matches in
// any case and its value comes out trimmed of surrounding spaces, or empty when absent.
TEST(HeadParser, BusyAnswersThrowOnlyOnceTheHeadIsReadWithTheirRetryAfter) {
    struct Case {
        std::string head;
        int32_t code;
        const char* retryAfter;
    } cases[] = {
        {"HTTP/1.1 503 Service Unavailable\r\nRetry-After: 3600\r\n\r\nbody", 503, "3600"},
        {"HTTP/1.1 429 Too Many Requests\r\nX: 1\r\nretry-after:  Sun, 06 Nov 1994 08:49:37 GMT \r\n\r\n", 429,
         "Sun, 06 Nov 1994 08:49:37 GMT"},
        {"HTTP/1.1 503 Busy\r\n\r\n", 503, ""},
        // A refusal's framing is never used: a coding this client cannot
        // read does not turn it into a protocol error.
        {"HTTP/1.1 503 Busy\r\nTransfer-Encoding: gzip\r\nRetry-After: 5\r\n\r\n", 503, "5"},
    };
    for (const Case& c : cases) {
        for (size_t piece : {c.head.size(), size_t{1}, size_t{5}}) {
            SCOPED_TRACE(c.head + " in pieces of " + std::to_string(piece));
            HeadParser parser;
            try {
                FeedInPieces(parser, c.head, piece);
                ADD_FAILURE() << "no exception";
            } catch (const CHTTPError& e) {
                EXPECT_EQ(e.code(), c.code);
                EXPECT_EQ(e.retryAfter(), c.retryAfter);
            }
            // Even though the whole head was read, the parser that threw is not complete.
            EXPECT_FALSE(parser.IsComplete());
        }
    }
    // Until the blank line it waits for more.
    HeadParser parser;
    const std::string start = "HTTP/1.1 503 Busy\r\nRetry-After: 1\r\n";
    EXPECT_EQ(start.size(), parser.Feed(start.data(), start.size()));
}

// A 206 is accepted only after AcceptPartial, and then exposes the Content-Range first byte and
// total, the Content-Length, and ETag and Last-Modified, the ETag with its trailing space trimmed.
TEST(HeadParser, PartialAnswerOnlyWhenAskedForWithItsRangeAndValidators) {
    const std::string head =
        "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 100-199/1000\r\nContent-Length: 100\r\n"
        "ETag: \"v1\" \r\nLast-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n";
    for (size_t piece : {head.size(), size_t{1}, size_t{7}}) {
        HeadParser parser;
        parser.AcceptPartial();
        FeedInPieces(parser, head, piece);
        ASSERT_TRUE(parser.IsComplete());
        EXPECT_EQ(parser.StatusCode(), 206);
        EXPECT_EQ(parser.RangeFirst(), 100);
        EXPECT_EQ(parser.RangeTotal(), 1000);
        EXPECT_EQ(parser.ContentLength(), 100);
        EXPECT_EQ(parser.ETag(), "\"v1\"");
        EXPECT_EQ(parser.LastModified(), "Sun, 06 Nov 1994 08:49:37 GMT");
    }
    // Not asked for: refused, as before; and Reset forgets the asking.
    HeadParser parser;
    parser.AcceptPartial();
    parser.Reset();
    EXPECT_THROW(parser.Feed(head.data(), head.size()), CHTTPError);
}

// With AcceptProxyChallenge a 407 completes the head instead of throwing: every Proxy-Authenticate
// value is collected in order and trimmed, Proxy-Connection: close sets WantsClose, and
// Content-Length frames the challenge's body.
TEST(HeadParser, ProxyChallengeOnlyWhenAskedForWithItsChallengesAndFraming) {
    const std::string head =
        "HTTP/1.1 407 Proxy Authentication Required\r\n"
        "Proxy-Authenticate: Negotiate\r\n"
        "proxy-authenticate:  NTLM  \r\n"
        "Proxy-Authenticate: Basic realm=\"x\"\r\n"
        "Proxy-Connection: close\r\n"
        "Content-Length: 5\r\n\r\nhello";
    for (const auto& plan : SplitPlans(head.size())) {
        HeadParser parser;
        parser.AcceptProxyChallenge();
        // The 5 body bytes after the blank line stay unconsumed in every split.
        EXPECT_EQ(FeedPlan(parser, head, plan), head.size() - 5);
        ASSERT_TRUE(parser.IsComplete());
        EXPECT_TRUE(parser.IsProxyChallenge());
        EXPECT_EQ(parser.ProxyAuthenticate(),
                  (std::vector<std::string>{"Negotiate", "NTLM", "Basic realm=\"x\""}));
        EXPECT_TRUE(parser.WantsClose());
        EXPECT_EQ(parser.ContentLength(), 5);
    }
    // An origin's 401 stays refused; a 200 is no challenge even when one
    // could have been read; of many challenge lines the first ones are kept.
    auto feed = [](HeadParser& parser, const std::string& text) { parser.Feed(text.data(), text.size()); };
    HeadParser parser;
    parser.AcceptProxyChallenge();
    EXPECT_THROW(feed(parser, "HTTP/1.1 401 Unauthorized\r\n\r\n"), CHTTPError);
    std::string lines = "Connection: keep-alive\r\n";
    // 40 challenge lines, more than the parser keeps; the 407 below must come out with exactly
    // kMaxProxyAuthenticateHeaders of them.
    for (int i = 0; i < 40; ++i) lines += "Proxy-Authenticate: Basic\r\n";
    parser.Reset();
    parser.AcceptProxyChallenge();
    // Under a 200 the same lines give no challenge and no stored values, and their Connection:
    // keep-alive leaves WantsClose false.
    feed(parser, "HTTP/1.1 200 OK\r\n" + lines + "\r\n");
    EXPECT_FALSE(parser.IsProxyChallenge());
    EXPECT_TRUE(parser.ProxyAuthenticate().empty());
    EXPECT_FALSE(parser.WantsClose());
    // HTTP/1.0 closes unless it says otherwise.
    struct Closing {
        const char* head;
        bool closes;
    } closing[] = {
        {"HTTP/1.0 407 X\r\n\r\n", true},
        {"HTTP/1.0 407 X\r\nConnection: keep-alive\r\n\r\n", false},
        {"HTTP/1.00 407 X\r\nProxy-Connection: Keep-Alive\r\n\r\n", false},
        {"HTTP/1.1 407 X\r\n\r\n", false},
        {"HTTP/1.1 407 X\r\nConnection:  Close \r\n\r\n", true},
        {"HTTP/1.10 407 X\r\n\r\n", false},
    };
    // The version sets the default: only 1.0 (1.00 too) closes without a header, while 1.1 and
    // 1.10 stay open unless Connection says close; keep-alive in Connection or Proxy-Connection,
    // in any case, keeps 1.0 open.
    for (const Closing& c : closing) {
        SCOPED_TRACE(c.head);
        parser.Reset();
        parser.AcceptProxyChallenge();
        feed(parser, c.head);
        EXPECT_EQ(parser.WantsClose(), c.closes);
    }
    parser.Reset();
    parser.AcceptProxyChallenge();
    feed(parser, "HTTP/1.1 407 X\r\n" + lines + "\r\n");
    EXPECT_TRUE(parser.IsProxyChallenge());
    EXPECT_EQ(parser.ProxyAuthenticate().size(), kMaxProxyAuthenticateHeaders);
}

TEST(ParseContentRange, Values) {
    struct Case {
        const char* value;
        bool ok;
        int64_t first, last, total;
    } cases[] = {
        {"bytes 0-99/100", true, 0, 99, 100},
        {"bytes 5-5/*", true, 5, 5, -1},
        {"BYTES  7-9/10", true, 7, 9, 10},
        {"bytes 0-99/99", false, 0, 0, 0},            // last beyond the total
        {"bytes 9-5/100", false, 0, 0, 0},
        {"bytes */100", false, 0, 0, 0},             // the 416 form
        {"bytes 0-99", false, 0, 0, 0},
        {"items 0-1/2", false, 0, 0, 0},
        {"bytes -1-5/10", false, 0, 0, 0},
        {"bytes 0-1/1234567890123456789012", false, 0, 0, 0},
        {"bytes 0-1/2x", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The outputs start at -7, and they are checked only when parsing succeeds; their values
        // after a failure are not tested.
        int64_t first = -7, last = -7, total = -7;
        EXPECT_EQ(ParseContentRange(c.value, first, last, total), c.ok);
        if (c.ok) {
            EXPECT_EQ(first, c.first);
            EXPECT_EQ(last, c.last);
            EXPECT_EQ(total, c.total);
        }
    }
}

// Runs text through a fresh parser and reports whether a protocol error
// (a plain std::exception, not CHTTPError) came out.
bool IsProtocolError(const std::string& text, size_t piece) {
    HeadParser parser;
    try {
        FeedInPieces(parser, text, piece);
    } catch (const CHTTPError&) {
        return false;
    } catch (const std::exception&) {
        return true;
    }
    // No exception at all is no protocol error either.
    return false;
}

TEST(HeadParser, MalformedHeadsAreProtocolErrors) {
    // Refused: any version but HTTP/1 with a digit minor, a missing, non-numeric or overflowing
    // status, any Transfer-Encoding but chunked alone, and any line longer than kMaxHeadLine,
    // including a first line that never ends.
    const std::string cases[] = {
        "HTTP/2.0 200 OK\r\n\r\n",
        "HTTP/1 200 OK\r\n\r\n",
        "HTTP/0.9 200 OK\r\n\r\n",
        "HTTP/11.1 200 OK\r\n\r\n",
        "HTTP/.1 200 OK\r\n\r\n",
        "HTTP/1. 200 OK\r\n\r\n",
        "HTTP/1.1.1 200 OK\r\n\r\n",
        "HTTP/x.1 200 OK\r\n\r\n",
        "HTTP/1.1x 200 OK\r\n\r\n",
        "HTXP/1.1 200 OK\r\n\r\n",
        "ICY 200 OK\r\n\r\n",
        "HTTP/1.1\r\nContent-Length: 3\r\n\r\n",
        "HTTP/1.1 abc OK\r\n\r\n",
        "HTTP/1.1 20x OK\r\n\r\n",
        "HTTP/1.1 \r\n\r\n",
        "HTTP/1.1 99999999999 OK\r\n\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n",
        "HTTP/1.1 200 OK\r\nX: " + std::string(kMaxHeadLine + 10, 'a') + "\r\n\r\n",
        "HTTP/1.1 200 " + std::string(kMaxHeadLine + 10, 'a') + "\r\n\r\n",
        std::string(kMaxHeadLine + 10, 'H'),
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 60));
        // Each case is fed whole and byte by byte, so an error or limit must be found the same way
        // when input arrives slowly.
        EXPECT_TRUE(IsProtocolError(text, text.size()));
        EXPECT_TRUE(IsProtocolError(text, 1));
    }
}

TEST(HeadParser, OnceFailedStaysFailed) {
    HeadParser parser;
    const std::string bad = "HTTP/2.0 200 OK\r\n\r\n";
    EXPECT_THROW(parser.Feed(bad.data(), bad.size()), std::exception);
    const std::string good = "HTTP/1.1 200 OK\r\n\r\n";
    // After a protocol error even a good head throws, and the parser stays incomplete.
    EXPECT_THROW(parser.Feed(good.data(), good.size()), std::exception);
    EXPECT_FALSE(parser.IsComplete());

    HeadParser refused;
    const std::string notFound = "HTTP/1.1 404 Not Found\r\n\r\n";
    EXPECT_THROW(refused.Feed(notFound.data(), notFound.size()), CHTTPError);
    // A refusal fails the parser as well: the next Feed throws until Reset.
    EXPECT_THROW(refused.Feed(good.data(), good.size()), std::exception);
    refused.Reset();
    EXPECT_NO_THROW(refused.Feed(good.data(), good.size()));
    EXPECT_TRUE(refused.IsComplete());
}

// Only absolute http and https Locations give a request; a relative, empty or missing Location, or
// one with a bare LF in its value, throws.
TEST(PrepareRedirect, FollowsOnlyAbsoluteHttpAndHttpsLocations) {
    struct Case {
        const char* head;
        bool usable;
    };
    const Case cases[] = {
        {"HTTP/1.1 301 Moved\r\nLocation: http://other:8081/new path\r\n\r\n", true},
        {"HTTP/1.1 302 Found\r\nLocation: /relative/path\r\n\r\n", false},
        {"HTTP/1.1 302 Found\r\nLocation: \r\n\r\n", false},
        {"HTTP/1.1 307 Temporary\r\n\r\n", false},
        {"HTTP/1.1 302 Found\r\nLocation: http://h/a\nX-Injected: 1\r\n\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        HeadParser head;
        head.Feed(c.head, std::char_traits<char>::length(c.head));
        ASSERT_TRUE(head.IsComplete());
        ASSERT_TRUE(head.IsRedirect());
        if (!c.usable) {
            EXPECT_THROW(PrepareRedirect(head, "", "", 0, false), std::exception);
            continue;
        }
        // With proxy "proxy" at 3128, connectHost is the proxy, request carries the absolute URL
        // for the proxy, and directRequest carries the path with a Host header for the origin; the
        // space in the path is sent as %20.
        const PreparedRequest next = PrepareRedirect(head, "", "proxy", 3128, false);
        EXPECT_EQ(next.originHost, "other");
        EXPECT_EQ(next.originPort, 8081u);
        EXPECT_EQ(next.connectHost, "proxy");
        EXPECT_EQ(next.request,
                  "GET http://other:8081/new%20path HTTP/1.1\r\n"
                  "Accept: */*\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(next.directRequest,
                  "GET /new%20path HTTP/1.1\r\nHost: other:8081\r\n"
                  "Accept: */*\r\nConnection: close\r\n\r\n");
    }
    // An https location is prepared like any other; whether a redirect may
    // go there (no downgrade) is the stream's decision.
    HeadParser head;
    const std::string text = "HTTP/1.1 302 Found\r\nLocation: https://secure/x\r\n\r\n";
    head.Feed(text.data(), text.size());
    const PreparedRequest next = PrepareRedirect(head, "", "", 0, false);
    EXPECT_TRUE(next.secure);
    // With no port in the Location, the https default port is used.
    EXPECT_EQ(next.originPort, kDefaultHttpsPort);
}

}  // namespace
