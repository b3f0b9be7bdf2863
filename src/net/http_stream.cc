#include "net/http_stream.h"

#include "frame/diagnostic_log.h"
#include "frame/host_port.h"
#include "frame/system_proxy.h"
#include "net/http_error.h"
#include "net/socket_error.h"
#include "net/tls_error.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

const char kConnectFailed[] = "Error connecting to host";
const char kWriteFailed[] = "Socket write error";
const char kReadFailed[] = "Socket read error";
const char kLookupFailed[] = "Error resolving host name";

int ClampToInt(size_t length) {
    return static_cast<int>(std::min<size_t>(length, INT_MAX));
}

}  // namespace

CHTTPStream::CHTTPStream() = default;

CHTTPStream::~CHTTPStream() {
    Close();
}

void CHTTPStream::SetStopEvent(HANDLE stopEvent) {
    cs_lock call(callLock_);
    stopEvent_ = stopEvent;
}

void CHTTPStream::SetResumeFrom(uint64_t offset, const std::string& validator) {
    cs_lock call(callLock_);
    resumeFrom_ = offset;
    resumeValidator_ = offset > 0 ? validator : std::string();
}

int32_t CHTTPStream::StatusCode() {
    cs_lock call(callLock_);
    cs_lock state(stateLock_);
    return state_ >= State::ReceivingBody ? head_.StatusCode() : 0;
}

std::string CHTTPStream::ETag() {
    cs_lock call(callLock_);
    cs_lock state(stateLock_);
    return state_ >= State::ReceivingBody ? head_.ETag() : std::string();
}

std::string CHTTPStream::LastModified() {
    cs_lock call(callLock_);
    cs_lock state(stateLock_);
    return state_ >= State::ReceivingBody ? head_.LastModified() : std::string();
}

int64_t CHTTPStream::RangeFirst() {
    cs_lock call(callLock_);
    cs_lock state(stateLock_);
    return state_ >= State::ReceivingBody ? head_.RangeFirst() : -1;
}

int64_t CHTTPStream::RangeTotal() {
    cs_lock call(callLock_);
    cs_lock state(stateLock_);
    return state_ >= State::ReceivingBody ? head_.RangeTotal() : -1;
}

void CHTTPStream::SetTlsTrust(std::shared_ptr<const TlsTrust> trust) {
    cs_lock call(callLock_);
    tlsTrust_ = std::move(trust);
}

bool CHTTPStream::Open(const std::string& url, const ProxySettings& settings,
                       const std::string& userAgent) {
    HANDLE stopEvent = nullptr;
    {
        cs_lock call(callLock_);
        stopEvent = stopEvent_;
    }
    // No lock is held meanwhile: an auto-configuration script may take a while.
    std::vector<ProxyChoice> choices = ChooseProxies(settings, url, stopEvent);
    for (ProxyChoice& choice : choices) {
        if (choice.host.empty()) choice.port = 0;
    }
    return Open(url, choices, settings.timeoutMs, userAgent);
}

bool CHTTPStream::Open(const std::string& url, const std::string& proxyHost, int32_t proxyPort,
                       bool proxyPreResolve, uint32_t timeoutMs, const std::string& userAgent) {
    const uint32_t port = proxyPort == -1 ? kDefaultProxyPort : static_cast<uint32_t>(proxyPort);
    return Open(url, {ProxyChoice{proxyHost, port, proxyPreResolve}}, timeoutMs, userAgent);
}

bool CHTTPStream::Open(const std::string& url, const std::vector<ProxyChoice>& proxies, uint32_t timeoutMs,
                       const std::string& userAgent) {
    cs_lock call(callLock_);
    cs_lock state(stateLock_);

    route_.Assign(proxies);
    proxyHost_ = route_.Current().host;
    proxyPort_ = route_.Current().port;
    proxyPreResolve_ = route_.Current().preResolve;
    userAgent_ = userAgent;
    timeoutMs_ = timeoutMs;

    extraHeaders_.clear();
    if (resumeFrom_ > 0) {
        extraHeaders_ = "Range: bytes=" + std::to_string(resumeFrom_) + "-\r\n";
        if (!resumeValidator_.empty()) extraHeaders_ += "If-Range: " + resumeValidator_ + "\r\n";
    }
    PreparedRequest prepared;
    if (!PrepareRequest(url, userAgent_, proxyHost_, proxyPort_, proxyPreResolve_, prepared, extraHeaders_)) {
        return false;
    }

    try {
        CloseLocked();
        receiveBuffer_.reset(new uint8_t[kReceiveBufferSize]);
        fill_ = 0;
        resolverEvent_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!resolverEvent_) throw CSocketError(static_cast<int32_t>(::GetLastError()), "");
        url_ = url;
        redirects_ = 0;
        Begin(prepared);
    } catch (...) {
        CloseLocked();
        throw;
    }
    return true;
}

