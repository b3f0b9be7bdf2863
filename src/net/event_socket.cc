#include "net/event_socket.h"

#include <utility>

bool CEventSocket::Connect(uint32_t address, uint16_t port) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = ::htons(port);
    target.sin_addr.s_addr = address;
    return Connect(reinterpret_cast<const sockaddr*>(&target), sizeof target);
}

bool CEventSocket::Connect(const sockaddr* address, int length) {
    Close();

    socket_.reset(::socket(address->sa_family, SOCK_STREAM, 0));
    if (!socket_) {
        lastError_ = ::WSAGetLastError();
        return false;
    }
    // A deep receive queue lets one receive take a whole piece of a fast
    // body instead of a sliver, which keeps the calls per byte low.
    const int receiveQueue = kReceiveQueueBytes;
    ::setsockopt(socket_.get(), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveQueue),
                 sizeof receiveQueue);
    event_.reset(::WSACreateEvent());
    if (!event_ ||
        ::WSAEventSelect(socket_.get(), event_.get(), FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE) != 0) {
        const int32_t code = ::WSAGetLastError();
        Close();
        lastError_ = code;
        return false;
    }

    if (::connect(socket_.get(), address, length) == 0) {
        return true;
    }
    const int32_t code = ::WSAGetLastError();
    if (code == WSAEWOULDBLOCK) return true;
    Close();
    lastError_ = code;
    return false;
}

void CEventSocket::TakeOver(CEventSocket& other) {
    if (&other == this) return;
    Close();
    socket_ = std::move(other.socket_);
    event_ = std::move(other.event_);
    lastError_ = other.lastError_;
    connected_ = other.connected_;
    connectError_ = other.connectError_;
    readError_ = other.readError_;
    writeError_ = other.writeError_;
    closed_ = other.closed_;
    lastReceiveFilled_ = other.lastReceiveFilled_;
    other.Close();
}

void CEventSocket::Close() {
    socket_.reset();
    event_.reset();
    lastError_ = 0;
    connected_ = false;
    connectError_ = 0;
    readError_ = 0;
    writeError_ = 0;
    closed_ = false;
    lastReceiveFilled_ = false;
}

void CEventSocket::Poll() {
    if (!socket_ || !event_) return;
    // Reading the fired notifications tests and resets the event in one
    // call; with nothing fired it reports none. (A separate zero-time wait
    // first would only add a call per receive.)
    WSANETWORKEVENTS fired{};
    if (::WSAEnumNetworkEvents(socket_.get(), event_.get(), &fired) != 0) return;

    if ((fired.lNetworkEvents & FD_CONNECT) && !connected_) {
        connectError_ = fired.iErrorCode[FD_CONNECT_BIT];
        if (connectError_ != 0) lastError_ = connectError_;
        connected_ = true;
    }
    if ((fired.lNetworkEvents & FD_READ) && fired.iErrorCode[FD_READ_BIT] != 0) {
        readError_ = lastError_ = fired.iErrorCode[FD_READ_BIT];
    }
    if ((fired.lNetworkEvents & FD_WRITE) && fired.iErrorCode[FD_WRITE_BIT] != 0) {
        writeError_ = lastError_ = fired.iErrorCode[FD_WRITE_BIT];
    }
    // A close with an error code is left to the next receive, which reports it.
    if ((fired.lNetworkEvents & FD_CLOSE) && fired.iErrorCode[FD_CLOSE_BIT] == 0) {
        closed_ = true;
    }
}

bool CEventSocket::IsConnected() {
    Poll();
    return connected_;
}

bool CEventSocket::ConnectFailed() {
    return IsConnected() && connectError_ != 0;
}

int32_t CEventSocket::Receive(void* buffer, int32_t length, int flags) {
    // While a body streams in, every receive fills the whole request and
    // the notifications tell nothing new: the receive itself reports data,
    // close and errors. Polling resumes with the first short receive, so
    // the event never stays set unread while the owner waits on it.
    const bool streaming = connected_ && connectError_ == 0 && lastReceiveFilled_ && flags == 0;
    lastReceiveFilled_ = false;
    if (!streaming && !IsConnected()) return 0;
    if (readError_ != 0) return -1;
    const int received = ::recv(socket_.get(), static_cast<char*>(buffer), length, flags);
    if (received == 0) return -2;
    if (received > 0) {
        lastReceiveFilled_ = received == length && flags == 0;
        return received;
    }
    const int32_t code = ::WSAGetLastError();
    if (code == WSAEWOULDBLOCK) return 0;
    readError_ = lastError_ = code;
    return -1;
}

int32_t CEventSocket::Send(const void* buffer, int32_t length) {
    if (!IsConnected()) return 0;
    if (writeError_ != 0) return -1;
    const int accepted = ::send(socket_.get(), static_cast<const char*>(buffer), length, 0);
    if (accepted != SOCKET_ERROR) return accepted;
    const int32_t code = ::WSAGetLastError();
    if (code == WSAEWOULDBLOCK) return 0;
    writeError_ = lastError_ = code;
    return -1;
}
