// Non-blocking TCP socket (IPv4 or IPv6) bound to one event object.
//
// No call ever blocks: readiness is learned from GetEvent(), which the owner
// puts into its own multi-object wait, and every operation first polls the
// notifications that fired. Not thread-safe; the owner serialises calls.
#pragma once

#include "frame/win_handle.h"

#include <cstdint>

class CEventSocket {
public:
    static constexpr int kReceiveQueueBytes = 4 * 1024 * 1024;

    CEventSocket() = default;
    ~CEventSocket() { Close(); }
    CEventSocket(const CEventSocket&) = delete;
    CEventSocket& operator=(const CEventSocket&) = delete;

    // address in network byte order, port in host byte order. True when the
    // attempt has started (completion arrives through the event); false when
    // it failed at once, with GetLastError() set and the object closed.
    bool Connect(uint32_t address, uint16_t port);
    // The same for any address of either family (length bytes at address).
    bool Connect(const sockaddr* address, int length);
    void Close();
    // Takes over other's socket, event and state; other is left closed.
    // How the winner of a connect race becomes the stream's socket.
    void TakeOver(CEventSocket& other);
    bool IsOpen() const { return static_cast<bool>(socket_); }

    bool IsConnected();  // the connect completion (success or failure) was seen
    bool ConnectFailed();
    bool HasReadError() const { return readError_ != 0; }
    bool HasWriteError() const { return writeError_ != 0; }
    bool IsClosed() const { return closed_; }  // orderly close by the peer seen
    int32_t GetConnectError() const { return connectError_; }

    WSAEVENT GetEvent() const { return event_.get(); }
    int32_t GetLastError() const { return lastError_; }

    // > 0 bytes received; 0 nothing now; -2 the peer has closed; -1 error.
    int32_t Receive(void* buffer, int32_t length, int flags = 0);
    int32_t Peek(void* buffer, int32_t length) { return Receive(buffer, length, MSG_PEEK); }
    // >= 0 bytes accepted (0 also when not connected yet or it would block);
    // -1 error.
    int32_t Send(const void* buffer, int32_t length);

private:
    void Poll();

    unique_socket socket_;
    unique_wsa_event event_;
    int32_t lastError_ = 0;
    bool connected_ = false;
    int32_t connectError_ = 0;
    int32_t readError_ = 0;
    int32_t writeError_ = 0;
    bool closed_ = false;
    bool lastReceiveFilled_ = false;  // the last receive took all it asked for
};
