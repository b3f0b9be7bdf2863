// The pinned-certificate file of an installation: PEM text with one or more
// "CERTIFICATE" blocks, and the rule for the name that points to it.
//
// Platform-free: takes bytes and lengths. The file is outside input (an
// installer or a user may put anything there), so every size is bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Largest pinned-certificate file read, in bytes.
constexpr size_t kMaxPemFileBytes = 1 << 20;
// Certificates taken from one file; blocks beyond are ignored.
constexpr size_t kMaxPinnedCertificates = 64;
// Largest DER certificate accepted from a block.
constexpr size_t kMaxCertificateBytes = 64 * 1024;

// The DER bytes of every "-----BEGIN CERTIFICATE-----" block of text, in
// order (other block types are skipped). A certificate block whose Base64 is
// malformed (a character outside the alphabet, a bad length or padding, no
// END line) makes the whole file unusable: false, out empty. True with an
// empty out when the text holds no certificate block; the caller decides
// what that means. Text over kMaxPemFileBytes is refused.
bool ReadPemCertificates(const uint8_t* text, size_t length, std::vector<std::vector<uint8_t>>& out);

// Whether name may name a file beside the library: not empty, at most 255
// characters, no path separator, drive colon, control character, and not
// "." or ".." (nor any name made only of dots).
bool IsPlainFileName(const std::string& name);
