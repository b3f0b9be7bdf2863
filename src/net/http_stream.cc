#include "net/http_stream.h"

#include "frame/diagnostic_log.h"
#include "frame/host_port.h"
#include "frame/system_proxy.h"
#include "net/http_error.h"
#include "net/proxy_challenge.h"
#include "net/socket_error.h"
#include "net/tls_error.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

const char kWriteFailed[] = "Socket write error";
const char kReadFailed[] = "Socket read error";

int ClampToInt(size_t length) {
    return static_cast<int>(std::min<size_t>(length, INT_MAX));
}

}  // namespace

CHTTPStream::CHTTPStream() = default;

CHTTPStream::~CHTTPStream() {
    Close();
}

void CHTTPStream::SetStopEvent(HANDLE stopEvent) {
    cs_lock lock(lock_);
    stopEvent_ = stopEvent;
}

void CHTTPStream::SetResumeFrom(uint64_t offset, const std::string& validator) {
    cs_lock lock(lock_);
    resumeFrom_ = offset;
    resumeValidator_ = offset > 0 ? validator : std::string();
}

int32_t CHTTPStream::StatusCode() {
    cs_lock lock(lock_);
    return HeadRead() ? head_.StatusCode() : 0;
}

std::string CHTTPStream::ETag() {
    cs_lock lock(lock_);
    return HeadRead() ? head_.ETag() : std::string();
}

std::string CHTTPStream::LastModified() {
    cs_lock lock(lock_);
    return HeadRead() ? head_.LastModified() : std::string();
}

int64_t CHTTPStream::RangeFirst() {
    cs_lock lock(lock_);
    return HeadRead() ? head_.RangeFirst() : -1;
}

int64_t CHTTPStream::RangeTotal() {
    cs_lock lock(lock_);
    return HeadRead() ? head_.RangeTotal() : -1;
}

void CHTTPStream::SetTlsTrust(std::shared_ptr<const TlsTrust> trust) {
    cs_lock lock(lock_);
    tlsTrust_ = std::move(trust);
}

