// The tunnel of an https exchange through a proxy: the CONNECT request and
// the proxy's answer to it, over a connected socket. After a 200 the socket
// carries the TLS session with the origin. A 407 is handed to the owner,
// which may answer it with another CONNECT on the same socket (Restart) or
// on a new one (Start).
//
// Like the socket it never blocks: Step does what can be done now.
#pragma once

#include "net/event_socket.h"
#include "net/http_message.h"

#include <cstddef>
#include <cstdint>
#include <string>

class ProxyTunnel {
public:
    // Begins a tunnel with request (the whole CONNECT text) on a new
    // connection.
    void Start(const std::string& request);
    // After a 407 that keeps its connection (KeepsConnection): reads past
    // its body, then sends request on the same socket.
    void Restart(const std::string& request);
    // Sends what the socket takes, then reads the answer; true when anything
    // happened. A status other than 200 and 407 is the proxy's refusal,
    // thrown as an HTTP error; a close before the answer, a redirect, or
    // bytes after a 200 are protocol errors.
    bool Step(CEventSocket& socket);
    bool IsOpen() const { return stage_ == Stage::Open; }
    // The proxy answered 407: Answer() holds its head.
    bool IsChallenged() const { return stage_ == Stage::Challenged; }
    const HeadParser& Answer() const { return head_; }
    // After a 407: the proxy keeps the connection and the 407's body has a
    // known length, so that the next CONNECT can go on it.
    bool KeepsConnection() const;

private:
    enum class Stage {
        Sending,     // the CONNECT text goes out; then Receiving
        Receiving,   // the proxy's head comes in; then Open or Challenged
        Challenged,  // a 407 was read: the owner decides; Restart leads to Draining
        Draining,    // the rest of the 407's body is read and dropped; then Sending
        Open,        // the tunnel stands: nothing more to do
    };

    bool SendOnce(CEventSocket& socket);
    bool ReceiveOnce(CEventSocket& socket);
    bool DrainOnce(CEventSocket& socket);

    Stage stage_ = Stage::Sending;
    std::string request_;
    size_t sent_ = 0;
    HeadParser head_;
    int64_t bodyLeft_ = 0;  // of a 407: bytes still to drop (-1 unknown)
};
