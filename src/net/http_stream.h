// The library's HTTP/1.1 client: one object fetches one URL with a GET
// request, follows redirects, and hands the response body to its owner in
// pieces.
//
// It has no thread of its own: every call advances a state machine (resolve,
// connect, open a proxy tunnel and shake hands for https, send, read the
// head, read the body) as far as it can. Only Read
// waits, on the resolver event, the socket event and the owner's stop event,
// and never longer than the time-out given to Open without progress.
#pragma once

#include "frame/proxy_rules.h"
#include "frame/win_handle.h"
#include "net/chunk_filter.h"
#include "net/connect_race.h"
#include "net/event_socket.h"
#include "net/host_finder.h"
#include "net/http_message.h"
#include "net/proxy_route.h"
#include "net/tls_channel.h"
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
    // failure is a CTlsError. A redirect from https to http is refused.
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
        ResolvingOrigin,  // pre-resolving the origin host, then on to the proxy
        Resolving,        // waiting for the connect host's addresses
        Connecting,       // racing connects to them, waiting for a winner
        TunnelSending,    // https through a proxy: sending the CONNECT request
        TunnelReceiving,  // reading the proxy's answer to CONNECT
        Handshaking,      // https: the TLS handshake and the certificate check
        Sending,          // sending the request text
        ReceivingHead,    // reading the status line and header lines
        ReceivingBody,    // handing out body bytes
        BodyEnded,        // body complete, or the server closed the connection
    };

    void CloseLocked();
    void Begin(const PreparedRequest& prepared);
    bool TryNextProxy();
    void Advance();
    bool Step();
    bool ConnectStep();
    int32_t SendOnce();
    int32_t SendTunnelOnce();
    int32_t ReceiveTunnelOnce();
    bool HandshakeOnce();
    int32_t ReceiveFromPeer(uint8_t* buffer, size_t length);
    int32_t ReceiveOnce();
    void FollowRedirect();
    size_t TakeBuffered(uint8_t* buffer, size_t length);
    size_t ReceiveDirect(uint8_t* buffer, size_t length);
    size_t WantFor(size_t length) const;
    void MarkEndIfWhole();
    bool PeerHasClosed();
    void FailIfBodyCutShort();
    DWORD CollectWaitHandles(HANDLE* handles, DWORD capacity, bool withResolver, DWORD& resolverIndex);
    enum class WaitResult { Ready, Stopped };
    WaitResult Wait();
    void NoteProgress();
    void ThrowIfIdleTooLong();

    uint64_t delivered_ = 0;
    std::string url_;
    std::string directRequest_;
    std::string proxyRequest_;
    std::string request_;
    size_t sent_ = 0;
    int64_t contentLength_ = -1;
    bool lengthFromHead_ = false;  // contentLength_ came from Content-Length
    std::string originHost_;
    uint32_t originPort_ = 0;
    ProxyRoute route_;  // where proxyHost_ and its port come from
    std::string proxyHost_;
    uint32_t proxyPort_ = 0;
    bool proxyPreResolve_ = true;
    bool secure_ = false;             // the current exchange is https
    std::string tunnelRequest_;
    size_t tunnelSent_ = 0;
    HeadParser tunnelHead_;
    std::shared_ptr<const TlsTrust> tlsTrust_;  // null: the configured trust
    std::string connectHost_;
    uint32_t connectPort_ = 0;
    AsyncHostFinder finder_;
    std::unique_ptr<uint8_t[]> receiveBuffer_;
    size_t fill_ = 0;
    std::vector<ResolvedAddress> addresses_;  // of the connect host
    CConnectRace race_;
    State state_ = State::ResolvingOrigin;
    HeadParser head_;
    ChunkFilter chunks_;
    bool chunked_ = false;
    unique_event resolverEvent_;
    CEventSocket socket_;
    CTlsChannel tls_;  // in use while secure_, over socket_
    std::string userAgent_;
    uint64_t resumeFrom_ = 0;
    std::string resumeValidator_;
    std::string extraHeaders_;  // of every request of this transfer (redirects too)
    uint32_t timeoutMs_ = kDefaultTimeoutMs;
    HANDLE stopEvent_ = nullptr;
    int redirects_ = 0;
    uint64_t lastProgressTick_ = 0;
    critical_section callLock_;
    critical_section stateLock_;
};
