#include "net/tls_channel.h"

#include "frame/diagnostic_log.h"
#include "frame/text_convert.h"
#include "net/socket_error.h"
#include "net/tls_error.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

constexpr DWORD kRequestFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                ISC_REQ_EXTENDED_ERROR | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                                ISC_REQ_MANUAL_CRED_VALIDATION;

// Everything older than TLS 1.2 is switched off.
constexpr DWORD kOldProtocols = SP_PROT_SSL2_CLIENT | SP_PROT_SSL3_CLIENT | SP_PROT_TLS1_0_CLIENT |
                                SP_PROT_TLS1_1_CLIENT;
constexpr DWORD kAcceptedProtocols = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;

// The certificate is checked by VerifyServerCertificate, against the
// installation's trust; the provider's own check would know only the
// system store.
constexpr DWORD kCredentialFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS |
                                   SCH_USE_STRONG_CRYPTO;

std::string Hex(uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
    return text;
}

bool AcquireCredentials(unique_cred_handle& credentials) {
    TimeStamp expiry{};
    // The newer structure first (TLS 1.3 where the system has it), the
    // older one where the system does not know it.
    TLS_PARAMETERS parameters{};
    parameters.grbitDisabledProtocols = kOldProtocols;
    SCH_CREDENTIALS modern{};
    modern.dwVersion = SCH_CREDENTIALS_VERSION;
    modern.dwFlags = kCredentialFlags;
    modern.cTlsParameters = 1;
    modern.pTlsParameters = &parameters;
    if (::AcquireCredentialsHandleW(nullptr, const_cast<SEC_WCHAR*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND,
                                    nullptr, &modern, nullptr, nullptr, credentials.put(),
                                    &expiry) == SEC_E_OK) {
        credentials.mark_valid();
        return true;
    }
    SCHANNEL_CRED classic{};
    classic.dwVersion = SCHANNEL_CRED_VERSION;
    classic.dwFlags = kCredentialFlags;
    classic.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
    if (::AcquireCredentialsHandleW(nullptr, const_cast<SEC_WCHAR*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND,
                                    nullptr, &classic, nullptr, nullptr, credentials.put(),
                                    &expiry) == SEC_E_OK) {
        credentials.mark_valid();
        return true;
    }
    return false;
}

}  // namespace

void TlsChannel::Fail(TlsFailure kind, const std::string& detail) {
    TlsError error(kind, host_, detail);
    LogLine(std::string("ERROR: ") + error.what());
    throw error;
}

