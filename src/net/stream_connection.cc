/*
 * Drives one outgoing connection through its stages without blocking. Begin resets the connection
 * and starts a name lookup. Each Step advances the current stage: lookup, the connect race, the
 * proxy tunnel, then the TLS handshake. Each finished stage calls Enter(NextStage()), which starts
 * the next one. Open must run first to create the resolver event that Begin and Enter signal
 * through. After Ready, Send and Receive go through TLS for https and straight to the socket
 * otherwise.
 */
#include "net/stream_connection.h"

#include "net/http_error.h"
#include "net/socket_error.h"

#include <algorithm>

namespace {

// Message prefixes for CSocketError; the code's own text is appended to them.
const char kConnectFailed[] = "Error connecting to host";
const char kWriteFailed[] = "Socket write error";
const char kReadFailed[] = "Socket read error";
const char kLookupFailed[] = "Error resolving host name";

}  // namespace

void StreamConnection::Open() {
    // A manual-reset event, starting unsignalled. A failure to create it throws with an empty
    // text, so the message is the code's text alone.
    resolverEvent_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!resolverEvent_) throw CSocketError(static_cast<int32_t>(::GetLastError()), "");
}

void StreamConnection::Begin(const PreparedRequest& prepared, const ProxyTarget& proxy,
                             std::shared_ptr<const TlsTrust> trust) {
    // Anything left from a previous connection is torn down before the new request's state is
    // stored.
    Drop();
    prepared_ = prepared;
    proxy_ = proxy;
    trust_ = std::move(trust);
    secure_ = prepared.secure;
    tunnelRequest_ = prepared.tunnelRequest;
    auth_.Reset(proxy.host, proxy.port);
    // When the prepared request already names its target, that host is resolved directly.
    // Otherwise the origin is looked up first and Enter(Resolving) then switches to the proxy.
    if (prepared.targetChosen) {
        connectHost_ = prepared.connectHost;
        connectPort_ = prepared.connectPort;
        viaProxy_ = !proxy.host.empty();
    } else {
        connectHost_.clear();
        connectPort_ = 0;
        viaProxy_ = false;
    }
    // Set directly rather than through Enter, because Enter(Resolving) would replace connectHost_
    // with the proxy's host.
    stage_ = prepared.targetChosen ? Stage::Resolving : Stage::ResolvingOrigin;
    ::ResetEvent(resolverEvent_.get());
    // The event is reset before the lookup starts, so a signal left from an earlier lookup cannot
    // wake the owner early.
    finder_.Start(prepared.targetChosen ? connectHost_ : prepared.originHost, resolverEvent_.get());
}

// Example for https through a proxy: Resolving, Connecting, Tunnelling, Handshaking, Ready. For
// plain http: Resolving, Connecting, Ready.
StreamConnection::Stage StreamConnection::NextStage() const {
    switch (stage_) {
    case Stage::ResolvingOrigin:
        return Stage::Resolving;
    case Stage::Resolving:
        return Stage::Connecting;
    case Stage::Connecting:
        // Only https through a proxy needs the tunnel, only https the handshake.
        if (secure_ && viaProxy_) return Stage::Tunnelling;
        return secure_ ? Stage::Handshaking : Stage::Ready;
    case Stage::Tunnelling:
        return Stage::Handshaking;
    case Stage::Handshaking:
    case Stage::Ready:
        return Stage::Ready;
    }
    return Stage::Ready;
}

// What each stage does as it begins.
void StreamConnection::Enter(Stage stage) {
    stage_ = stage;
    switch (stage) {
    case Stage::Resolving:  // after the origin: its answer was only a courtesy
        // Reconnect also comes here after a 407, to reach the proxy on a fresh socket.
        connectHost_ = proxy_.host;
        connectPort_ = proxy_.port;
        viaProxy_ = true;
        addresses_.clear();
        ::ResetEvent(resolverEvent_.get());
        finder_.Start(connectHost_, resolverEvent_.get());
        break;
    case Stage::Connecting:
        // An empty result rethrows the lookup's own error when there is one, else a host-not-found
        // error.
        if (addresses_.empty()) {
            std::unique_ptr<CSocketError> error = finder_.GetError();
            if (error) throw CSocketError(*error);
            throw CSocketError(WSAHOST_NOT_FOUND, kLookupFailed);
        }
        race_.Start(addresses_, static_cast<uint16_t>(connectPort_));
        break;
    case Stage::Tunnelling:
        tunnel_.Start(tunnelRequest_);
        break;
    case Stage::Handshaking:
        // The certificate is checked against the origin's name even through a proxy. Explicit
        // trust comes first, else the configured trust.
        tls_.Begin(socket_, prepared_.originHost, trust_ ? trust_ : ConfiguredTlsTrust());
        break;
    case Stage::ResolvingOrigin:
    case Stage::Ready:
        break;
    }
}

