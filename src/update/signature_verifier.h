// Checking of an installer's RSA signature while its bytes arrive.
//
// The installer is hashed chunk by chunk as it is received; once the body
// has ended, the signature from the update-info document is checked against
// the public key built into the library (PKCS#1 v1.5, SHA-1 DigestInfo).
// An update entry may carry a second signature made with SHA-256; when it
// does, the installer must pass both checks, and a vendor may require it.
//
// Key and signatures are Base64 without padding (see Base64Decode): the key
// is the DER form of a PKCS#1 RSAPublicKey, a 2048-bit key gives 256-byte
// signatures written as 342 characters.
//
// Hashing and the RSA check are the system's (CNG). With both digests, the
// SHA-256 of each large chunk runs on a thread of the verifier's own while
// the calling thread computes the SHA-1, so the slower of the two bounds
// the time, not their sum.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct SignatureVerifier;

// Which digests the verifier keeps. SHA-256 is computed only when an entry
// carries its signature or the build demands one, so a plain download pays
// for one hash.
enum class SignatureDigests {
    kSha1,
    kSha1AndSha256,
};

// Builds a verifier for the key text; none when the text does not decode to
// an RSA public key.
SignatureVerifier* CreateSignatureVerifier(const char* publicKeyText,
                                           SignatureDigests digests = SignatureDigests::kSha1);
// The same for several trusted keys (a key rotation): the signatures of an
// entry are valid when one of the keys made them all. None when any text
// is no key.
SignatureVerifier* CreateSignatureVerifier(const std::vector<std::string>& publicKeyTexts,
                                           SignatureDigests digests = SignatureDigests::kSha1);

// Adds the next `count` received bytes to the digests.
void UpdateSignatureVerifier(SignatureVerifier* verifier, const void* bytes, std::size_t count);

// True when `signatureText` is a valid SHA-1 signature of exactly the bytes
// added. Releases the verifier in every case.
bool FinishSignatureVerifier(SignatureVerifier* verifier, const char* signatureText);

// The signatures that one update entry carries.
struct InstallerSignatures {
    std::string sha1;
    bool hasSha256 = false;
    std::string sha256;
    // The installer's SHA-256 named by a signed answer (64 lowercase hex
    // digits); when set, the digest must match it. Needs kSha1AndSha256.
    std::string sha256Hex{};
};

// True when the SHA-1 signature is valid and, if the entry carries a SHA-256
// signature, that one too. With `requireSha256` an entry without one fails.
// A SHA-256 signature can only be checked by a verifier created with
// kSha1AndSha256; with any other verifier it fails. Releases the verifier.
bool FinishSignatureVerifier(SignatureVerifier* verifier, const InstallerSignatures& signatures,
                             bool requireSha256);

// Releases a verifier that will not be finished (a download that ended by
// an error).
void ReleaseSignatureVerifier(SignatureVerifier* verifier);

struct SignatureVerifierRelease {
    void operator()(SignatureVerifier* verifier) const { ReleaseSignatureVerifier(verifier); }
};
using SignatureVerifierPtr = std::unique_ptr<SignatureVerifier, SignatureVerifierRelease>;