void TlsChannel::Begin(CEventSocket& socket, const std::string& host, std::shared_ptr<const TlsTrust> trust) {
    Close();
    socket_ = &socket;
    host_ = host;
    targetName_ = ToWide(host);
    trust_ = std::move(trust);
    if (cipher_.size() != kCipherBufferSize) cipher_.assign(kCipherBufferSize, 0);
    if (!AcquireCredentials(credentials_)) {
        Fail(TlsFailure::HandshakeRefused, "no TLS 1.2 credentials");
    }

    // The first call has no input: it makes the ClientHello.
    SecBuffer outToken{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc output{SECBUFFER_VERSION, 1, &outToken};
    ULONG attributes = 0;
    TimeStamp expiry{};
    const SECURITY_STATUS status = ::InitializeSecurityContextW(
        credentials_.get(), nullptr, &targetName_[0], kRequestFlags, 0, 0, nullptr, 0, context_.put(),
        &output, &attributes, &expiry);
    unique_context_buffer token(outToken.pvBuffer);
    if (status != SEC_I_CONTINUE_NEEDED) {
        Fail(TlsFailure::HandshakeRefused, "cannot start: " + Hex(static_cast<uint32_t>(status)));
    }
    context_.mark_valid();
    QueueToken(outToken);
}

void TlsChannel::QueueToken(const SecBuffer& token) {
    if (!token.pvBuffer || token.cbBuffer == 0) return;
    if (outboundSent_ == outbound_.size()) {
        outbound_.clear();
        outboundSent_ = 0;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(token.pvBuffer);
    outbound_.insert(outbound_.end(), bytes, bytes + token.cbBuffer);
}

int32_t TlsChannel::SendQueued() {
    int32_t total = 0;
    while (outboundSent_ < outbound_.size()) {
        const size_t rest = outbound_.size() - outboundSent_;
        const int32_t sent = socket_->Send(outbound_.data() + outboundSent_,
                                           static_cast<int32_t>(std::min<size_t>(rest, INT_MAX)));
        if (sent < 0) throw CSocketError(socket_->GetLastError(), "");
        if (sent == 0) break;
        outboundSent_ += static_cast<size_t>(sent);
        total += sent;
    }
    if (outboundSent_ == outbound_.size()) {
        outbound_.clear();
        outboundSent_ = 0;
    }
    return total;
}

TlsChannel::ReceiveResult TlsChannel::ReceiveCipher() {
    // Undecrypted bytes move to the front once nothing decrypted waits in
    // front of them, so that the free room stays large.
    if (!HasPlaintext() && cipherBegin_ > 0) {
        std::memmove(cipher_.data(), cipher_.data() + cipherBegin_, cipherEnd_ - cipherBegin_);
        cipherEnd_ -= cipherBegin_;
        cipherBegin_ = plainBegin_ = plainEnd_ = 0;
    }
    if (cipherEnd_ == cipher_.size()) {
        // A record larger than the whole buffer cannot be a TLS record.
        Fail(TlsFailure::Broken, "record too large");
    }
    const int32_t received = socket_->Receive(cipher_.data() + cipherEnd_,
                                              static_cast<int32_t>(cipher_.size() - cipherEnd_));
    if (received > 0) {
        cipherEnd_ += static_cast<size_t>(received);
        awaitingRecord_ = false;
        return ReceiveResult::Data;
    }
    if (received == 0) return ReceiveResult::Nothing;
    if (received == -2) return ReceiveResult::Closed;
    return ReceiveResult::Failed;
}

bool TlsChannel::Handshake() {
    bool progress = SendQueued() > 0;
    if (established_ || !outbound_.empty()) return progress;

    switch (ReceiveCipher()) {
    case ReceiveResult::Data:
        progress = true;
        break;
    case ReceiveResult::Nothing:
        if (cipherEnd_ == cipherBegin_) return progress;
        break;  // a leftover may still be a whole message
    case ReceiveResult::Closed:
        Fail(TlsFailure::HandshakeRefused, "the server closed the connection");
    case ReceiveResult::Failed:
        throw CSocketError(socket_->GetLastError(), "");
    }

    while (!established_ && cipherEnd_ > cipherBegin_) {
        SecBuffer outToken{};
        const SECURITY_STATUS status = FeedContext(outToken);
        unique_context_buffer token(outToken.pvBuffer);
        if (status == SEC_E_INCOMPLETE_MESSAGE) {  // wait for the rest of the message
            awaitingRecord_ = true;
            break;
        }
        if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED && status != SEC_I_INCOMPLETE_CREDENTIALS) {
            // The provider may have made an alert for the server; it goes
            // out if the socket takes it now.
            QueueToken(outToken);
            try {
                SendQueued();
            } catch (const CSocketError&) {
            }
            Fail(TlsFailure::HandshakeRefused, Hex(static_cast<uint32_t>(status)));
        }
        QueueToken(outToken);
        if (status == SEC_E_OK) {
            CheckProtocol();
            unique_cert_context certificate;
            PCCERT_CONTEXT remote = nullptr;
            if (::QueryContextAttributesW(context_.get(), SECPKG_ATTR_REMOTE_CERT_CONTEXT, &remote) != SEC_E_OK ||
                !remote) {
                Fail(TlsFailure::Untrusted, "no server certificate");
            }
            certificate.reset(remote);
            VerifyServerCertificate(certificate.get(), host_, *trust_);
            if (::QueryContextAttributesW(context_.get(), SECPKG_ATTR_STREAM_SIZES, &sizes_) != SEC_E_OK ||
                sizes_.cbMaximumMessage == 0) {
                Fail(TlsFailure::HandshakeRefused, "no record sizes");
            }
            established_ = true;
        }
        progress = true;
    }
    if (cipherBegin_ == cipherEnd_) cipherBegin_ = cipherEnd_ = 0;
    SendQueued();
    return progress;
}

void TlsChannel::CheckProtocol() {
    SecPkgContext_ConnectionInfo info{};
    if (::QueryContextAttributesW(context_.get(), SECPKG_ATTR_CONNECTION_INFO, &info) != SEC_E_OK) {
        Fail(TlsFailure::HandshakeRefused, "no connection information");
    }
    // Whatever the provider made of the credentials, nothing older than TLS
    // 1.2 carries a request. (Wine's provider takes the newer structure but
    // not its disabled protocols, and agrees to TLS 1.0 with a server that
    // offers nothing else: this is where that session ends.)
    if ((info.dwProtocol & kAcceptedProtocols) == 0) {
        Fail(TlsFailure::HandshakeRefused, "protocol " + Hex(info.dwProtocol) + " is older than TLS 1.2");
    }
}

int32_t TlsChannel::Send(const void* data, int32_t length) {
    SendQueued();
    if (!outbound_.empty() || length <= 0) return 0;
    const size_t take = std::min<size_t>(static_cast<size_t>(length), sizes_.cbMaximumMessage);
    const size_t recordSize = sizes_.cbHeader + take + sizes_.cbTrailer;
    outbound_.resize(recordSize);
    uint8_t* record = outbound_.data();
    std::memcpy(record + sizes_.cbHeader, data, take);
    SecBuffer buffers[4] = {
        {sizes_.cbHeader, SECBUFFER_STREAM_HEADER, record},
        {static_cast<ULONG>(take), SECBUFFER_DATA, record + sizes_.cbHeader},
        {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, record + sizes_.cbHeader + take},
        {0, SECBUFFER_EMPTY, nullptr},
    };
    SecBufferDesc message{SECBUFFER_VERSION, 4, buffers};
    const SECURITY_STATUS status = ::EncryptMessage(context_.get(), 0, &message, 0);
    if (status != SEC_E_OK) {
        outbound_.clear();
        Fail(TlsFailure::Broken, "encryption failed: " + Hex(static_cast<uint32_t>(status)));
    }
    // The trailer may be shorter than its maximum.
    outbound_.resize(buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer);
    outboundSent_ = 0;
    try {
        SendQueued();
    } catch (const CSocketError&) {
        return -1;
    }
    return static_cast<int32_t>(take);
}

bool TlsChannel::Flush() {
    SendQueued();
    return outbound_.empty();
}

bool TlsChannel::DecryptOne() {
    SecBuffer buffers[4] = {
        {static_cast<ULONG>(cipherEnd_ - cipherBegin_), SECBUFFER_DATA, cipher_.data() + cipherBegin_},
        {0, SECBUFFER_EMPTY, nullptr},
        {0, SECBUFFER_EMPTY, nullptr},
        {0, SECBUFFER_EMPTY, nullptr},
    };
    SecBufferDesc message{SECBUFFER_VERSION, 4, buffers};
    const SECURITY_STATUS status = ::DecryptMessage(context_.get(), &message, 0, nullptr);
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
        awaitingRecord_ = true;
        return false;
    }
    if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE && status != SEC_I_CONTEXT_EXPIRED) {
        Fail(TlsFailure::Broken, "decryption failed: " + Hex(static_cast<uint32_t>(status)));
    }

    const uint8_t* begin = cipher_.data();
    const uint8_t* end = cipher_.data() + cipherEnd_;
    size_t extraBegin = cipherEnd_;
    plainBegin_ = plainEnd_ = 0;
    for (const SecBuffer& b : buffers) {
        const uint8_t* p = static_cast<const uint8_t*>(b.pvBuffer);
        if (b.BufferType == SECBUFFER_DATA && b.cbBuffer > 0 && p >= begin && p + b.cbBuffer <= end) {
            plainBegin_ = static_cast<size_t>(p - begin);
            plainEnd_ = plainBegin_ + b.cbBuffer;
        } else if (b.BufferType == SECBUFFER_EXTRA && b.cbBuffer > 0 && b.cbBuffer <= cipherEnd_ - cipherBegin_) {
            extraBegin = cipherEnd_ - b.cbBuffer;
        }
    }
    cipherBegin_ = extraBegin;

    if (status == SEC_I_CONTEXT_EXPIRED) {
        peerClosed_ = true;  // close_notify
    } else if (status == SEC_I_RENEGOTIATE) {
        HandleRenegotiation();
    }
    return true;
}

