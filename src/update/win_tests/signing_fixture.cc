/*
 * Makes RSA key pairs and PKCS#1 v1.5 signatures through CNG and turns them into the unpadded
 * Base64 texts the update check reads. PublicKeyText exports the CNG public blob and re-encodes it
 * as a DER SEQUENCE of two INTEGERs. FromPem goes the other way: it reads a PEM private key with
 * DerReader and imports it as a CNG private blob. Sign hashes through Digest and then signs that
 * hash. A failed key creation, export, hash or signature throws std::runtime_error, while an
 * unreadable PEM only yields a key with no handle.
 */
#include "update/win_tests/signing_fixture.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "frame/base64.h"
#include "frame/rsa_public_key.h"

namespace {

// NTSTATUS success and informational codes are non-negative; warnings and errors are negative when
// read as signed.
bool Succeeded(NTSTATUS status) { return status >= 0; }

// DER lengths below 0x80 take one byte; longer ones take 0x80 plus a byte count, followed by
// big-endian bytes. Example: 256 builds {0x01, 0x00} by inserting at the front, so the output is
// 0x82 0x01 0x00.
void AppendLength(std::vector<uint8_t>& out, std::size_t length) {
    if (length < 0x80) {
        out.push_back(static_cast<uint8_t>(length));
        return;
    }
    std::vector<uint8_t> bytes;
    for (; length > 0; length >>= 8) bytes.insert(bytes.begin(), static_cast<uint8_t>(length));
    out.push_back(static_cast<uint8_t>(0x80 | bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void AppendElement(std::vector<uint8_t>& out, uint8_t tag, const std::vector<uint8_t>& contents) {
    out.push_back(tag);
    AppendLength(out, contents.size());
    out.insert(out.end(), contents.begin(), contents.end());
}

// Leading zeros are stripped, but at least one byte is kept. A zero is prepended when the top bit
// is set so the DER INTEGER stays positive: a modulus starting 0xC3 becomes 00 C3 …. A zero length
// encodes as the single byte 00.
std::vector<uint8_t> UnsignedInteger(const uint8_t* bytes, std::size_t length) {
    while (length > 1 && bytes[0] == 0) ++bytes, --length;
    std::vector<uint8_t> contents;
    if (length == 0 || (bytes[0] & 0x80)) contents.push_back(0);
    contents.insert(contents.end(), bytes, bytes + length);
    return contents;
}

// The output size comes from the provider's hash length. Any failing step leaves the digest empty,
// and an empty digest is then treated as failure.
std::vector<uint8_t> Digest(const std::vector<uint8_t>& bytes, LPCWSTR algorithm) {
    unique_bcrypt_algorithm provider;
    unique_bcrypt_hash hash;
    ULONG length = 0, written = 0;
    std::vector<uint8_t> digest;
    if (Succeeded(::BCryptOpenAlgorithmProvider(provider.put(), algorithm, nullptr, 0)) &&
        Succeeded(::BCryptGetProperty(provider.get(), BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length),
                                      sizeof length, &written, 0)) &&
        Succeeded(::BCryptCreateHash(provider.get(), hash.put(), nullptr, 0, nullptr, 0, 0)) &&
        Succeeded(::BCryptHashData(hash.get(), const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(bytes.size()),
                                   0))) {
        digest.resize(length);
        if (!Succeeded(::BCryptFinishHash(hash.get(), digest.data(), length, 0))) digest.clear();
    }
    if (digest.empty()) throw std::runtime_error("hashing failed");
    return digest;
}

// The DER of a PEM text's one block.
std::vector<uint8_t> PemBody(const std::string& pem, std::string& label) {
    // The first BEGIN line's label runs up to the next "-----", and the body runs up to
    // "-----END". If either marker is missing, the result is empty DER and label is left
    // untouched.
    const std::string begin = "-----BEGIN ";
    const std::size_t at = pem.find(begin);
    const std::size_t labelEnd = at == std::string::npos ? at : pem.find("-----", at + begin.size());
    const std::size_t end = labelEnd == std::string::npos ? labelEnd : pem.find("-----END", labelEnd);
    if (end == std::string::npos) return {};
    label = pem.substr(at + begin.size(), labelEnd - at - begin.size());
    std::string text;
    // The body starts 5 characters past the label, skipping its closing dashes. Only Base64
    // letters are kept, so line breaks, blanks and '=' padding are dropped before decoding.
    for (std::size_t i = labelEnd + 5; i < end; ++i)
        if (std::isalnum(static_cast<unsigned char>(pem[i])) || pem[i] == '+' || pem[i] == '/') text += pem[i];
    std::vector<uint8_t> der;
    Base64Decode(text.data(), text.size(), der);
    return der;
}

}  // namespace

TestSigningKey::TestSigningKey(int bits) {
    if (!Succeeded(::BCryptOpenAlgorithmProvider(provider_.put(), BCRYPT_RSA_ALGORITHM, nullptr, 0)) ||
        !Succeeded(::BCryptGenerateKeyPair(provider_.get(), key_.put(), static_cast<ULONG>(bits), 0)) ||
        !Succeeded(::BCryptFinalizeKeyPair(key_.get(), 0)))
        throw std::runtime_error("RSA key generation failed");
}

// A new object is returned even on failure, and the caller owns it. Any parse failure leaves key_
// empty, so Sign returns "".
TestSigningKey* TestSigningKey::FromPem(const std::string& pemText) {
    auto* key = new TestSigningKey(NoKey{});
    std::string label;
    const std::vector<uint8_t> der = PemBody(pemText, label);
    DerReader outer(der.data(), der.size());
    DerReader fields(nullptr, 0);
    std::vector<uint8_t> version;
    if (label == "PRIVATE KEY") {
        // PKCS#8: version, algorithm, and the PKCS#1 key in an OCTET STRING.
        DerReader info(nullptr, 0);
        const uint8_t* contents;
        std::size_t length;
        if (!outer.Sequence(info) || !info.UnsignedInteger(version, 1) || !info.Element(0x30, contents, length) ||
            !info.Element(0x04, contents, length))
            return key;
        // PKCS#8 is unwrapped by pointing outer at the OCTET STRING's contents, so both labels
        // share the PKCS#1 parse below.
        outer = DerReader(contents, length);
    } else if (label != "RSA PRIVATE KEY") {
        return key;
    }
    // The fields must be read in order. d is read only to step past it to p and q.
    std::vector<uint8_t> n, e, d, p, q;
    if (!outer.Sequence(fields) || !fields.UnsignedInteger(version, 1) ||
        !fields.UnsignedInteger(n, kMaxRsaModulusBytes) || !fields.UnsignedInteger(e, kMaxRsaExponentBytes) ||
        !fields.UnsignedInteger(d, kMaxRsaModulusBytes) || !fields.UnsignedInteger(p, kMaxRsaModulusBytes) ||
        !fields.UnsignedInteger(q, kMaxRsaModulusBytes))
        return key;

    RsaPublicKey publicPart{n, e};
    BCRYPT_RSAKEY_BLOB header{};
    header.Magic = BCRYPT_RSAPRIVATE_MAGIC;
    header.BitLength = static_cast<ULONG>(publicPart.ModulusBits());
    header.cbPublicExp = static_cast<ULONG>(e.size());
    header.cbModulus = static_cast<ULONG>(n.size());
    header.cbPrime1 = static_cast<ULONG>(p.size());
    header.cbPrime2 = static_cast<ULONG>(q.size());
    // BCRYPT_RSAPRIVATE_BLOB layout: the header, then the exponent, modulus and both primes, each
    // big-endian, with sizes as recorded in the header.
    std::vector<uint8_t> blob(reinterpret_cast<const uint8_t*>(&header),
                              reinterpret_cast<const uint8_t*>(&header) + sizeof header);
    for (const auto* part : {&e, &n, &p, &q}) blob.insert(blob.end(), part->begin(), part->end());
    if (!Succeeded(::BCryptOpenAlgorithmProvider(key->provider_.put(), BCRYPT_RSA_ALGORITHM, nullptr, 0)) ||
        !Succeeded(::BCryptImportKeyPair(key->provider_.get(), nullptr, BCRYPT_RSAPRIVATE_BLOB, key->key_.put(),
                                         blob.data(), static_cast<ULONG>(blob.size()), 0)))
        key->key_.reset();
    return key;
}

std::unique_ptr<TestSigningKey> TestSigningKey::FromPemFile(const std::string& unixPath) {
    // Wine's Z: drive maps the Unix root. A file that cannot be opened reads as empty text and
    // gives a keyless key.
    std::ifstream in("Z:" + unixPath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return std::unique_ptr<TestSigningKey>(FromPem(text.str()));
}

// The export runs twice: once to learn the size, once to fill the blob. The blob holds the
// exponent, then the modulus. Worked example for a 2048-bit key: the modulus becomes 257 content
// bytes plus 4 of tag and length, and 65537 takes 5 bytes. The SEQUENCE then comes to 270 bytes,
// which is 360 Base64 characters.
std::string TestSigningKey::PublicKeyText() const {
    ULONG size = 0;
    if (!key_ || !Succeeded(::BCryptExportKey(key_.get(), nullptr, BCRYPT_RSAPUBLIC_BLOB, nullptr, 0, &size, 0)))
        throw std::runtime_error("public key export failed");
    std::vector<uint8_t> blob(size);
    if (!Succeeded(::BCryptExportKey(key_.get(), nullptr, BCRYPT_RSAPUBLIC_BLOB, blob.data(), size, &size, 0)) ||
        size < sizeof(BCRYPT_RSAKEY_BLOB))
        throw std::runtime_error("public key export failed");
    BCRYPT_RSAKEY_BLOB header;
    std::copy_n(blob.data(), sizeof header, reinterpret_cast<uint8_t*>(&header));
    const uint8_t* exponent = blob.data() + sizeof header;
    const uint8_t* modulus = exponent + header.cbPublicExp;
    std::vector<uint8_t> fields, der;
    AppendElement(fields, 0x02, UnsignedInteger(modulus, header.cbModulus));
    AppendElement(fields, 0x02, UnsignedInteger(exponent, header.cbPublicExp));
    AppendElement(der, 0x30, fields);
    return Base64EncodeUnpadded(der.data(), der.size());
}

// The first call only reports the signature size. After the second call the buffer is trimmed to
// the length actually written. A 2048-bit key gives 256 bytes, which is 342 unpadded characters.
std::string TestSigningKey::Sign(const std::vector<uint8_t>& bytes, SigningDigest digest) const {
    if (!key_) return "";
    LPCWSTR algorithm = digest == SigningDigest::kSha1 ? BCRYPT_SHA1_ALGORITHM : BCRYPT_SHA256_ALGORITHM;
    std::vector<uint8_t> hash = Digest(bytes, algorithm);
    BCRYPT_PKCS1_PADDING_INFO padding{algorithm};
    ULONG length = 0;
    std::vector<uint8_t> signature;
    if (Succeeded(::BCryptSignHash(key_.get(), &padding, hash.data(), static_cast<ULONG>(hash.size()), nullptr, 0,
                                   &length, BCRYPT_PAD_PKCS1))) {
        signature.resize(length);
        if (!Succeeded(::BCryptSignHash(key_.get(), &padding, hash.data(), static_cast<ULONG>(hash.size()),
                                        signature.data(), length, &length, BCRYPT_PAD_PKCS1)))
            signature.clear();
        signature.resize(length);
    }
    if (signature.empty()) throw std::runtime_error("signing failed");
    return Base64EncodeUnpadded(signature.data(), signature.size());
}

std::string SignAnswer(const TestSigningKey& key, const std::string& xml) {
    // Only the XML bytes as given are signed, always with SHA-256. The comment and newline come
    // after and are not covered.
    return xml + "<!--signature:" + key.Sign(std::vector<uint8_t>(xml.begin(), xml.end()), SigningDigest::kSha256) +
           "-->\n";
}

std::string Sha256Hex(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    // The high nibble goes first, so a 32-byte digest gives 64 lowercase characters.
    for (uint8_t b : Digest(bytes, BCRYPT_SHA256_ALGORITHM)) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

std::vector<uint8_t> SampleInstaller(std::size_t size) {
    std::vector<uint8_t> bytes(size);
    // The seed is fixed, so the same size always gives the same bytes. A shorter sample is a
    // prefix of a longer one. Each byte is the top byte of the updated state.
    uint32_t state = 0x12345678u;
    for (auto& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}
