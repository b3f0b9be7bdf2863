/*
 * Builds the GET, proxy and CONNECT request texts and reads response heads byte by byte.
 * PrepareRequest checks the URL, user agent and extra header lines, builds every request variant
 * and picks a connect target. PrepareRedirect reuses it for a Location, and WithProxyAuthorization
 * rewrites a built request. HeadParser::Feed hands each byte to the Take method of the current
 * state (version, status, reason, then header lines), and each finished header line goes to
 * ApplyHeaderLine to be recorded. Any throw leaves the parser Failed until Reset.
 */
#include "net/http_message.h"

#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "frame/host_port.h"
#include "frame/text_rules.h"
#include "net/http_error.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Adds one character to a token or line of the head; one that grows beyond
// kMaxHeadLine is a protocol error.
void AppendBounded(std::string& text, char c) {
    // Checked before appending, so a token holds at most kMaxHeadLine characters and the next
    // character throws.
    if (text.size() >= kMaxHeadLine)
        ThrowProtocolError();
    text += c;
}

bool AllDigits(const std::string& text, size_t begin, size_t end) {
    // An empty range counts as not all digits, so an empty version part or status fails.
    if (begin >= end)
        return false;
    for (size_t i = begin; i < end; ++i) {
        if (!IsDigit(text[i]))
            return false;
    }
    return true;
}

// On a header line (ending with CR): the name at pos, optional spaces, ":"
// and optional spaces. Leaves pos at the value and returns true when the
// line is that header and has a value.
bool MatchHeader(const std::string& line, size_t& pos, const char* name) {
    // Works on a copy, so pos moves only when the whole match succeeds. The name comparison
    // ignores case.
    size_t p = pos;
    if (!StartsWithIgnoreAsciiCase(std::string_view(line).substr(p), name))
        return false;
    p += std::strlen(name);
    while (p < line.size() && line[p] == ' ')
        ++p;
    if (p >= line.size() || line[p] != ':')
        return false;
    ++p;
    while (p < line.size() && line[p] == ' ')
        ++p;
    // Every line ends with CR, so a header with nothing after the colon stops here and is treated
    // as absent.
    if (p >= line.size() || line[p] == '\r')
        return false;
    pos = p;
    return true;
}

size_t FindValueEnd(const std::string& line, size_t pos, bool stopAtSpace) {
    // With stopAtSpace the value ends at its first space, as for single-token values; otherwise it
    // runs to the CR.
    while (pos < line.size() && line[pos] != '\r' && !(stopAtSpace && line[pos] == ' '))
        ++pos;
    return pos;
}

// The value from pos to the line's end, without the white space after it.
std::string TrimmedValue(const std::string& line, size_t pos) {
    size_t end = FindValueEnd(line, pos, false);
    while (end > pos && (line[end - 1] == ' ' || line[end - 1] == '\t'))
        --end;
    return line.substr(pos, end - pos);
}

}  // namespace

namespace {

// Whole header lines: each ends with CR LF, no other control character.
bool AreHeaderLines(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r') {
            // A CR must be followed by LF, may not open the text and may not follow an LF. The
            // last rule refuses an empty line, which would end the head early: "A\r\n\r\n" fails
            // at its second CR.
            if (i + 1 >= text.size() || text[i + 1] != '\n' || i == 0 || text[i - 1] == '\n')
                return false;
            ++i;
        } else if (c < 0x20 || c == 0x7f) {
            return false;
        }
    }
    // The last line must be ended too; an empty text adds no lines.
    return text.empty() || (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0);
}

