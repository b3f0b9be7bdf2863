// HTTP/1.1 message texts of the library's own client: the GET request (direct
// and through a proxy) and the response head.
//
// Platform-free: takes bytes and lengths; the connection handling that drives
// these rules lives in the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/url.h"

// Port of a URL without one.
constexpr uint32_t kDefaultHttpPort = 80;
// Port of an https URL without one.
constexpr uint32_t kDefaultHttpsPort = 443;
// Proxy port used when the caller passes -1.
constexpr uint32_t kDefaultProxyPort = 8080;

// Everything a stream needs to start one exchange.
struct PreparedRequest {
    ParsedURL url;                // the URL as split
    std::string originHost;       // host of the URL
    uint32_t originPort = 0;      // port of the URL, 80 when it names none
    std::string directRequest;    // request text for the origin server
    std::string proxyRequest;     // request text for a proxy
    // Whether the connect target is already chosen. False when a proxy host
    // is given with the pre-resolve flag: the stream first resolves the
    // origin host and then switches to the proxy (proxy host and port, proxy
    // request).
    bool targetChosen = false;
    std::string connectHost;      // set when targetChosen
    uint32_t connectPort = 0;     // set when targetChosen
    std::string request;          // text to send when targetChosen
    // An https URL: the exchange runs inside TLS with the origin host. Through
    // a proxy it goes through a tunnel opened with tunnelRequest, and the
    // proxy request is the direct request (the proxy never sees it).
    bool secure = false;
    std::string tunnelRequest;    // "CONNECT host:port", only when secure
};

// Builds the request texts for url. Refuses (false) a URL ParseURL refuses,
// any scheme but "http" and "https" (compared ignoring case), and a user
// agent holding control characters. An empty userAgent sends no User-Agent
// line; an empty proxyHost means a direct connection; proxyPort 0xFFFFFFFF
// (-1) stands for 8080.
//
// extraHeaders are whole header lines ("Range: bytes=10-\r\n") that go into
// the GET requests (never into CONNECT); a text that is not such lines
// (a lone CR or LF, another control character, no CR LF at its end) is
// refused.
bool PrepareRequest(const std::string& url, const std::string& userAgent,
                    const std::string& proxyHost, uint32_t proxyPort, bool proxyPreResolve,
                    PreparedRequest& out, const std::string& extraHeaders = {});

// Longest status line or header line accepted in a response head.
constexpr size_t kMaxHeadLine = 65536;
// Proxy-Authenticate lines kept of one 407; the rest are ignored.
constexpr size_t kMaxProxyAuthenticateHeaders = 16;

// request (a GET or CONNECT text as PrepareRequest made it) with a
// "Proxy-Authorization: value" line added; with keepAlive its
// "Connection: close" asks to keep the connection instead, as a handshake
// of several legs needs. Refuses (empty result) a value with a control
// character.
std::string WithProxyAuthorization(const std::string& request, const std::string& value, bool keepAlive);

// Reads a response head (status line and header lines) incrementally, fed the
// received bytes in order, split anywhere.
class HeadParser {
public:
    static constexpr int64_t kNoContentLength = -1;

    HeadParser() = default;

    // Back to the start of a response (before each request).
    void Reset();
    // A range was asked for: 206 is accepted too (until Reset).
    void AcceptPartial() { acceptPartial_ = true; }
    // The request went to a proxy: its 407 is read to the end of its head
    // (with its Proxy-Authenticate values) instead of thrown (until Reset).
    void AcceptProxyChallenge() { acceptProxyChallenge_ = true; }

    // Consumes bytes up to and including the blank line that ends the head
    // and returns how many it consumed; the bytes after it (the body) are
    // left alone. Returns len until the head is complete, 0 once it is.
    // Throws CHTTPError for a status other than 200, 301, 302, 303 and 307
    // (for 429 and 503 only once the head is complete, with its Retry-After),
    // and a protocol error (std::exception) for a malformed status line, an
    // HTTP major version other than 1, an unsupported transfer coding or an
    // over-long line. Once it has thrown, it throws again until Reset.
    size_t Feed(const uint8_t* data, size_t len);
    size_t Feed(const char* data, size_t len) {
        return Feed(reinterpret_cast<const uint8_t*>(data), len);
    }