void CHTTPStream::Begin(const PreparedRequest& prepared) {
    directRequest_ = prepared.directRequest;
    proxyRequest_ = prepared.proxyRequest;
    originHost_ = prepared.originHost;
    originPort_ = prepared.originPort;
    secure_ = prepared.secure;
    tunnelRequest_ = prepared.tunnelRequest;
    if (prepared.targetChosen) {
        connectHost_ = prepared.connectHost;
        connectPort_ = prepared.connectPort;
        request_ = prepared.request;
    } else {
        connectHost_.clear();
        connectPort_ = 0;
        request_.clear();
    }

    head_.Reset();
    if (resumeFrom_ > 0) head_.AcceptPartial();
    chunks_.Reset();
    chunked_ = false;
    delivered_ = 0;
    sent_ = 0;
    contentLength_ = -1;
    lengthFromHead_ = false;
    addresses_.clear();
    race_.Close();
    fill_ = 0;
    NoteProgress();

    state_ = prepared.targetChosen ? State::Resolving : State::ResolvingOrigin;
    ::ResetEvent(resolverEvent_.get());
    finder_.Start(prepared.targetChosen ? connectHost_ : originHost_, resolverEvent_.get());
}

// The current proxy (or the direct way) could not be connected: the next
// entry of the configured list gets the request, afresh.
bool CHTTPStream::TryNextProxy() {
    const std::string failed = proxyHost_.empty() ? "the direct connection"
                                                  : HostForAuthority(proxyHost_) + ":" + std::to_string(proxyPort_);
    if (!route_.MoveToNext()) return false;
    const ProxyChoice& next = route_.Current();
    PreparedRequest prepared;
    if (!PrepareRequest(url_, userAgent_, next.host, next.port, next.preResolve, prepared, extraHeaders_)) {
        return false;
    }
    LogLine("Could not connect to " + failed + "; trying " +
            (next.host.empty() ? std::string("a direct connection")
                               : "proxy " + HostForAuthority(next.host) + ":" + std::to_string(next.port)));
    proxyHost_ = next.host;
    proxyPort_ = next.port;
    proxyPreResolve_ = next.preResolve;
    finder_.Reset();
    race_.Close();
    socket_.Close();
    Begin(prepared);
    return true;
}

void CHTTPStream::Advance() {
    if (state_ == State::Connecting && !(secure_ && !proxyHost_.empty())) {
        // Only https through a proxy needs the tunnel, only https the handshake.
        state_ = secure_ ? State::Handshaking : State::Sending;
    } else {
        state_ = static_cast<State>(static_cast<int>(state_) + 1);
    }
    switch (state_) {
    case State::Resolving:  // from ResolvingOrigin: the origin answer is only a courtesy
        connectHost_ = proxyHost_;
        connectPort_ = proxyPort_;
        request_ = proxyRequest_;
        addresses_.clear();
        ::ResetEvent(resolverEvent_.get());
        finder_.Start(connectHost_, resolverEvent_.get());
        break;
    case State::Connecting:
        if (addresses_.empty()) {
            if (TryNextProxy()) break;
            std::unique_ptr<CSocketError> error = finder_.GetError();
            if (error) throw CSocketError(*error);
            throw CSocketError(WSAHOST_NOT_FOUND, kLookupFailed);
        }
        race_.Start(addresses_, static_cast<uint16_t>(connectPort_));
        ConnectStep();
        break;
    case State::TunnelSending:
        tunnelSent_ = 0;
        tunnelHead_.Reset();
        SendTunnelOnce();
        break;
    case State::TunnelReceiving:
        ReceiveTunnelOnce();
        break;
    case State::Handshaking:
        tls_.Begin(socket_, originHost_, tlsTrust_ ? tlsTrust_ : ConfiguredTlsTrust());
        HandshakeOnce();
        break;
    case State::Sending:
        SendOnce();
        break;
    case State::ReceivingHead:
        ReceiveOnce();
        break;
    case State::ReceivingBody:
    case State::BodyEnded:
    case State::ResolvingOrigin:
        break;
    }
}

