// A TLS 1.2+ client connection over a connected CEventSocket, through the
// system's TLS provider (SChannel, by SSPI). Like the socket it never
// blocks: each call does what can be done now, and the owner waits on the
// socket's event between calls.
//
// The server's certificate is checked against a TlsTrust after the
// handshake, with the host name; the name is also sent as SNI. Failures are
// TlsError (with a line in the diagnostic log) or, for the socket itself,
// the socket's error codes. Not thread-safe; the owner serialises calls.
#pragma once

#include "net/event_socket.h"
#include "net/tls_error.h"
#include "net/tls_handles.h"
#include "net/tls_trust.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TlsChannel {
public:
    // Encrypted bytes received and not yet decrypted: room for several full
    // records, so that one receive takes a large piece of a fast body.
    static constexpr size_t kCipherBufferSize = 512 * 1024;

    TlsChannel() = default;
    ~TlsChannel() { Close(); }
    TlsChannel(const TlsChannel&) = delete;
    TlsChannel& operator=(const TlsChannel&) = delete;

    // Starts a handshake with host over socket (connected; not owned, must
    // outlive the channel's use). Throws TlsError when no credentials can be
    // had for TLS 1.2 or newer.
    void Begin(CEventSocket& socket, const std::string& host, std::shared_ptr<const TlsTrust> trust);
    // Advances the handshake; true when anything happened. Throws TlsError
    // (refused, or the certificate failed the check) or CSocketError.
    bool Handshake();
    // Handshake done, certificate accepted and every handshake byte sent.
    bool IsEstablished() const { return established_ && outbound_.empty(); }

    // As CEventSocket::Send for plaintext: bytes taken (encrypted and queued;
    // 0 while earlier records still wait for the socket); -1 socket error.
    int32_t Send(const void* data, int32_t length);
    // Sends queued records; true when none is left.
    bool Flush();
    // As CEventSocket::Receive for plaintext: > 0 bytes, 0 nothing now, -2
    // the server has closed (close_notify, or a close between records), -1
    // socket error. Throws TlsError (Broken) for a close inside a record or
    // a record that does not decrypt, and refuses renegotiation.
    int32_t Receive(void* buffer, int32_t length);
    // Decrypted bytes are waiting (the socket's event may not fire for them).
    bool HasPlaintext() const { return plainBegin_ < plainEnd_; }
    // Plaintext, or whole records not yet decrypted, are buffered: the next
    // Receive has something to deliver without the socket's event firing.
    bool HasBufferedInput() const {
        return established_ && (HasPlaintext() || (cipherEnd_ > cipherBegin_ && !awaitingRecord_));
    }
    bool PeerHasClosed() const { return peerClosed_ && !HasPlaintext(); }

    // Sends close_notify if it can without waiting, then forgets the session.
    void Close();

private:
    enum class ReceiveResult { Data, Nothing, Closed, Failed };
    ReceiveResult ReceiveCipher();
    int32_t SendQueued();
    void QueueToken(const SecBuffer& token);
    bool DecryptOne();
    void HandleRenegotiation();
    SECURITY_STATUS FeedContext(SecBuffer& outToken);
    void CheckProtocol();
    [[noreturn]] void Fail(TlsFailure kind, const std::string& detail);

    CEventSocket* socket_ = nullptr;
    std::string host_;
    std::wstring targetName_;
    std::shared_ptr<const TlsTrust> trust_;
    unique_cred_handle credentials_;
    unique_ctxt_handle context_;
    bool established_ = false;
    bool peerClosed_ = false;
    bool awaitingRecord_ = false;  // the buffered bytes end inside a record
    SecPkgContext_StreamSizes sizes_{};

    std::vector<uint8_t> cipher_;   // received records: [cipherBegin_, cipherEnd_)
    size_t cipherBegin_ = 0;
    size_t cipherEnd_ = 0;
    // Decrypted in place inside cipher_: [plainBegin_, plainEnd_) of it.
    size_t plainBegin_ = 0;
    size_t plainEnd_ = 0;

    std::vector<uint8_t> outbound_;  // records and tokens waiting for the socket
    size_t outboundSent_ = 0;
};
