// The tunnel of an https exchange through a proxy: the CONNECT request and
// the proxy's answer to it, over a connected socket. After a 200 the socket
// carries the TLS session with the origin.
//
// Like the socket it never blocks: Step does what can be done now.
#pragma once

#include "net/event_socket.h"
#include "net/http_message.h"

#include <cstddef>
#include <string>

class ProxyTunnel {
public:
    // Begins a tunnel with request (the whole CONNECT text).
    void Start(const std::string& request);
    // Sends what the socket takes, then reads the answer; true when anything
    // happened. A status other than 200 is the proxy's refusal, thrown as an
    // HTTP error (407 when it wants a login); a close before the answer, a
    // redirect, or bytes after the head are protocol errors.
    bool Step(CEventSocket& socket);
    bool IsOpen() const { return stage_ == Stage::Open; }

private:
    enum class Stage {
        Sending,    // the CONNECT text goes out; then Receiving
        Receiving,  // the proxy's head comes in; then Open
        Open,       // the tunnel stands: nothing more to do
    };

    bool SendOnce(CEventSocket& socket);
    bool ReceiveOnce(CEventSocket& socket);

    Stage stage_ = Stage::Sending;
    std::string request_;
    size_t sent_ = 0;
    HeadParser head_;
};