bool CHTTPStream::Step() {
    const State before = state_;
    switch (state_) {
    case State::ResolvingOrigin:
    case State::Resolving:
        if (finder_.IsBusy()) return false;
        addresses_ = finder_.GetAddresses();
        Advance();
        return true;
    case State::Connecting:
        return ConnectStep();
    case State::TunnelSending:
        if (socket_.HasWriteError()) throw CSocketError(socket_.GetLastError(), kWriteFailed);
        return SendTunnelOnce() > 0 || state_ != before;
    case State::TunnelReceiving:
        if (socket_.HasReadError()) throw CSocketError(socket_.GetLastError(), kReadFailed);
        return ReceiveTunnelOnce() > 0 || state_ != before;
    case State::Handshaking:
        if (socket_.HasReadError()) throw CSocketError(socket_.GetLastError(), kReadFailed);
        if (socket_.HasWriteError()) throw CSocketError(socket_.GetLastError(), kWriteFailed);
        return HandshakeOnce() || state_ != before;
    case State::Sending:
        if (socket_.HasWriteError()) throw CSocketError(socket_.GetLastError(), kWriteFailed);
        return SendOnce() > 0 || state_ != before;
    case State::ReceivingHead:
        if (socket_.HasReadError()) throw CSocketError(socket_.GetLastError(), kReadFailed);
        return ReceiveOnce() > 0;
    case State::ReceivingBody:
    case State::BodyEnded:
        return false;
    }
    return false;
}

// One look at the connect race: the winner becomes the stream's socket.
bool CHTTPStream::ConnectStep() {
    switch (race_.Poll()) {
    case CConnectRace::Outcome::Pending:
        return false;
    case CConnectRace::Outcome::Failed:
        if (TryNextProxy()) return true;
        // A connect that was refused or timed out says so; one that could
        // not even start (no socket, no route) gives its code alone.
        if (race_.SawConnectFailure()) throw CSocketError(race_.LastError(), kConnectFailed);
        throw CSocketError(race_.LastError(), "");
    case CConnectRace::Outcome::Won:
        race_.TakeWinner(socket_);
        route_.Settle();
        addresses_.clear();
        Advance();
        return true;
    }
    return false;
}

int32_t CHTTPStream::SendOnce() {
    int32_t accepted = 0;
    if (sent_ < request_.size()) {
        const char* rest = request_.data() + sent_;
        const int length = ClampToInt(request_.size() - sent_);
        accepted = secure_ ? tls_.Send(rest, length) : socket_.Send(rest, length);
        if (accepted < 0) throw CSocketError(socket_.GetLastError(), "");
        sent_ += static_cast<size_t>(accepted);
    }
    // Encrypted records may still wait for the socket after the last byte
    // was taken.
    if (sent_ >= request_.size() && (!secure_ || tls_.Flush())) Advance();
    return accepted;
}

int32_t CHTTPStream::SendTunnelOnce() {
    const int32_t accepted =
        socket_.Send(tunnelRequest_.data() + tunnelSent_, ClampToInt(tunnelRequest_.size() - tunnelSent_));
    if (accepted < 0) throw CSocketError(socket_.GetLastError(), "");
    tunnelSent_ += static_cast<size_t>(accepted);
    if (tunnelSent_ >= tunnelRequest_.size()) Advance();
    return accepted;
}

// The proxy's answer to CONNECT: a status other than 200 is the proxy's
// refusal and is reported as an HTTP error (407 when it wants a login).
int32_t CHTTPStream::ReceiveTunnelOnce() {
    const int32_t received = socket_.Receive(receiveBuffer_.get(), static_cast<int32_t>(kReceiveBufferSize));
    if (received == -1) throw CSocketError(socket_.GetLastError(), "");
    if (received == -2) ThrowProtocolError();  // closed before it answered
    if (received == 0) return 0;
    const size_t consumed = tunnelHead_.Feed(receiveBuffer_.get(), static_cast<size_t>(received));
    if (tunnelHead_.IsComplete()) {
        // A redirect is no answer to CONNECT, and the proxy has nothing to
        // say after its head before the handshake starts.
        if (tunnelHead_.StatusCode() != 200 || consumed != static_cast<size_t>(received)) ThrowProtocolError();
        Advance();
    }
    return received;
}

