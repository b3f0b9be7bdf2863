// RAII owners for the SSPI and certificate handles of the TLS channel, in
// the manner of frame/win_handle.h: one owner per handle kind, the release
// call part of the type.
#pragma once

#include "frame/win_handle.h"

#define SECURITY_WIN32
// SCH_CREDENTIALS (and TLS_PARAMETERS) are declared only with this.
#define SCHANNEL_USE_BLACKLISTS
#include <subauth.h>
#include <security.h>
#include <schannel.h>
#include <wincrypt.h>

#include <utility>

// CredHandle and CtxtHandle are structures, not pointers: validity is kept
// beside the value.
template <SECURITY_STATUS(SEC_ENTRY* Release)(PSecHandle)>
class unique_sec_handle {
public:
    unique_sec_handle() noexcept = default;
    ~unique_sec_handle() { reset(); }
    unique_sec_handle(const unique_sec_handle&) = delete;
    unique_sec_handle& operator=(const unique_sec_handle&) = delete;

    explicit operator bool() const noexcept { return valid_; }
    SecHandle* get() noexcept { return valid_ ? &handle_ : nullptr; }
    void reset() noexcept {
        if (valid_) Release(&handle_);
        valid_ = false;
        handle_ = SecHandle{};
    }
    // For the call that creates the handle: frees the current one; after the
    // call succeeds, mark_valid() makes this the owner.
    SecHandle* put() noexcept {
        reset();
        return &handle_;
    }
    void mark_valid() noexcept { valid_ = true; }

private:
    SecHandle handle_{};
    bool valid_ = false;
};

using unique_cred_handle = unique_sec_handle<::FreeCredentialsHandle>;
using unique_ctxt_handle = unique_sec_handle<::DeleteSecurityContext>;

namespace win_handle_detail {
inline void free_cert_context(PCCERT_CONTEXT c) { ::CertFreeCertificateContext(c); }
inline void close_cert_store(HCERTSTORE s) { ::CertCloseStore(s, 0); }
inline void free_cert_chain(PCCERT_CHAIN_CONTEXT c) { ::CertFreeCertificateChain(c); }
inline void free_context_buffer(void* b) { ::FreeContextBuffer(b); }
}  // namespace win_handle_detail

using unique_cert_context = unique_any<whd::null_traits<PCCERT_CONTEXT, whd::free_cert_context>>;
using unique_cert_store = unique_any<whd::null_traits<HCERTSTORE, whd::close_cert_store>>;
using unique_cert_chain = unique_any<whd::null_traits<PCCERT_CHAIN_CONTEXT, whd::free_cert_chain>>;
// A token that SSPI allocated (ISC_REQ_ALLOCATE_MEMORY).
using unique_context_buffer = unique_any<whd::null_traits<void*, whd::free_context_buffer>>;
