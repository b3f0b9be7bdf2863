// vel_sign: prints an installer's signatures for the update-info document,
// as the library checks them (unpadded Base64, PKCS#1 v1.5).
#include <cstdio>
#include <cstring>
#include <string>

#include "signing/signing_common.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: vel_sign PRIVATE_KEY_FILE INSTALLER [--sha1 | --sha256]\n"
                 "  prints the <signature> (SHA-1) and <signature-sha256> elements of the installer;\n"
                 "  with --sha1 or --sha256 only that signature's text\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Besides the program name, it takes a key, an installer and at most one option.
    if (argc < 3 || argc > 4) return Usage();
    bool sha1 = true, sha256 = true, bare = false;
    if (argc == 4) {
        bare = true;
        // An option switches off the other digest and turns on bare output, which prints only the
        // signature text.
        if (std::strcmp(argv[3], "--sha1") == 0) sha256 = false;
        else if (std::strcmp(argv[3], "--sha256") == 0) sha1 = false;
        else return Usage();
    }
    EVP_PKEY* key = LoadPrivateKey(argv[1]);
    if (key == nullptr) return 1;
    std::string sha1Text, sha256Text;
    bool ok = true;
    // The SHA-256 signature is made only if the SHA-1 one succeeded; an empty text from SignFile
    // means failure.
    if (sha1) ok = !(sha1Text = SignFile(key, argv[2], SignatureDigest::kSha1)).empty();
    if (ok && sha256) ok = !(sha256Text = SignFile(key, argv[2], SignatureDigest::kSha256)).empty();
    // The key is freed before any output, so the error path and the success path both release it.
    EVP_PKEY_free(key);
    if (!ok) return 1;
    if (bare) {
        // In bare mode exactly one of the two flags is still set, so this prints the single
        // signature that was requested.
        std::printf("%s\n", sha1 ? sha1Text.c_str() : sha256Text.c_str());
    } else {
        // Each element goes on its own line, first <signature> and then <signature-sha256>.
        std::printf("<signature>%s</signature>\n", sha1Text.c_str());
        std::printf("<signature-sha256>%s</signature-sha256>\n", sha256Text.c_str());
    }
    return 0;
}