bool CHTTPStream::HandshakeOnce() {
    const bool progress = tls_.Handshake();
    if (tls_.IsEstablished()) {
        Advance();
        return true;
    }
    return progress;
}

int32_t CHTTPStream::ReceiveFromPeer(uint8_t* buffer, size_t length) {
    return secure_ ? tls_.Receive(buffer, ClampToInt(length)) : socket_.Receive(buffer, ClampToInt(length));
}

int32_t CHTTPStream::ReceiveOnce() {
    uint8_t* free = receiveBuffer_.get() + fill_;
    const int32_t received = ReceiveFromPeer(free, kReceiveBufferSize - fill_);
    if (received == -1) throw CSocketError(socket_.GetLastError(), "");
    if (received == -2) {
        // The server closed before the head was complete: nothing more can
        // come, so the transfer fails now instead of waiting for ever.
        ThrowProtocolError();
    }
    if (received == 0) return 0;

    // Earlier head bytes have all been consumed by the parser, which keeps
    // its own partial line; only the new bytes are fed.
    const size_t consumed = head_.Feed(free, static_cast<size_t>(received));
    fill_ += static_cast<size_t>(received);
    if (head_.IsComplete()) {
        if (head_.IsRedirect()) {
            FollowRedirect();  // starts over: the buffer is emptied
            return received;
        }
        // The head's own bytes leave the buffer; body bytes that came with
        // it stay for TakeBuffered.
        const size_t headBytes = fill_ - (static_cast<size_t>(received) - consumed);
        std::memmove(receiveBuffer_.get(), receiveBuffer_.get() + headBytes, fill_ - headBytes);
        fill_ -= headBytes;
        chunked_ = head_.IsChunked();
        // Transfer-Encoding wins over a Content-Length given beside it.
        if (!chunked_ && head_.ContentLength() >= 0) {
            contentLength_ = head_.ContentLength();
            lengthFromHead_ = true;
        }
        Advance();
    } else {
        fill_ = 0;
    }
    return received;
}

void CHTTPStream::FollowRedirect() {
    if (++redirects_ > kRedirectLimit) ThrowProtocolError();
    const PreparedRequest prepared =
        PrepareRedirect(head_, userAgent_, proxyHost_, proxyPort_, proxyPreResolve_, extraHeaders_);
    if (secure_ && !prepared.secure) {
        // What came over TLS must not go on in the clear.
        CTlsError error(TlsFailure::Downgrade, originHost_, head_.Location());
        LogLine(std::string("ERROR: ") + error.what());
        throw error;
    }
    finder_.Reset();
    race_.Close();
    tls_.Close();
    socket_.Close();
    Begin(prepared);
}

size_t CHTTPStream::TakeBuffered(uint8_t* buffer, size_t length) {
    size_t payload = 0;
    while (fill_ > 0 && payload < length) {
        const size_t n = std::min(fill_, length - payload);
        uint8_t* target = buffer + payload;
        std::memcpy(target, receiveBuffer_.get(), n);
        std::memmove(receiveBuffer_.get(), receiveBuffer_.get() + n, fill_ - n);
        fill_ -= n;
        payload += chunked_ ? chunks_.Filter(target, n) : n;
    }
    if (payload > 0) NoteProgress();
    return payload;
}

bool CHTTPStream::PeerHasClosed() {
    if (secure_) return tls_.PeerHasClosed();
    uint8_t probe;
    return socket_.Peek(&probe, 1) == -2 && socket_.IsClosed();
}

size_t CHTTPStream::ReceiveDirect(uint8_t* buffer, size_t length) {
    const int32_t received = ReceiveFromPeer(buffer, length);
    if (received == -1) throw CSocketError(socket_.GetLastError(), "");
    if (received == -2) {
        if (state_ == State::ReceivingBody && PeerHasClosed()) {
            state_ = State::BodyEnded;
            NoteProgress();
        }
        return 0;
    }
    if (received == 0) return 0;
    NoteProgress();
    return chunked_ ? chunks_.Filter(buffer, static_cast<size_t>(received))
                    : static_cast<size_t>(received);
}

size_t CHTTPStream::WantFor(size_t length) const {
    if (contentLength_ >= 0) {
        const uint64_t rest = static_cast<uint64_t>(contentLength_) - std::min<uint64_t>(
            delivered_, static_cast<uint64_t>(contentLength_));
        if (rest < length) return static_cast<size_t>(rest);
    }
    return length;
}

