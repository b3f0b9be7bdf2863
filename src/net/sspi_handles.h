// RAII owners for SSPI handles (the TLS channel's and proxy
// authentication's) and for credentials read from the credential manager,
// in the manner of frame/win_handle.h: one owner per handle kind, the
// release call part of the type.
#pragma once

#include "frame/win_handle.h"

#define SECURITY_WIN32
#include <subauth.h>
#include <security.h>
#include <wincred.h>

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
inline void free_context_buffer(void* b) { ::FreeContextBuffer(b); }
inline void free_credential(PCREDENTIALW c) { ::CredFree(c); }
}  // namespace win_handle_detail

// A token that SSPI allocated (ISC_REQ_ALLOCATE_MEMORY).
using unique_context_buffer = unique_any<whd::null_traits<void*, whd::free_context_buffer>>;
// A credential that CredReadW returned.
using unique_credential = unique_any<whd::null_traits<PCREDENTIALW, whd::free_credential>>;
