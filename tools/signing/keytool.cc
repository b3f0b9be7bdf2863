// vel_keytool: makes the update signing key pair and prints the public key
// in the form the library is built with (VEL_UPDATE_PUBLIC_KEY).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <openssl/pem.h>

#include "signing/signing_common.h"

namespace {

constexpr int kDefaultBits = 2048;
constexpr int kMinBits = 2048;
constexpr int kMaxBits = 8192;

// Exit code 2 marks a command-line error, while 1 marks a failure during the work; the tests
// expect exactly these codes.
int Usage() {
    std::fprintf(stderr,
                 "usage: vel_keytool new PRIVATE_KEY_FILE [BITS]\n"
                 "         makes a key pair; writes the private key (PEM, readable by the owner only,\n"
                 "         never over an existing file) and prints the public key text\n"
                 "       vel_keytool public PRIVATE_KEY_FILE\n"
                 "         prints the public key text of an existing private key\n"
                 "BITS: %d (default) to %d\n",
                 kMinBits, kMaxBits);
    return 2;
}

int MakeKeyPair(const std::string& path, int bits) {
    // Created here, owner-only, and never over a key that exists: losing a
    // published key's private half strands every installed copy.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        std::fprintf(stderr, "cannot create %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    FILE* f = fdopen(fd, "wb");
    // If the stream cannot be opened, the file just created is still empty and is removed, so a
    // retry with the same path is not refused.
    if (f == nullptr) {
        close(fd);
        unlink(path.c_str());
        return 1;
    }
    // Bits has already been checked to lie between 2048 and 8192.
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits));
    bool ok = key != nullptr && PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // fclose comes first in the expression so that it always runs, even when generation or writing
    // failed; a failed close also counts as a failure.
    ok = std::fclose(f) == 0 && ok;
    // The public text is derived only from a key that was written in full.
    const std::string text = ok ? PublicKeyText(key) : std::string();
    EVP_PKEY_free(key);
    if (!ok || text.empty()) {
        std::fprintf(stderr, "cannot make the key pair in %s\n", path.c_str());
        // A partly written private key is deleted, so no file is left that matches no printed
        // public key.
        unlink(path.c_str());
        return 1;
    }
    // Only the public key text reaches stdout; every error message goes to stderr.
    std::printf("%s\n", text.c_str());
    return 0;
}

int PrintPublicKey(const std::string& path) {
    EVP_PKEY* key = LoadPrivateKey(path);
    if (key == nullptr) return 1;
    const std::string text = PublicKeyText(key);
    EVP_PKEY_free(key);
    // An empty text counts as failure, so no blank line is printed.
    if (text.empty()) return 1;
    std::printf("%s\n", text.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // "new" takes a path and an optional size, so argc is 3 or 4.
    if (argc >= 3 && std::strcmp(argv[1], "new") == 0 && argc <= 4) {
        int bits = kDefaultBits;
        if (argc == 4) {
            char* end = nullptr;
            const long value = std::strtol(argv[3], &end, 10);
            // "" fails the first test, "2048x" leaves end on the "x", and "1024" is below
            // kMinBits; each of these prints the usage and returns 2.
            if (*argv[3] == '\0' || *end != '\0' || value < kMinBits || value > kMaxBits) return Usage();
            bits = static_cast<int>(value);
        }
        return MakeKeyPair(argv[2], bits);
    }
    if (argc == 3 && std::strcmp(argv[1], "public") == 0) return PrintPublicKey(argv[2]);
    return Usage();
}