// A decimal number of at most 18 digits (no sign); false otherwise.
bool ReadCount(const std::string& text, size_t begin, size_t end, int64_t& value) {
    // At most 18 digits stay below 10^18, so the value cannot overflow int64_t and no per-digit
    // check is needed.
    if (begin >= end || end - begin > 18)
        return false;
    value = 0;
    for (size_t i = begin; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

bool ParseContentRange(const std::string& value, int64_t& first, int64_t& last, int64_t& total) {
    if (!StartsWithIgnoreAsciiCase(value, "bytes "))
        return false;
    size_t pos = 6;
    while (pos < value.size() && value[pos] == ' ')
        ++pos;
    const size_t dash = value.find('-', pos);
    const size_t slash = value.find('/', pos);
    // slash < dash refuses a dash that appears only after the slash, as in "bytes 5/1-2".
    if (dash == std::string::npos || slash == std::string::npos || slash < dash)
        return false;
    int64_t a = 0, b = 0, t = -1;
    if (!ReadCount(value, pos, dash, a) || !ReadCount(value, dash + 1, slash, b) || b < a)
        return false;
    if (value.compare(slash + 1, std::string::npos, "*") != 0) {
        // A known total must exceed last, so "bytes 0-1000/1000" is refused.
        if (!ReadCount(value, slash + 1, value.size(), t) || b >= t)
            return false;
    }
    // The outputs are written only on success.
    first = a;
    last = b;
    total = t;
    return true;
}

bool PrepareRequest(const std::string& url, const std::string& userAgent,
                    const std::string& proxyHost, uint32_t proxyPort, bool proxyPreResolve,
                    PreparedRequest& out, const std::string& extraHeaders) {
    // Built in a local, so out keeps its old value whenever a check refuses.
    PreparedRequest prepared;
    if (!ParseURL(url, prepared.url))
        return false;
    prepared.secure = EqualsIgnoreAsciiCase(prepared.url.scheme, "https");
    if (!prepared.secure && !EqualsIgnoreAsciiCase(prepared.url.scheme, "http"))
        return false;
    // The user agent goes into the head as it is: a line break in it would
    // add header lines of the caller's choosing.
    if (HasAsciiControl(userAgent) || !AreHeaderLines(extraHeaders))
        return false;

    const std::string agentLine = userAgent.empty() ? std::string() : "User-Agent: " + userAgent + "\r\n";
    // Every GET ends with Accept and "Connection: close", placed after the caller's extra lines.
    const std::string tail = agentLine + extraHeaders + "Accept: */*\r\nConnection: close\r\n\r\n";

    // A proxy gets the whole URL; its spaces are escaped like those of the
    // direct request's path, so that the request line stays three tokens.
    prepared.proxyRequest = "GET " + EscapeSpaces(url) + " HTTP/1.1\r\n" + tail;

    const ParsedURL& u = prepared.url;
    const std::string bracketed = HostForAuthority(u.host);
    const std::string hostValue = u.HasPort() ? bracketed + ":" + std::to_string(u.port) : bracketed;
    // An empty path is sent as "/".
    prepared.directRequest = "GET " + (u.path.empty() ? std::string("/") : u.path) +
                             " HTTP/1.1\r\nHost: " + hostValue + "\r\n" + tail;

    prepared.originHost = u.host;
    prepared.originPort = u.HasPort() ? u.port : (prepared.secure ? kDefaultHttpsPort : kDefaultHttpPort);
    if (prepared.secure) {
        // Inside the tunnel the request goes to the origin as it would
        // directly; the proxy only learns where to connect.
        prepared.proxyRequest = prepared.directRequest;
        const std::string authority = bracketed + ":" + std::to_string(prepared.originPort);
        prepared.tunnelRequest = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n" +
                                 agentLine + "\r\n";
    }

    // 0xFFFFFFFF is -1 passed through uint32_t; any other port is used as given.
    if (proxyPort == 0xFFFFFFFFu)
        proxyPort = kDefaultProxyPort;
    // No proxy sends the direct request to the origin. A proxy without pre-resolve sends the proxy
    // request to the proxy. Otherwise the target is left for the stream to choose.
    if (proxyHost.empty()) {
        prepared.targetChosen = true;
        prepared.connectHost = prepared.originHost;
        prepared.connectPort = prepared.originPort;
        prepared.request = prepared.directRequest;
    } else if (!proxyPreResolve) {
        prepared.targetChosen = true;
        prepared.connectHost = proxyHost;
        prepared.connectPort = proxyPort;
        prepared.request = prepared.proxyRequest;
    } else {
        prepared.targetChosen = false;
    }
    out = std::move(prepared);
    return true;
}

std::string WithProxyAuthorization(const std::string& request, const std::string& value, bool keepAlive) {
    if (value.empty() || HasAsciiControl(value) || request.size() < 4 ||
        request.compare(request.size() - 4, 4, "\r\n\r\n") != 0)
        return std::string();
    // Drops only the final CR LF, so the new line goes in before the blank line and the text again
    // ends with "\r\n\r\n".
    std::string text = request.substr(0, request.size() - 2);
    if (keepAlive) {
        static const char kClose[] = "\r\nConnection: close\r\n";
        // Only the first match is replaced. The leading CR LF in the pattern means only a whole
        // line named Connection matches, so a CONNECT text is left unchanged.
        const size_t at = text.find(kClose);
        if (at != std::string::npos)
            text.replace(at, sizeof(kClose) - 1, "\r\nConnection: keep-alive\r\n");
    }
    return text + "Proxy-Authorization: " + value + "\r\n\r\n";
}

PreparedRequest PrepareRedirect(const HeadParser& head, const std::string& userAgent,
                                const std::string& proxyHost, uint32_t proxyPort,
                                bool proxyPreResolve, const std::string& extraHeaders) {
    PreparedRequest next;
    if (head.Location().empty() ||
        !PrepareRequest(head.Location(), userAgent, proxyHost, proxyPort, proxyPreResolve, next,
                        extraHeaders))
        ThrowProtocolError();
    return next;
}

// Also clears AcceptPartial and AcceptProxyChallenge, so they must be set again after each Reset.
void HeadParser::Reset() { *this = HeadParser(); }

bool HeadParser::WantsClose() const {
    // An explicit close wins even when keep-alive was also sent.
    if (wantsClose_)
        return true;
    // HTTP/1.0 (any number of zeros after the dot) closes unless asked not to.
    const size_t dot = version_.find('.');
    // "HTTP/1.0" and "HTTP/1.00" count as minor zero; "HTTP/1.1" does not.
    const bool minorZero = dot != std::string::npos && dot + 1 < version_.size() &&
                           version_.find_first_not_of('0', dot + 1) == std::string::npos;
    return minorZero && !keepAlive_;
}

size_t HeadParser::Feed(const uint8_t* data, size_t len) {
    if (state_ == State::Failed)
        ThrowProtocolError();
    size_t i = 0;
    try {
        // The loop stops at Complete, so the body bytes stay unread and the returned count marks
        // where the body begins.
        while (i < len && state_ != State::Complete) {
            const char c = static_cast<char>(data[i]);
            bool consumed = false;
            switch (state_) {
            case State::Version: consumed = TakeVersion(c); break;
            case State::Status: consumed = TakeStatus(c); break;
            case State::Reason: consumed = TakeReason(c); break;
            case State::Headers: consumed = TakeHeader(c); break;
            case State::Complete:
            case State::Failed:
                break;
            }
            // An unconsumed character leaves i unchanged, so the new state sees it again.
            if (consumed)
                ++i;
        }
    } catch (...) {
        // Failed makes every later Feed throw before it reads anything.
        state_ = State::Failed;
        throw;
    }
    return i;
}

bool HeadParser::TakeVersion(char c) {
    // Leading spaces are skipped. The space after the token is handed to Status unconsumed.
    if (c == ' ') {
        if (version_.empty())
            return true;
        // The space is left for the status token to skip.
        CheckVersion();
        state_ = State::Status;
        return false;
    }
    AppendBounded(version_, c);
    return true;
}

bool HeadParser::TakeStatus(char c) {
    if (status_.empty() && c == ' ')
        return true;
    // CR or LF ends the status token without consuming it, so an empty reason is still ended by
    // TakeReason.
    if (c == ' ' || c == '\r' || c == '\n') {
        state_ = State::Reason;
        return false;
    }
    AppendBounded(status_, c);
    return true;
}

bool HeadParser::TakeReason(char c) {
    if (reason_.empty() && c == ' ')
        return true;
    AppendBounded(reason_, c);
    // The status line ends only at CR LF; a bare LF stays in reason_ and reading goes on.
    if (c == '\n' && reason_.size() >= 2 && reason_[reason_.size() - 2] == '\r') {
        reason_.resize(reason_.size() - 2);
        FinishStatusLine();
    }
    return true;
}

bool HeadParser::TakeHeader(char c) {
    // The line kept in headerLine_ still ends with its CR, which MatchHeader and FindValueEnd stop
    // at.
    if (c == '\n' && sawCR_) {
        sawCR_ = false;
        // lineEnded_ means this CR LF came right after the previous line's end, that is, a blank
        // line ending the head.
        if (lineEnded_) {
            headerLine_.clear();
            // Thrown only here, once every header and so the Retry-After has been read.
            if (refusedAfterHead_) throw CHTTPError(statusCode_, reason_, retryAfter_);
            state_ = State::Complete;
        } else {
            lineEnded_ = true;
            ApplyHeaderLine(headerLine_);
            headerLine_.clear();
        }
        return true;
    }
    if (c == '\r') {
        sawCR_ = true;
    } else {
        sawCR_ = false;
        // Any other character means the current line has content.
        lineEnded_ = false;
    }
    AppendBounded(headerLine_, c);
    return true;
}

void HeadParser::CheckVersion() const {
    // "HTTP/" major "." minor, both decimal; only major version 1 is spoken.
    if (!StartsWithIgnoreAsciiCase(version_, "http/"))
        ThrowProtocolError();
    // Example: "HTTP/01.1" passes, since leading zeros of the major are skipped. "HTTP/2.0" and
    // "HTTP/10.1" throw.
    const size_t dot = version_.find('.', 5);
    if (dot == std::string::npos || !AllDigits(version_, 5, dot) ||
        !AllDigits(version_, dot + 1, version_.size()))
        ThrowProtocolError();
    size_t major = 5;
    // Stops one before the dot, so a major of "0" keeps its last digit and then fails the '1'
    // test.
    while (major + 1 < dot && version_[major] == '0')
        ++major;
    if (dot - major != 1 || version_[major] != '1')
        ThrowProtocolError();
}

void HeadParser::FinishStatusLine() {
    if (!AllDigits(status_, 0, status_.size()))
        ThrowProtocolError();
    int64_t code = 0;
    for (char c : status_) {
        code = code * 10 + (c - '0');
        // The per-digit check keeps a long status such as "99999999999" from overflowing int32_t.
        if (code > std::numeric_limits<int32_t>::max())
            ThrowProtocolError();
    }
    statusCode_ = static_cast<int32_t>(code);
    // 206 and 407 pass only when asked for before Feed; every status not listed throws at once.
    switch (statusCode_) {
    case 200:
        break;
    case 206:
        if (!acceptPartial_)
            throw CHTTPError(statusCode_, reason_);
        break;
    case 301:
    case 302:
    case 303:
    case 307:
        redirect_ = true;
        break;
    case 407:
        if (!acceptProxyChallenge_)
            throw CHTTPError(statusCode_, reason_);
        break;
    case 429:
    case 503:
        // Refused too, but only once the head has been read: its
        // Retry-After says when to come back.
        refusedAfterHead_ = true;
        break;
    default:
        throw CHTTPError(statusCode_, reason_);
    }
    // The status line counts as an ended line: a CR LF right after it ends
    // the head.
    state_ = State::Headers;
    // The status line counts as an ended line, so a CR LF right after it ends the head.
    lineEnded_ = true;
    sawCR_ = false;
}

void HeadParser::ApplyHeaderLine(const std::string& line) {
    size_t pos = 0;
    while (pos < line.size() && line[pos] == ' ')
        ++pos;

    // A refusal keeps only its Retry-After; every other header line is ignored.
    if (refusedAfterHead_) {
        // Of a refusal only the Retry-After counts; its body is never read.
        if (MatchHeader(line, pos, "Retry-After"))
            retryAfter_ = TrimmedValue(line, pos);
        return;
    }

    if (MatchHeader(line, pos, "Content-Length")) {
        // Only a non-empty value reaches here. A non-digit leaves any earlier Content-Length in
        // place.
        const size_t end = FindValueEnd(line, pos, true);
        int64_t value = 0;
        for (size_t i = pos; i < end; ++i) {
            if (!IsDigit(line[i]))
                return;  // not a number: the length stays unknown
            // Guarantees value * 10 + 9 still fits in int64_t before the next digit is added.
            if (value > (std::numeric_limits<int64_t>::max() - 9) / 10)
                return;  // beyond any real body: treated as unreadable
            value = value * 10 + (line[i] - '0');
        }
        contentLength_ = value;
    } else if (MatchHeader(line, pos, "Transfer-Encoding")) {
        // One coding only: "gzip, chunked" reads as "gzip," and is a protocol error.
        const std::string coding = line.substr(pos, FindValueEnd(line, pos, true) - pos);
        if (EqualsIgnoreAsciiCase(coding, "identity"))
            chunked_ = false;
        else if (EqualsIgnoreAsciiCase(coding, "chunked"))
            chunked_ = true;
        else
            ThrowProtocolError();
    } else if (MatchHeader(line, pos, "Location")) {
        // Location runs to the CR without trimming trailing blanks.
        location_ = line.substr(pos, FindValueEnd(line, pos, false) - pos);
    } else if (MatchHeader(line, pos, "Proxy-Authenticate")) {
        // Proxy-Authenticate is kept only on a 407, up to kMaxProxyAuthenticateHeaders values;
        // further lines are dropped.
        if (statusCode_ == 407 && proxyAuthenticate_.size() < kMaxProxyAuthenticateHeaders)
            proxyAuthenticate_.push_back(TrimmedValue(line, pos));
    } else if (MatchHeader(line, pos, "Connection") || MatchHeader(line, pos, "Proxy-Connection")) {
        const std::string value = TrimmedValue(line, pos);
        // Compares the whole trimmed value, so a list such as "close, foo" sets neither flag.
        if (EqualsIgnoreAsciiCase(value, "close"))
            wantsClose_ = true;
        else if (EqualsIgnoreAsciiCase(value, "keep-alive"))
            keepAlive_ = true;
    } else if (MatchHeader(line, pos, "ETag")) {
        etag_ = TrimmedValue(line, pos);
    } else if (MatchHeader(line, pos, "Last-Modified")) {
        lastModified_ = TrimmedValue(line, pos);
    } else if (MatchHeader(line, pos, "Content-Range")) {
        int64_t first = 0, last = 0, total = 0;
        // last is parsed and checked but not kept; an unreadable range leaves both fields
        // unchanged.
        if (ParseContentRange(TrimmedValue(line, pos), first, last, total)) {
            rangeFirst_ = first;
            rangeTotal_ = total;
        }
    }
}
