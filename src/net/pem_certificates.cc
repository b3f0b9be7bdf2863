/*
 * Scans PEM text for BEGIN and END markers and turns the Base64 body of each CERTIFICATE block
 * into DER bytes, and separately checks the name given for the pinned file. ReadPemCertificates
 * moves a position through the text: it finds a BEGIN, reads its label up to the line end, finds
 * the next END, and for a certificate block checks the END label and hands the body to
 * DecodeBase64Block. That decoder enforces padding and the per-certificate byte limit. Results
 * gather in a local vector and reach out only when the scan returns true.
 */
#include "net/pem_certificates.h"

#include <cstring>
#include <string_view>

namespace {

const char kBegin[] = "-----BEGIN ";
const char kEnd[] = "-----END ";
const char kCertificateLabel[] = "CERTIFICATE-----";

// Value of a Base64 character, -1 for any other.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Standard Base64 with padding, white space allowed anywhere between groups.
bool DecodeBase64Block(std::string_view text, std::vector<uint8_t>& out) {
    out.clear();
    // Each character adds six bits, so after four characters group holds 24 bits, which are three
    // output bytes.
    uint32_t group = 0;
    int inGroup = 0;
    int padding = 0;
    for (char c : text) {
        if (IsSpace(c)) continue;
        if (c == '=') {
            // Padding only closes the last group: two or three characters
            // before it.
            if (inGroup + padding < 2) return false;
            ++padding;
            // Rejects a fourth or later "=" in a group, e.g. "QQ===": two characters plus three
            // pads is 5.
            if (inGroup + padding > 4) return false;
            continue;
        }
        // Only more "=" may follow the first pad, so padding never sits in a middle group.
        if (padding > 0) return false;  // data after padding
        const int value = Base64Value(c);
        if (value < 0) return false;
        group = (group << 6) | static_cast<uint32_t>(value);
        if (++inGroup == 4) {
            // Checked before the push, so out never grows past kMaxCertificateBytes.
            if (out.size() + 3 > kMaxCertificateBytes) return false;
            out.push_back(static_cast<uint8_t>(group >> 16));
            out.push_back(static_cast<uint8_t>(group >> 8));
            out.push_back(static_cast<uint8_t>(group));
            group = 0;
            inGroup = 0;
        }
    }
    if (padding > 0) {
        if (inGroup + padding != 4) return false;
        if (out.size() + 2 > kMaxCertificateBytes) return false;
        // Two characters and "==" give 12 bits; the top 8 are the byte. For "QQ==", group is
        // 16<<6|16 = 0x410, the low four bits are 0, and the byte is 0x41.
        if (inGroup == 2) {
            if (group & 0xF) return false;  // bits beyond the last byte
            out.push_back(static_cast<uint8_t>(group >> 4));
        } else {
            if (group & 0x3) return false;
            out.push_back(static_cast<uint8_t>(group >> 10));
            out.push_back(static_cast<uint8_t>(group >> 2));
        }
    } else if (inGroup != 0) {
        return false;
    }
    // A body of only white space decodes to nothing and counts as malformed.
    return !out.empty();
}

}  // namespace

bool ReadPemCertificates(const uint8_t* data, size_t length, std::vector<std::vector<uint8_t>>& out) {
    out.clear();
    // Oversized input is refused before any scanning, with out already cleared.
    if (length > kMaxPemFileBytes) return false;
    const std::string_view text(reinterpret_cast<const char*>(data), length);
    // Collecting into a local keeps out empty on every false return below.
    std::vector<std::vector<uint8_t>> found;
    size_t pos = 0;
    for (;;) {
        const size_t begin = text.find(kBegin, pos);
        if (begin == std::string_view::npos) break;
        const size_t label = begin + std::strlen(kBegin);
        const size_t lineEnd = text.find('\n', label);
        if (lineEnd == std::string_view::npos) break;  // a last line without content
        // Trailing spaces, including the "\r" of CRLF lines, are trimmed so the label compares
        // exactly.
        std::string_view labelText = text.substr(label, lineEnd - label);
        while (!labelText.empty() && IsSpace(labelText.back())) labelText.remove_suffix(1);
        const bool isCertificate = labelText == kCertificateLabel;

        // This is the first END after the BEGIN line, whatever label that END carries.
        const size_t end = text.find(kEnd, lineEnd);
        if (end == std::string_view::npos) {
            if (isCertificate) return false;
            break;
        }
        if (isCertificate) {
            if (text.compare(end + std::strlen(kEnd), std::strlen(kCertificateLabel), kCertificateLabel) != 0)
                return false;  // BEGIN CERTIFICATE closed by another END
            // Blocks past the limit still have their END label checked but are not decoded.
            if (found.size() < kMaxPinnedCertificates) {
                std::vector<uint8_t> der;
                // The body runs from the line after BEGIN up to the start of the END marker.
                if (!DecodeBase64Block(text.substr(lineEnd + 1, end - lineEnd - 1), der)) return false;
                found.push_back(std::move(der));
            }
        }
        // The next search starts past "-----END ", so the END line's own label text is scanned
        // over.
        pos = end + std::strlen(kEnd);
    }
    out = std::move(found);
    return true;
}

// size() counts bytes, so a UTF-8 name is limited to 255 bytes rather than 255 characters.
bool IsPlainFileName(const std::string& name) {
    if (name.empty() || name.size() > 255) return false;
    bool onlyDots = true;
    for (char c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass, so UTF-8 names are allowed.
        if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\' || c == ':') return false;
        if (c != '.') onlyDots = false;
    }
    // Rejects ".", ".." and any longer run of dots alone.
    return !onlyDots;
}