    bool IsComplete() const { return state_ == State::Complete; }

    const std::string& Version() const { return version_; }
    const std::string& StatusText() const { return status_; }
    const std::string& Reason() const { return reason_; }
    // Numeric status, once the status line has been read; 0 before.
    int32_t StatusCode() const { return statusCode_; }
    // Content-Length, kNoContentLength when not given.
    int64_t ContentLength() const { return contentLength_; }
    bool IsChunked() const { return chunked_; }
    // The status was 301, 302, 303 or 307.
    bool IsRedirect() const { return redirect_; }
    // A proxy's 407, read whole because AcceptProxyChallenge was called.
    bool IsProxyChallenge() const { return statusCode_ == 407 && acceptProxyChallenge_; }
    // The Proxy-Authenticate values of a 407, as sent (at most
    // kMaxProxyAuthenticateHeaders).
    const std::vector<std::string>& ProxyAuthenticate() const { return proxyAuthenticate_; }
    // The server ends the connection after this answer: "Connection:
    // close" (or "Proxy-Connection: close") was given, or an HTTP/1.0
    // answer did not ask to keep it.
    bool WantsClose() const;
    // Value of the Location header, empty when none was given.
    const std::string& Location() const { return location_; }
    // Validators of the body, as sent (empty when not given).
    const std::string& ETag() const { return etag_; }
    const std::string& LastModified() const { return lastModified_; }
    // "Content-Range: bytes first-last/total" of a 206: the first byte, and
    // the whole body's size (-1 when "*"); -1 and -1 when missing or not
    // readable.
    int64_t RangeFirst() const { return rangeFirst_; }
    int64_t RangeTotal() const { return rangeTotal_; }

private:
    enum class State {
        Version,   // skip spaces, collect the version token up to a space
        Status,    // skip spaces, collect the status token up to space/CR/LF
        Reason,    // skip spaces, collect the reason up to CR LF, judge status
        Headers,   // collect header lines; an empty line ends the head
        Complete,  // head read: the rest belongs to the body
        Failed,    // threw: throw again on every call
    };

    // Each takes one character in its state and returns whether it consumed
    // it; a character not consumed is seen again in the next state.
    bool TakeVersion(char c);
    bool TakeStatus(char c);
    bool TakeReason(char c);
    bool TakeHeader(char c);

    void CheckVersion() const;
    void FinishStatusLine();
    void ApplyHeaderLine(const std::string& line);

    State state_ = State::Version;
    std::string version_;
    std::string status_;
    std::string reason_;
    std::string headerLine_;
    bool sawCR_ = false;
    bool lineEnded_ = false;
    int32_t statusCode_ = 0;
    int64_t contentLength_ = kNoContentLength;
    bool chunked_ = false;
    bool redirect_ = false;
    bool refusedAfterHead_ = false;  // 429 or 503: thrown when the head ends
    bool acceptPartial_ = false;
    bool acceptProxyChallenge_ = false;
    std::vector<std::string> proxyAuthenticate_;
    bool wantsClose_ = false;
    bool keepAlive_ = false;  // "Connection: keep-alive" was given
    std::string etag_;
    std::string lastModified_;
    int64_t rangeFirst_ = -1;
    int64_t rangeTotal_ = -1;
    std::string retryAfter_;
    std::string location_;
};

// What a stream does with a complete redirect head: prepare the request for
// its location with the same user agent and proxy settings. Throws a protocol
// error when the head gave no location or the location is not an absolute
// http or https URL. (Whether the stream may go there, an https exchange
// never going on in the clear, is the stream's rule.)
PreparedRequest PrepareRedirect(const HeadParser& head, const std::string& userAgent,
                                const std::string& proxyHost, uint32_t proxyPort,
                                bool proxyPreResolve, const std::string& extraHeaders = {});

// Reads "bytes first-last/total" (total may be "*": -1). False for anything
// else, a last before first, or a last at or beyond a known total.
bool ParseContentRange(const std::string& value, int64_t& first, int64_t& last, int64_t& total);