bool CHTTPStream::Open(const std::string& url, const ProxySettings& settings,
                       const std::string& userAgent) {
    HANDLE stopEvent = nullptr;
    {
        cs_lock lock(lock_);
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
    cs_lock lock(lock_);

    route_.Assign(proxies);
    proxy_.host = route_.Current().host;
    proxy_.port = route_.Current().port;
    proxy_.preResolve = route_.Current().preResolve;
    userAgent_ = userAgent;
    timeoutMs_ = timeoutMs;

    extraHeaders_.clear();
    if (resumeFrom_ > 0) {
        extraHeaders_ = "Range: bytes=" + std::to_string(resumeFrom_) + "-\r\n";
        if (!resumeValidator_.empty()) extraHeaders_ += "If-Range: " + resumeValidator_ + "\r\n";
    }
    PreparedRequest prepared;
    if (!PrepareRequest(url, userAgent_, proxy_.host, proxy_.port, proxy_.preResolve, prepared, extraHeaders_)) {
        return false;
    }

    try {
        CloseLocked();
        receiveBuffer_.reset(new uint8_t[kReceiveBufferSize]);
        fill_ = 0;
        connection_.Open();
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
    prepared_ = prepared;
    authorization_.clear();
    keepAlive_ = false;
    challengeLeft_ = 0;
    ResetHead();
    chunks_.Reset();
    chunked_ = false;
    delivered_ = 0;
    sent_ = 0;
    contentLength_ = -1;
    lengthFromHead_ = false;
    fill_ = 0;
    NoteProgress();
    state_ = State::Connecting;
    connection_.Begin(prepared_, proxy_, tlsTrust_);
}

// The current proxy (or the direct way) could not be reached: the next
// entry of the configured list gets the request, afresh.
bool CHTTPStream::TryNextProxy() {
    const std::string failed = proxy_.host.empty() ? "the direct connection"
                                                   : HostForAuthority(proxy_.host) + ":" + std::to_string(proxy_.port);
    if (!route_.MoveToNext()) return false;
    const ProxyChoice& next = route_.Current();
    PreparedRequest prepared;
    if (!PrepareRequest(url_, userAgent_, next.host, next.port, next.preResolve, prepared, extraHeaders_)) {
        return false;
    }
    LogLine("Could not connect to " + failed + "; trying " +
            (next.host.empty() ? std::string("a direct connection")
                               : "proxy " + HostForAuthority(next.host) + ":" + std::to_string(next.port)));
    proxy_.host = next.host;
    proxy_.port = next.port;
    proxy_.preResolve = next.preResolve;
    Begin(prepared);
    return true;
}

void CHTTPStream::ResetHead() {
    head_.Reset();
    if (resumeFrom_ > 0) head_.AcceptPartial();
    // Only a proxy that sees the request may ask for a login; an https
    // request goes through the tunnel to the origin, whose 407 is refused.
    if (!proxy_.host.empty() && !prepared_.secure) head_.AcceptProxyChallenge();
}

CHTTPStream::State CHTTPStream::NextState(State state) {
    switch (state) {
    case State::Connecting:
        return State::Sending;
    case State::Sending:
        return State::ReceivingHead;
    case State::ReceivingHead:
        return State::ReceivingBody;
    case State::DrainingChallenge:
        return State::Sending;
    case State::ReceivingBody:
    case State::BodyEnded:
        return State::BodyEnded;
    }
    return State::BodyEnded;
}

void CHTTPStream::Enter(State state) {
    state_ = state;
    if (state == State::Sending) {
        // A proxy gets the request in its absolute form.
        const std::string& request = connection_.ViaProxy() ? prepared_.proxyRequest : prepared_.directRequest;
        request_ = authorization_.empty() ? request : WithProxyAuthorization(request, authorization_, keepAlive_);
        sent_ = 0;
    }
    if (state == State::ReceivingBody) {
        chunked_ = head_.IsChunked();
        // Transfer-Encoding wins over a Content-Length given beside it.
        if (!chunked_ && head_.ContentLength() >= 0) {
            contentLength_ = head_.ContentLength();
            lengthFromHead_ = true;
        }
    }
}

// One look at the exchange before its body; true when anything happened.
bool CHTTPStream::Step() {
    switch (state_) {
    case State::Connecting: {
        bool progress = false;
        try {
            progress = connection_.Step();
        } catch (const CSocketError&) {
            // A proxy (or the direct way) that cannot be reached hands the
            // request to the next entry of the list, if there is one.
            if (connection_.IsReaching() && TryNextProxy()) return true;
            throw;
        }
        if (!connection_.IsReady()) return progress;
        route_.Settle();
        Enter(NextState(state_));
        return true;
    }
    case State::Sending:
        if (connection_.HasWriteError()) throw CSocketError(connection_.LastSocketError(), kWriteFailed);
        return SendOnce();
    case State::ReceivingHead:
        if (connection_.HasReadError()) throw CSocketError(connection_.LastSocketError(), kReadFailed);
        return ReceiveHeadOnce();
    case State::DrainingChallenge:
        if (connection_.HasReadError()) throw CSocketError(connection_.LastSocketError(), kReadFailed);
        return DrainOnce();
    case State::ReceivingBody:
    case State::BodyEnded:
        return false;
    }
    return false;
}

bool CHTTPStream::SendOnce() {
    const std::string& request = request_;
    int32_t accepted = 0;
    if (sent_ < request.size()) {
        accepted = connection_.Send(request.data() + sent_, ClampToInt(request.size() - sent_));
        if (accepted < 0) throw CSocketError(connection_.LastSocketError(), "");
        sent_ += static_cast<size_t>(accepted);
    }
    // Encrypted records may still wait for the socket after the last byte
    // was taken.
    if (sent_ < request.size() || !connection_.Flush()) return accepted > 0;
    Enter(NextState(state_));
    return true;
}

bool CHTTPStream::ReceiveHeadOnce() {
    uint8_t* free = receiveBuffer_.get() + fill_;
    const int32_t received = connection_.Receive(free, ClampToInt(kReceiveBufferSize - fill_));
    if (received == -1) throw CSocketError(connection_.LastSocketError(), "");
    if (received == -2) {
        // The server closed before the head was complete: nothing more can
        // come, so the transfer fails now instead of waiting for ever.
        ThrowProtocolError();
    }
    if (received == 0) return false;

    // Earlier head bytes have all been consumed by the parser, which keeps
    // its own partial line; only the new bytes are fed.
    const size_t consumed = head_.Feed(free, static_cast<size_t>(received));
    fill_ += static_cast<size_t>(received);
    if (!head_.IsComplete()) {
        fill_ = 0;
        return true;
    }
    if (head_.IsRedirect()) {
        FollowRedirect();  // starts over: the buffer is emptied
        return true;
    }
    const size_t headBytes = fill_ - (static_cast<size_t>(received) - consumed);
    if (head_.IsProxyChallenge()) {
        AnswerProxyChallenge(fill_ - headBytes);
        return true;
    }
    // The head's own bytes leave the buffer; body bytes that came with it
    // stay for TakeBuffered.
    std::memmove(receiveBuffer_.get(), receiveBuffer_.get() + headBytes, fill_ - headBytes);
    fill_ -= headBytes;
    Enter(NextState(state_));
    return true;
}

// The proxy wants a login: the request goes again with our answer, on this
// connection when the proxy keeps it (after the 407's body), else on a new
// one. Without an answer the 407 is the transfer's failure.
void CHTTPStream::AnswerProxyChallenge(size_t bodyBytesHere) {
    const int64_t length = head_.ContentLength();
    if (length >= 0 && static_cast<int64_t>(bodyBytesHere) > length) ThrowProtocolError();
    // Our first request asked the proxy to close; a 407 without a length
    // can only end with the connection.
    const bool keep = keepAlive_ && !head_.WantsClose() && !head_.IsChunked() && length >= 0 &&
                      length - static_cast<int64_t>(bodyBytesHere) <= kMaxChallengeBody;
    const std::string answer = connection_.Auth().Answer(head_.ProxyAuthenticate(), keep);
    if (answer.empty()) throw CHTTPError(head_.StatusCode(), head_.Reason());
    authorization_ = answer;
    // A handshake of several legs needs its connection kept; Basic says it
    // all at once.
    keepAlive_ = connection_.Auth().HandshakeGoesOn();
    fill_ = 0;
    ResetHead();
    if (keep) {
        challengeLeft_ = length - static_cast<int64_t>(bodyBytesHere);
        Enter(challengeLeft_ > 0 ? State::DrainingChallenge : State::Sending);
    } else {
        connection_.Reconnect();
        Enter(State::Connecting);
    }
}

bool CHTTPStream::DrainOnce() {
    const size_t want = static_cast<size_t>(std::min<int64_t>(challengeLeft_, kReceiveBufferSize));
    const int32_t received = connection_.Receive(receiveBuffer_.get(), ClampToInt(want));
    if (received == -1) throw CSocketError(connection_.LastSocketError(), "");
    if (received == -2) ThrowProtocolError();  // closed inside its own 407
    if (received == 0) return false;
    challengeLeft_ -= received;
    if (challengeLeft_ == 0) Enter(NextState(state_));
    return true;
}

void CHTTPStream::FollowRedirect() {
    if (++redirects_ > kRedirectLimit) ThrowProtocolError();
    const PreparedRequest next =
        PrepareRedirect(head_, userAgent_, proxy_.host, proxy_.port, proxy_.preResolve, extraHeaders_);
    if (prepared_.secure && !next.secure) {
        // What came over TLS must not go on in the clear.
        TlsError error(TlsFailure::Downgrade, prepared_.originHost, head_.Location());
        LogLine(std::string("ERROR: ") + error.what());
        throw error;
    }
    Begin(next);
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

size_t CHTTPStream::ReceiveDirect(uint8_t* buffer, size_t length) {
    const int32_t received = connection_.Receive(buffer, ClampToInt(length));
    if (received == -1) throw CSocketError(connection_.LastSocketError(), "");
    if (received == -2) {
        if (state_ == State::ReceivingBody && connection_.PeerHasClosed()) {
            Enter(NextState(state_));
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
        Enter(NextState(state_));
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
        // A proxy that never answers the connect is one that cannot be reached.
        if (state_ == State::Connecting && connection_.IsReaching() && TryNextProxy()) return;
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
    if (receiveBuffer_) connection_.AddWaitHandles(handles, count, capacity, withResolver, resolverIndex);
    return count;
}

CHTTPStream::WaitResult CHTTPStream::Wait() {
    // Decrypted bytes, or whole records, that are already here fire no
    // socket event.
    if (connection_.HasBufferedInput()) return WaitResult::Ready;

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
    limit = std::min(limit, connection_.MsUntilNextAttempt());

    const DWORD woke = ::WaitForMultipleObjects(count, handles, FALSE, limit);

    if (stopEvent_ && woke == WAIT_OBJECT_0) return WaitResult::Stopped;
    if (resolverIndex < count && woke == WAIT_OBJECT_0 + resolverIndex) {
        connection_.ResetResolverEvent();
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
    cs_lock lock(lock_);
    if (!receiveBuffer_) return 0;  // not open
    uint8_t* out = static_cast<uint8_t*>(buffer);

    if (WantFor(length) == 0) {
        MarkEndIfWhole();
        return 0;
    }
    while (!HeadRead()) {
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
    cs_lock lock(lock_);
    if (!receiveBuffer_) return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);

    if (WantFor(length) == 0) {
        MarkEndIfWhole();
        return 0;
    }
    while (!HeadRead() && Step()) NoteProgress();

    size_t n = 0;
    if (HeadRead()) {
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
        cs_lock lock(lock_);
        if (connection_.HasBufferedInput()) return;
        // The resolver's event stays set once it has answered; it counts
        // only while an answer is awaited.
        const bool resolving = state_ == State::Connecting && connection_.IsResolving();
        DWORD resolverIndex = 0;
        count = CollectWaitHandles(handles, MAXIMUM_WAIT_OBJECTS, resolving, resolverIndex);
        maxMs = std::min(maxMs, connection_.MsUntilNextAttempt());
    }
    if (count == 0) {
        ::Sleep(maxMs);
        return;
    }
    ::WaitForMultipleObjects(count, handles, FALSE, maxMs);
}

bool CHTTPStream::IsComplete() {
    cs_lock lock(lock_);
    if (!receiveBuffer_ || !HeadRead()) return false;
    if (lengthFromHead_) {
        // A known length is whole only when it has all been delivered, even
        // if the server closed early.
        MarkEndIfWhole();
        return delivered_ == static_cast<uint64_t>(contentLength_);
    }
    if (state_ == State::BodyEnded && fill_ == 0) {
        return chunked_ ? chunks_.IsComplete() : connection_.PeerHasClosed();
    }
    return false;
}

int64_t CHTTPStream::GetContentLength() {
    cs_lock lock(lock_);
    if (contentLength_ < 0 && receiveBuffer_ && state_ == State::BodyEnded) {
        const bool ended = chunked_ ? chunks_.IsComplete() : connection_.PeerHasClosed();
        if (ended) contentLength_ = static_cast<int64_t>(fill_ + delivered_);
    }
    return contentLength_;
}

uint64_t CHTTPStream::GetBytesReceived() {
    cs_lock lock(lock_);
    return delivered_;
}

void CHTTPStream::Close() {
    cs_lock lock(lock_);
    CloseLocked();
}

void CHTTPStream::CloseLocked() {
    connection_.Close();
    receiveBuffer_.reset();
    fill_ = 0;
    state_ = State::Connecting;
    redirects_ = 0;
}
