#include "net/proxy_tunnel.h"

#include "net/http_error.h"
#include "net/socket_error.h"

#include <algorithm>
#include <climits>
#include <cstdint>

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
    stage_ = Stage::Sending;
}

bool ProxyTunnel::Step(CEventSocket& socket) {
    switch (stage_) {
    case Stage::Sending:
        if (socket.HasWriteError()) throw CSocketError(socket.GetLastError(), kWriteFailed);
        return SendOnce(socket);
    case Stage::Receiving:
        if (socket.HasReadError()) throw CSocketError(socket.GetLastError(), kReadFailed);
        return ReceiveOnce(socket);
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
    if (head_.IsComplete()) {
        // A redirect is no answer to CONNECT, and the proxy has nothing to
        // say after its head before the handshake starts.
        if (head_.StatusCode() != 200 || consumed != static_cast<size_t>(received)) ThrowProtocolError();
        stage_ = Stage::Open;
    }
    return true;
}
