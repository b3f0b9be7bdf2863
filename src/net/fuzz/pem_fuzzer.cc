// Fuzz target: the pinned-certificate file reader.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/pem_certificates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    std::vector<std::vector<uint8_t>> certificates;
    // On success there must be at most kMaxPinnedCertificates entries, and each must hold between
    // one and kMaxCertificateBytes bytes.
    if (ReadPemCertificates(data, size, certificates)) {
        if (certificates.size() > kMaxPinnedCertificates)
            __builtin_trap();
        for (const auto& der : certificates) {
            if (der.empty() || der.size() > kMaxCertificateBytes)
                __builtin_trap();
        }
    } else if (!certificates.empty()) {
        // A refused file must leave the output list empty.
        __builtin_trap();
    }
    return 0;
}