void CHTTPStream::MarkEndIfWhole() {
    if (state_ == State::ReceivingBody && contentLength_ >= 0 &&
        delivered_ == static_cast<uint64_t>(contentLength_)) {
        state_ = State::BodyEnded;
    }
}

// The server closed the connection before the whole body had arrived: a
// known length not reached, or a chunked body without its zero-size chunk.
// Without this a reader would wait for bytes that can never come.
void CHTTPStream::FailIfBodyCutShort() {
    if (state_ != State::BodyEnded || fill_ > 0) return;
    const bool shortOfLength = lengthFromHead_ && delivered_ < static_cast<uint64_t>(contentLength_);
    const bool chunksMissing = chunked_ && !chunks_.IsComplete();
    if (shortOfLength || chunksMissing) ThrowProtocolError();
}

void CHTTPStream::NoteProgress() {
    lastProgressTick_ = ::GetTickCount64();
}

void CHTTPStream::ThrowIfIdleTooLong() {
    if (state_ == State::BodyEnded) return;
    if (::GetTickCount64() - lastProgressTick_ >= timeoutMs_) {
        // A proxy that never answers the connect is one that cannot be connected.
        if ((state_ == State::Resolving || state_ == State::Connecting) && TryNextProxy()) return;
        throw CSocketError(WSAETIMEDOUT, "");
    }
}

// The events a wait of the stream watches, the owner's stop event first:
// a wait reports the lowest signalled handle, and a socket event that fires
// again and again must not hide the owner's stop. resolverIndex is where
// the resolver's event went (capacity when it was left out).
DWORD CHTTPStream::CollectWaitHandles(HANDLE* handles, DWORD capacity, bool withResolver,
                                      DWORD& resolverIndex) {
    DWORD count = 0;
    if (stopEvent_) handles[count++] = stopEvent_;
    resolverIndex = capacity;
    if (withResolver && resolverEvent_) {
        resolverIndex = count;
        handles[count++] = resolverEvent_.get();
    }
    if (receiveBuffer_ && socket_.GetEvent()) handles[count++] = socket_.GetEvent();
    if (state_ == State::Connecting) race_.AddWaitHandles(handles, count, capacity);
    return count;
}

CHTTPStream::WaitResult CHTTPStream::Wait() {
    // Decrypted bytes, or whole records, that are already here fire no
    // socket event.
    if (secure_ && tls_.HasBufferedInput()) return WaitResult::Ready;

    HANDLE handles[MAXIMUM_WAIT_OBJECTS];
    DWORD resolverIndex = 0;
    const DWORD count = CollectWaitHandles(handles, MAXIMUM_WAIT_OBJECTS, true, resolverIndex);

    const uint64_t idle = ::GetTickCount64() - lastProgressTick_;
    if (state_ != State::BodyEnded && idle >= timeoutMs_) {
        ThrowIfIdleTooLong();  // or on to the next proxy
        return WaitResult::Ready;
    }
    DWORD limit = state_ == State::BodyEnded ? 0 : static_cast<DWORD>(timeoutMs_ - idle);
    // A connect race starts its next attempt when the last one has been
    // quiet for a while.
    if (state_ == State::Connecting) limit = std::min(limit, race_.MsUntilNextAttempt());

    stateLock_.unlock();
    const DWORD woke = ::WaitForMultipleObjects(count, handles, FALSE, limit);
    stateLock_.lock();

    if (stopEvent_ && woke == WAIT_OBJECT_0) return WaitResult::Stopped;
    if (resolverIndex < count && woke == WAIT_OBJECT_0 + resolverIndex) {
        ::ResetEvent(resolverEvent_.get());
        return WaitResult::Ready;
    }
    // A socket's event is reset by the socket itself when it reads the
    // fired notifications; resetting it here would lose them.
    if (woke >= WAIT_OBJECT_0 && woke < WAIT_OBJECT_0 + count) return WaitResult::Ready;
    if (woke == WAIT_TIMEOUT) {
        ThrowIfIdleTooLong();
        return WaitResult::Ready;
    }
    throw CSocketError(static_cast<int32_t>(::GetLastError()), "");
}

