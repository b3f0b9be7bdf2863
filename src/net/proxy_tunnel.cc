/*
 * Runs a CONNECT exchange as a stage machine that Step advances by one socket operation per call.
 * Sending writes request_ and then moves to Receiving, which feeds the answer to head_ until the
 * head is complete. A 200 leads to Open and a 407 to Challenged. Restart sends an answer to a 407
 * and goes through Draining first when unread body bytes remain. Step returns true when it made
 * progress and false when it must wait or the stage is final.
 */
#include "net/proxy_tunnel.h"

#include "net/http_error.h"
#include "net/proxy_challenge.h"
#include "net/socket_error.h"

#include <algorithm>
#include <climits>

namespace {

const char kWriteFailed[] = "Socket write error";
const char kReadFailed[] = "Socket read error";

// The proxy's head is short; its bytes are read in pieces of this size.
constexpr int32_t kAnswerPiece = 1024;

}  // namespace

void ProxyTunnel::Start(const std::string& request) {
    request_ = request;
    sent_ = 0;
    head_.Reset();
    head_.AcceptProxyChallenge();
    bodyLeft_ = 0;
    stage_ = Stage::Sending;
}

void ProxyTunnel::Restart(const std::string& request) {
    // Start clears bodyLeft_, so the count is saved. For example, a 407 with length 500, of which
    // 100 bytes came with the head, leaves 400 to drain before the new request.
    const int64_t left = bodyLeft_;
    Start(request);
    bodyLeft_ = left;
    stage_ = left > 0 ? Stage::Draining : Stage::Sending;
}

bool ProxyTunnel::KeepsConnection() const {
    // An unknown body length (-1) or one over kMaxChallengeBody closes the connection, and the
    // answer goes on a new one.
    return stage_ == Stage::Challenged && !head_.WantsClose() && !head_.IsChunked() && bodyLeft_ >= 0 &&
           bodyLeft_ <= kMaxChallengeBody;
}

bool ProxyTunnel::Step(CEventSocket& socket) {
    switch (stage_) {
    case Stage::Sending:
        if (socket.HasWriteError()) throw CSocketError(socket.GetLastError(), kWriteFailed);
        return SendOnce(socket);
    case Stage::Receiving:
        if (socket.HasReadError()) throw CSocketError(socket.GetLastError(), kReadFailed);
        return ReceiveOnce(socket);
    case Stage::Draining:
        if (socket.HasReadError()) throw CSocketError(socket.GetLastError(), kReadFailed);
        return DrainOnce(socket);
    case Stage::Challenged:
    case Stage::Open:
        return false;
    }
    return false;
}

bool ProxyTunnel::SendOnce(CEventSocket& socket) {
    const size_t rest = request_.size() - sent_;
    const int32_t accepted =
        socket.Send(request_.data() + sent_, static_cast<int>(std::min<size_t>(rest, INT_MAX)));
    if (accepted < 0) throw CSocketError(socket.GetLastError(), "");
    sent_ += static_cast<size_t>(accepted);
    // After a partial write this returns false only when the socket took nothing.
    if (sent_ < request_.size()) return accepted > 0;
    stage_ = Stage::Receiving;
    return true;
}

bool ProxyTunnel::ReceiveOnce(CEventSocket& socket) {
    uint8_t piece[kAnswerPiece];
    const int32_t received = socket.Receive(piece, kAnswerPiece);
    if (received == -1) throw CSocketError(socket.GetLastError(), "");
    if (received == -2) ThrowProtocolError();  // closed before it answered
    if (received == 0) return false;
    const size_t consumed = head_.Feed(piece, static_cast<size_t>(received));
    if (!head_.IsComplete()) return true;
    // extra counts the bytes in this piece that lie past the head.
    const int64_t extra = static_cast<int64_t>(received) - static_cast<int64_t>(consumed);
    if (head_.IsProxyChallenge()) {
        // Body bytes of the 407 may have come with its head; more than its
        // length would be bytes the proxy sent unasked.
        const int64_t length = head_.ContentLength();
        if (length >= 0 && extra > length) ThrowProtocolError();
        // With length 500 and extra 100, bodyLeft_ is 400; an unknown length is stored as -1.
        bodyLeft_ = length >= 0 ? length - extra : -1;
        stage_ = Stage::Challenged;
        return true;
    }
    // A redirect is no answer to CONNECT, and the proxy has nothing to say
    // after its head before the handshake starts.
    if (head_.StatusCode() != 200 || extra != 0) ThrowProtocolError();
    stage_ = Stage::Open;
    return true;
}

bool ProxyTunnel::DrainOnce(CEventSocket& socket) {
    uint8_t piece[kAnswerPiece];
    // Never asks for more than the 407 body has left, so the bytes of the next answer stay in the
    // socket.
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(bodyLeft_, kAnswerPiece));
    const int32_t received = socket.Receive(piece, want);
    if (received == -1) throw CSocketError(socket.GetLastError(), "");
    if (received == -2) ThrowProtocolError();  // closed inside its own body
    if (received == 0) return false;
    bodyLeft_ -= received;
    // With the body fully read, the request saved by Restart goes out.
    if (bodyLeft_ == 0) stage_ = Stage::Sending;
    return true;
}