// True when something changed; the owner keeps calling until Ready, where it returns false.
bool StreamConnection::Step() {
    switch (stage_) {
    case Stage::ResolvingOrigin:
    case Stage::Resolving:
        return TakeAddresses();
    case Stage::Connecting:
        return PollRace();
    case Stage::Tunnelling: {
        const bool progress = tunnel_.Step(socket_);
        // The challenge is handled before the open check and counts as progress, because a new
        // CONNECT or connection is now under way.
        if (tunnel_.IsChallenged()) {
            AnswerTunnelChallenge();
            return true;
        }
        if (!tunnel_.IsOpen()) return progress;
        Enter(NextStage());
        return true;
    }
    case Stage::Handshaking: {
        // A socket error seen during the handshake is thrown with its code and the read or write
        // text.
        if (socket_.HasReadError()) throw CSocketError(socket_.GetLastError(), kReadFailed);
        if (socket_.HasWriteError()) throw CSocketError(socket_.GetLastError(), kWriteFailed);
        const bool progress = tls_.Handshake();
        if (!tls_.IsEstablished()) return progress;
        Enter(NextStage());
        return true;
    }
    case Stage::Ready:
        return false;
    }
    return false;
}

bool StreamConnection::TakeAddresses() {
    if (finder_.IsBusy()) return false;
    // The list may be empty; Enter(Connecting) then throws.
    addresses_ = finder_.GetAddresses();
    Enter(NextStage());
    return true;
}

// One look at the connect race: the winner becomes the connection's socket.
bool StreamConnection::PollRace() {
    switch (race_.Poll()) {
    case ConnectRace::Outcome::Pending:
        return false;
    case ConnectRace::Outcome::Failed:
        // A connect that was refused or timed out says so; one that could
        // not even start (no socket, no route) gives its code alone.
        if (race_.SawConnectFailure()) throw CSocketError(race_.LastError(), kConnectFailed);
        throw CSocketError(race_.LastError(), "");
    case ConnectRace::Outcome::Won:
        race_.TakeWinner(socket_);
        // The list is cleared once a socket wins; a Reconnect resolves the proxy again.
        addresses_.clear();
        Enter(NextStage());
        return true;
    }
    return false;
}

// The proxy wants a login for the tunnel: the next CONNECT carries our
// answer, on this connection when the proxy keeps it, else on a new one.
void StreamConnection::AnswerTunnelChallenge() {
    const HeadParser& answer = tunnel_.Answer();
    const bool keep = tunnel_.KeepsConnection();
    const std::string value = auth_.Answer(answer.ProxyAuthenticate(), keep);
    // The request is built from the prepared CONNECT each time, not from the previous attempt. An
    // empty answer means no login could be offered, so the 407 itself is thrown as the HTTP error.
    tunnelRequest_ = value.empty() ? std::string() : WithProxyAuthorization(prepared_.tunnelRequest, value, false);
    if (tunnelRequest_.empty()) throw CHTTPError(answer.StatusCode(), answer.Reason());
    if (keep) {
        tunnel_.Restart(tunnelRequest_);
    } else {
        Reconnect();
    }
}

// auth_ is left as it is, so the next CONNECT continues the same challenge on the new socket.
void StreamConnection::Reconnect() {
    tls_.Close();
    socket_.Close();
    race_.Close();
    Enter(Stage::Resolving);
}

int32_t StreamConnection::Send(const void* data, int32_t length) {
    return secure_ ? tls_.Send(data, length) : socket_.Send(data, length);
}

bool StreamConnection::Flush() {
    // Plain connections buffer nothing, so they always report flushed.
    return !secure_ || tls_.Flush();
}

int32_t StreamConnection::Receive(void* buffer, int32_t length) {
    return secure_ ? tls_.Receive(buffer, length) : socket_.Receive(buffer, length);
}

bool StreamConnection::PeerHasClosed() {
    if (secure_) return tls_.PeerHasClosed();
    uint8_t probe;
    // A plain socket counts as closed only when a one-byte peek returns -2 and the socket also
    // reports itself closed.
    return socket_.Peek(&probe, 1) == -2 && socket_.IsClosed();
}

void StreamConnection::AddWaitHandles(HANDLE* handles, DWORD& count, DWORD capacity, bool withResolver,
                                      DWORD& resolverIndex) const {
    // resolverIndex equals capacity when the resolver event was not added. Example: count 1,
    // capacity 4 and withResolver put the resolver at index 1 and the socket's event at 2.
    resolverIndex = capacity;
    if (withResolver && resolverEvent_ && count < capacity) {
        resolverIndex = count;
        handles[count++] = resolverEvent_.get();
    }
    if (socket_.GetEvent() && count < capacity) handles[count++] = socket_.GetEvent();
    if (stage_ == Stage::Connecting) race_.AddWaitHandles(handles, count, capacity);
}

DWORD StreamConnection::MsUntilNextAttempt() const {
    // Only the connect race has timed attempts; every other stage waits on handles alone.
    return stage_ == Stage::Connecting ? race_.MsUntilNextAttempt() : INFINITE;
}

void StreamConnection::Drop() {
    finder_.Reset();
    race_.Close();
    addresses_.clear();
    tls_.Close();
    socket_.Close();
    // The resolver event survives Drop, so Begin can run again without another Open.
    stage_ = Stage::ResolvingOrigin;
}

void StreamConnection::Close() {
    Drop();
    // After Close, Open must run again before the next Begin.
    resolverEvent_.reset();
}