size_t CHTTPStream::Read(void* buffer, size_t length) {
    cs_lock call(callLock_);
    cs_lock state(stateLock_);  // Wait drops it while it waits
    if (!receiveBuffer_) return 0;  // not open
    uint8_t* out = static_cast<uint8_t*>(buffer);

    if (WantFor(length) == 0) {
        MarkEndIfWhole();
        return 0;
    }
    while (state_ < State::ReceivingBody) {
        if (Step()) {
            NoteProgress();
        } else if (Wait() == WaitResult::Stopped) {
            return 0;
        }
    }

    const size_t want = WantFor(length);
    size_t got = 0;
    while (got < want) {
        size_t n = TakeBuffered(out + got, want - got);
        if (got + n < want) n += ReceiveDirect(out + got + n, want - got - n);
        delivered_ += n;
        got += n;
        if (got == want || (n == 0 && state_ == State::BodyEnded)) break;
        if (n == 0 && Wait() == WaitResult::Stopped) break;
    }
    MarkEndIfWhole();
    if (got == 0) FailIfBodyCutShort();
    return got;
}

size_t CHTTPStream::ReadSome(void* buffer, size_t length) {
    cs_lock call(callLock_);
    cs_lock state(stateLock_);  // Wait drops it while it waits
    if (!receiveBuffer_) return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);

    if (WantFor(length) == 0) {
        MarkEndIfWhole();
        return 0;
    }
    while (state_ < State::ReceivingBody && Step()) NoteProgress();

    size_t n = 0;
    if (state_ >= State::ReceivingBody) {
        const size_t want = WantFor(length);
        n = TakeBuffered(out, want);
        if (n < want) n += ReceiveDirect(out + n, want - n);
        delivered_ += n;
    }
    MarkEndIfWhole();
    if (n == 0) {
        FailIfBodyCutShort();
        ThrowIfIdleTooLong();
    }
    return n;
}

void CHTTPStream::WaitForActivity(DWORD maxMs) {
    HANDLE handles[MAXIMUM_WAIT_OBJECTS];
    DWORD count = 0;
    {
        cs_lock call(callLock_);
        cs_lock state(stateLock_);
        if (secure_ && tls_.HasBufferedInput()) return;
        // The resolver's event stays set once it has answered; it counts
        // only while an answer is awaited.
        const bool resolving = state_ == State::ResolvingOrigin || state_ == State::Resolving;
        DWORD resolverIndex = 0;
        count = CollectWaitHandles(handles, MAXIMUM_WAIT_OBJECTS, resolving, resolverIndex);
        if (state_ == State::Connecting) maxMs = std::min(maxMs, race_.MsUntilNextAttempt());
    }
    if (count == 0) {
        ::Sleep(maxMs);
        return;
    }
    ::WaitForMultipleObjects(count, handles, FALSE, maxMs);
}

bool CHTTPStream::IsComplete() {
    cs_lock call(callLock_);
    cs_lock state(stateLock_);
    if (!receiveBuffer_ || state_ < State::ReceivingBody) return false;
    if (lengthFromHead_) {
        // A known length is whole only when it has all been delivered, even
        // if the server closed early.
        MarkEndIfWhole();
        return delivered_ == static_cast<uint64_t>(contentLength_);
    }
    if (state_ == State::BodyEnded && fill_ == 0) {
        return chunked_ ? chunks_.IsComplete() : PeerHasClosed();
    }
    return false;
}

int64_t CHTTPStream::GetContentLength() {
    cs_lock call(callLock_);
    cs_lock state(stateLock_);
    if (contentLength_ < 0 && receiveBuffer_ && state_ == State::BodyEnded) {
        const bool ended = chunked_ ? chunks_.IsComplete() : PeerHasClosed();
        if (ended) contentLength_ = static_cast<int64_t>(fill_ + delivered_);
    }
    return contentLength_;
}

uint64_t CHTTPStream::GetBytesReceived() {
    cs_lock call(callLock_);
    cs_lock state(stateLock_);
    return delivered_;
}

void CHTTPStream::Close() {
    cs_lock call(callLock_);
    cs_lock state(stateLock_);
    CloseLocked();
}

void CHTTPStream::CloseLocked() {
    finder_.Reset();
    race_.Close();
    addresses_.clear();
    resolverEvent_.reset();
    receiveBuffer_.reset();
    fill_ = 0;
    state_ = State::ResolvingOrigin;
    tls_.Close();
    socket_.Close();
    redirects_ = 0;
}
