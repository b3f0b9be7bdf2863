// The connection under one HTTP exchange of the stream: finds the host
// (first the origin, as a courtesy, when the proxy is to be pre-resolved),
// races connects to its addresses, opens a tunnel through the proxy for
// https, and shakes hands for TLS with the origin. Once Ready, it carries
// the request and the response: in the clear, or inside TLS.
//
// Like the socket it never blocks: Step does what can be done now, and the
// owner waits on the events AddWaitHandles gives it. Not thread-safe; the
// stream serialises calls.
#pragma once

#include "frame/win_handle.h"
#include "net/connect_race.h"
#include "net/event_socket.h"
#include "net/host_finder.h"
#include "net/http_message.h"
#include "net/proxy_auth.h"
#include "net/proxy_tunnel.h"
#include "net/tls_channel.h"
#include "net/tls_trust.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Where an exchange connects: the proxy (empty host: none) and whether the
// origin host is looked up first.
struct ProxyTarget {
    std::string host;
    uint32_t port = 0;
    bool preResolve = true;
};

class StreamConnection {
public:
    StreamConnection() = default;
    StreamConnection(const StreamConnection&) = delete;
    StreamConnection& operator=(const StreamConnection&) = delete;

    // Makes the resolver's event. Throws CSocketError when it cannot.
    void Open();
    // Starts setting up the connection for prepared (the previous one is
    // closed). Throws when the host lookup cannot be started.
    void Begin(const PreparedRequest& prepared, const ProxyTarget& proxy,
               std::shared_ptr<const TlsTrust> trust);
    // Advances the set-up; true when anything happened. Throws CSocketError,
    // TlsError or CHTTPError (the proxy refused the tunnel) on failure. A
    // proxy's 407 to CONNECT is answered through Auth() when it can be.
    bool Step();
    bool IsReady() const { return stage_ == Stage::Ready; }
    bool IsResolving() const { return stage_ == Stage::ResolvingOrigin || stage_ == Stage::Resolving; }
    // Looking up or connecting to the host it connects to (the proxy, or the
    // origin directly): a failure here means that way cannot be reached.
    bool IsReaching() const { return stage_ == Stage::Resolving || stage_ == Stage::Connecting; }
    // The request goes to a proxy (in its absolute form), not to the origin.
    bool ViaProxy() const { return viaProxy_; }
    bool IsSecure() const { return secure_; }

    // Once Ready: as CEventSocket::Send and Receive, through TLS for https.
    int32_t Send(const void* data, int32_t length);
    // Encrypted records still waiting for the socket have gone; true for
    // a plain connection.
    bool Flush();
    int32_t Receive(void* buffer, int32_t length);
    bool PeerHasClosed();
    // Decrypted bytes or whole records are waiting without a socket event.
    bool HasBufferedInput() const { return secure_ && tls_.HasBufferedInput(); }
    bool HasReadError() const { return socket_.HasReadError(); }
    bool HasWriteError() const { return socket_.HasWriteError(); }
    int32_t LastSocketError() const { return socket_.GetLastError(); }

    // Adds the events a wait watches: the resolver's (when withResolver;
    // resolverIndex is where it went, else capacity), the socket's, and the
    // running connect attempts'.
    void AddWaitHandles(HANDLE* handles, DWORD& count, DWORD capacity, bool withResolver,
                        DWORD& resolverIndex) const;
    // How long a wait may last before the connect race is due to act;
    // INFINITE outside the race.
    DWORD MsUntilNextAttempt() const;
    void ResetResolverEvent() { ::ResetEvent(resolverEvent_.get()); }

    // Answers a proxy's 407 (to CONNECT here, to a request in the clear in
    // the stream); reset for each exchange.
    ProxyAuthenticator& Auth() { return auth_; }
    // Through a proxy: a new connection to it, for the next request of an
    // authentication after the proxy dropped (or could not keep) the last.
    void Reconnect();

    // Ends the exchange's connection; the resolver's event stays.
    void Drop();
    // Drop, and the resolver's event goes too.
    void Close();

private:
    enum class Stage {
        ResolvingOrigin,  // the origin's lookup (a courtesy); then Resolving the proxy
        Resolving,        // the connect host's lookup; then Connecting
        Connecting,       // connects racing; then Tunnelling, Handshaking or Ready
        Tunnelling,       // https through a proxy: CONNECT; then Handshaking
        Handshaking,      // https: TLS handshake and certificate check; then Ready
        Ready,            // carries the exchange: nothing more to set up
    };

    Stage NextStage() const;
    void Enter(Stage stage);
    bool TakeAddresses();
    bool PollRace();
    void AnswerTunnelChallenge();

    Stage stage_ = Stage::ResolvingOrigin;
    PreparedRequest prepared_;
    ProxyTarget proxy_;
    std::shared_ptr<const TlsTrust> trust_;
    bool secure_ = false;
    bool viaProxy_ = false;
    std::string connectHost_;
    uint32_t connectPort_ = 0;
    unique_event resolverEvent_;
    AsyncHostFinder finder_;
    std::vector<ResolvedAddress> addresses_;  // of the connect host
    ConnectRace race_;
    CEventSocket socket_;
    ProxyTunnel tunnel_;
    std::string tunnelRequest_;  // the CONNECT text, with our answer to a 407
    ProxyAuthenticator auth_;
    TlsChannel tls_;  // in use while secure_, over socket_
};
