// RAII owners for the certificate handles of the TLS channel (its SSPI
// handles are in sspi_handles.h), in the manner of frame/win_handle.h: one
// owner per handle kind, the release call part of the type.
#pragma once

#include "frame/win_handle.h"
#include "net/sspi_handles.h"

// SCH_CREDENTIALS (and TLS_PARAMETERS) are declared only with this.
#define SCHANNEL_USE_BLACKLISTS
#include <schannel.h>
#include <wincrypt.h>

namespace win_handle_detail {
inline void free_cert_context(PCCERT_CONTEXT c) { ::CertFreeCertificateContext(c); }
inline void close_cert_store(HCERTSTORE s) { ::CertCloseStore(s, 0); }
inline void free_cert_chain(PCCERT_CHAIN_CONTEXT c) { ::CertFreeCertificateChain(c); }
}  // namespace win_handle_detail

using unique_cert_context = unique_any<whd::null_traits<PCCERT_CONTEXT, whd::free_cert_context>>;
using unique_cert_store = unique_any<whd::null_traits<HCERTSTORE, whd::close_cert_store>>;
using unique_cert_chain = unique_any<whd::null_traits<PCCERT_CHAIN_CONTEXT, whd::free_cert_chain>>;