// TLS 1.3 sends handshake messages after the handshake (session tickets,
// key updates), which the provider reports as a renegotiation: they are fed
// back to it. A real renegotiation (one that wants an answer) is refused.
void TlsChannel::HandleRenegotiation() {
    SecBuffer outToken{};
    const SECURITY_STATUS status = FeedContext(outToken);
    unique_context_buffer token(outToken.pvBuffer);
    if (status != SEC_E_OK || (outToken.pvBuffer && outToken.cbBuffer > 0)) {
        Fail(TlsFailure::HandshakeRefused, "renegotiation refused");
    }
}

// Hands the received records not yet used to the provider's handshake.
// `outToken` gets what the provider wants sent (the caller frees it). The
// records it took leave the buffer; an incomplete message stays whole for
// the next call, and so does what the provider left unread.
SECURITY_STATUS TlsChannel::FeedContext(SecBuffer& outToken) {
    SecBuffer inBuffers[2] = {
        {static_cast<ULONG>(cipherEnd_ - cipherBegin_), SECBUFFER_TOKEN,
         cipherEnd_ > cipherBegin_ ? cipher_.data() + cipherBegin_ : nullptr},
        {0, SECBUFFER_EMPTY, nullptr},
    };
    SecBufferDesc input{SECBUFFER_VERSION, 2, inBuffers};
    outToken = SecBuffer{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc output{SECBUFFER_VERSION, 1, &outToken};
    ULONG attributes = 0;
    TimeStamp expiry{};
    const SECURITY_STATUS status =
        ::InitializeSecurityContextW(credentials_.get(), context_.get(), &targetName_[0], kRequestFlags, 0, 0,
                                     &input, 0, nullptr, &output, &attributes, &expiry);
    if (status == SEC_E_INCOMPLETE_MESSAGE) return status;
    if (inBuffers[1].BufferType == SECBUFFER_EXTRA && inBuffers[1].cbBuffer > 0 &&
        inBuffers[1].cbBuffer <= cipherEnd_ - cipherBegin_) {
        cipherBegin_ = cipherEnd_ - inBuffers[1].cbBuffer;
    } else {
        cipherBegin_ = cipherEnd_;
    }
    return status;
}

int32_t TlsChannel::Receive(void* buffer, int32_t length) {
    if (length <= 0) return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    size_t got = 0;
    const size_t want = static_cast<size_t>(length);
    bool socketClosed = false;
    for (;;) {
        // Hand out what is decrypted; then decrypt what has come; then
        // receive more, until the caller's buffer is full or nothing more is
        // there now.
        if (HasPlaintext()) {
            const size_t n = std::min(want - got, plainEnd_ - plainBegin_);
            std::memcpy(out + got, cipher_.data() + plainBegin_, n);
            plainBegin_ += n;
            got += n;
            if (got == want) break;
            continue;
        }
        if (peerClosed_) break;
        if (cipherEnd_ > cipherBegin_ && DecryptOne()) continue;
        if (socketClosed) break;
        const ReceiveResult result = ReceiveCipher();
        if (result == ReceiveResult::Data) continue;
        if (result == ReceiveResult::Nothing) break;
        if (result == ReceiveResult::Failed) {
            if (got > 0) break;  // the error is reported by the next call
            return -1;
        }
        socketClosed = true;  // whatever whole records remain are still read
    }
    if (got > 0) return static_cast<int32_t>(got);
    if (peerClosed_) return -2;
    if (socketClosed) {
        // A close between records without close_notify is taken as the end:
        // the stream's own framing (length, chunks) tells a cut-short body.
        // A close inside a record is not.
        if (cipherEnd_ > cipherBegin_) Fail(TlsFailure::Broken, "");
        peerClosed_ = true;
        return -2;
    }
    return 0;
}

void TlsChannel::Close() {
    if (context_ && socket_ && established_ && !peerClosed_) {
        // close_notify, if the socket takes it at once; nothing waits for it.
        DWORD shutdown = SCHANNEL_SHUTDOWN;
        SecBuffer control{sizeof shutdown, SECBUFFER_TOKEN, &shutdown};
        SecBufferDesc controlDesc{SECBUFFER_VERSION, 1, &control};
        if (::ApplyControlToken(context_.get(), &controlDesc) == SEC_E_OK) {
            SecBuffer outToken{0, SECBUFFER_TOKEN, nullptr};
            SecBufferDesc output{SECBUFFER_VERSION, 1, &outToken};
            ULONG attributes = 0;
            TimeStamp expiry{};
            ::InitializeSecurityContextW(credentials_.get(), context_.get(), &targetName_[0], kRequestFlags, 0, 0,
                                         nullptr, 0, nullptr, &output, &attributes, &expiry);
            unique_context_buffer token(outToken.pvBuffer);
            if (outToken.pvBuffer && outToken.cbBuffer > 0 && outbound_.empty()) {
                socket_->Send(outToken.pvBuffer, static_cast<int32_t>(outToken.cbBuffer));
            }
        }
    }
    context_.reset();
    credentials_.reset();
    socket_ = nullptr;
    trust_.reset();
    established_ = false;
    peerClosed_ = false;
    awaitingRecord_ = false;
    sizes_ = SecPkgContext_StreamSizes{};
    cipherBegin_ = cipherEnd_ = plainBegin_ = plainEnd_ = 0;
    outbound_.clear();
    outboundSent_ = 0;
}
