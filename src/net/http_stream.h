// The library's HTTP/1.1 client: one object fetches one URL with a GET
// request, follows redirects, and hands the response body to its owner in
// pieces.
//
// It has no thread of its own: every call advances a state machine as far
// as it can: the connection's set-up (StreamConnection: resolve, connect,
// open a proxy tunnel and shake hands for https), then the message (send,
// read the head, read the body). Only Read
// waits, on the resolver event, the socket event and the owner's stop event,
// and never longer than the time-out given to Open without progress.
#pragma once

#include "frame/proxy_rules.h"
#include "frame/win_handle.h"
#include "net/chunk_filter.h"
#include "net/http_message.h"
#include "net/proxy_route.h"
#include "net/stream_connection.h"
#include "net/tls_trust.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CHTTPStream {
public:
    // Redirects followed within one transfer; one more is a protocol error
    // (a server redirecting in a circle would otherwise keep it busy).
    static constexpr int kRedirectLimit = 10;
    // Bytes of the head buffer; body bytes bypass it.
    static constexpr size_t kReceiveBufferSize = 1024;
    static constexpr uint32_t kDefaultTimeoutMs = 30000;

    CHTTPStream();
    ~CHTTPStream();
    CHTTPStream(const CHTTPStream&) = delete;
    CHTTPStream& operator=(const CHTTPStream&) = delete;

    // Starts fetching url. proxyHost empty = direct; proxyPort -1 = 8080;
    // proxyPreResolve = resolve the origin host before switching to the
    // proxy. timeoutMs bounds every wait without progress. Returns false for
    // a URL that cannot be requested (malformed, neither http nor https).
    // Throws when the host lookup cannot be started.
    //
    // An https URL is fetched over TLS 1.2+ with the origin host (through a
    // CONNECT tunnel when a proxy is used); its certificate is checked and a
    // failure is a TlsError. A redirect from https to http is refused.
    bool Open(const std::string& url, const std::string& proxyHost, int32_t proxyPort,
              bool proxyPreResolve, uint32_t timeoutMs, const std::string& userAgent = {});
    // The same with the proxy chosen from a service object's settings (the
    // explicit proxy when set, else the system's) and its time-out.
    bool Open(const std::string& url, const ProxySettings& settings,
              const std::string& userAgent = {});
    // The same with an ordered list of proxies (an empty host: direct):
    // when one cannot be connected, the next one is tried.
    bool Open(const std::string& url, const std::vector<ProxyChoice>& proxies, uint32_t timeoutMs,
              const std::string& userAgent = {});

    // The next Open asks only for the body from byte offset on ("Range"),
    // and, with a validator (an ETag or a Last-Modified date the body had),
    // only if it is still that body ("If-Range"). A server may answer 206
    // with that part or 200 with the whole body; StatusCode tells which.
    // Open refuses a validator that cannot stand in a header line. Offset 0
    // asks for the whole body again.
    void SetResumeFrom(uint64_t offset, const std::string& validator);

    // Of the final response, once its head has been read (after the first
    // Read or ReadSome that got past it): its status (200 or 206), its
    // validators, and for 206 where its part begins and the whole body's
    // size (-1 when not given).
    int32_t StatusCode();
    std::string ETag();
    std::string LastModified();
    int64_t RangeFirst();
    int64_t RangeTotal();

    // An owner's manual-reset stop event (not owned; may be null). While it
    // is set, Read returns at once with what it has.
    void SetStopEvent(HANDLE stopEvent);

    // What https connections trust. Without a call, the installation's
    // configuration (ConfiguredTlsTrust), read when each connection starts.
    void SetTlsTrust(std::shared_ptr<const TlsTrust> trust);

    // Blocks until length body bytes have arrived, the body has ended or the
    // stop event is set; returns the bytes delivered (0 at the end of the
    // body). Throws CSocketError, CHTTPError or a protocol error
    // (std::exception) on failure; CSocketError 10060 when nothing happens
    // for the time-out.
    size_t Read(void* buffer, size_t length);
    // Delivers what can be had without waiting, possibly 0. Throws like Read.
    size_t ReadSome(void* buffer, size_t length);

    // For owners that read with ReadSome: waits at most maxMs, and less as
    // soon as the stream has something to act on (an answer from the
    // resolver, a socket notification) or the stop event is set.
    void WaitForActivity(DWORD maxMs);

    bool IsComplete();
    int64_t GetContentLength();  // -1 while unknown
    uint64_t GetBytesReceived();
    void Close();

private:
    enum class State {
        Connecting,     // the connection is being set up; then Sending
        Sending,        // the request text goes out; then ReceivingHead
        ReceivingHead,  // status and header lines; then ReceivingBody (a redirect, or a
                        // proxy's 407 answered on a new connection: Connecting; a 407
                        // answered on this one: DrainingChallenge)
        DrainingChallenge,  // the 407's body is read and dropped; then Sending our answer
        ReceivingBody,  // body bytes are handed out; then BodyEnded
        BodyEnded,      // body complete, or the server closed the connection
    };

    static State NextState(State state);
    void Enter(State state);
    bool HeadRead() const { return state_ == State::ReceivingBody || state_ == State::BodyEnded; }
    void CloseLocked();
    void Begin(const PreparedRequest& prepared);
    bool TryNextProxy();
    bool Step();
    bool SendOnce();
    bool ReceiveHeadOnce();
    void ResetHead();
    void AnswerProxyChallenge(size_t bodyBytesHere);
    bool DrainOnce();
    void FollowRedirect();
    size_t TakeBuffered(uint8_t* buffer, size_t length);
    size_t ReceiveDirect(uint8_t* buffer, size_t length);
    size_t WantFor(size_t length) const;
    void MarkEndIfWhole();
    void FailIfBodyCutShort();
    DWORD CollectWaitHandles(HANDLE* handles, DWORD capacity, bool withResolver, DWORD& resolverIndex);
    enum class WaitResult { Ready, Stopped };
    WaitResult Wait();
    void NoteProgress();
    void ThrowIfIdleTooLong();

    // Of the whole transfer (redirects too).
    ProxyRoute route_;  // where proxy_ comes from
    ProxyTarget proxy_;
    std::string userAgent_;
    uint64_t resumeFrom_ = 0;
    std::string resumeValidator_;
    std::string extraHeaders_;  // of every request of this transfer
    std::shared_ptr<const TlsTrust> tlsTrust_;  // null: the configured trust
    uint32_t timeoutMs_ = kDefaultTimeoutMs;
    HANDLE stopEvent_ = nullptr;
    int redirects_ = 0;
    uint64_t lastProgressTick_ = 0;

    // Of the current exchange.
    PreparedRequest prepared_;
    std::string url_;  // as given to Open, for the next proxy of the route
    StreamConnection connection_;
    State state_ = State::Connecting;
    std::string request_;        // the text being sent
    size_t sent_ = 0;            // of request_
    std::string authorization_;  // our answer to the proxy's 407, or empty
    bool keepAlive_ = false;     // request_ asks the proxy to keep the connection
    int64_t challengeLeft_ = 0;  // of a 407's body: bytes still to drop
    HeadParser head_;
    std::unique_ptr<uint8_t[]> receiveBuffer_;  // set while open
    size_t fill_ = 0;
    ChunkFilter chunks_;
    bool chunked_ = false;
    int64_t contentLength_ = -1;
    bool lengthFromHead_ = false;  // contentLength_ came from Content-Length
    uint64_t delivered_ = 0;

    critical_section lock_;
};
