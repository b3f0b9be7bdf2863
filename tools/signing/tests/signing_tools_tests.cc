// The publishers' tools, run as a publisher runs them; what they print is
// read with the library's own key reader and Base64 decoder and checked with
// the system's libcrypto (the library's check itself is the platform's and
// runs in the Windows tests).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "frame/base64.h"
#include "frame/rsa_public_key.h"

namespace {

struct ToolRun {
    int exitCode;
    std::string out;
};

ToolRun RunTool(const std::string& commandLine) {
    ToolRun run{-1, ""};
    // stderr is discarded, so out holds only what the tool printed to stdout; the failure cases
    // rely on this to expect empty output.
    FILE* p = popen((commandLine + " 2>/dev/null").c_str(), "r");
    if (p == nullptr) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) run.out.append(buffer, n);
    const int status = pclose(p);
    // The value is -1 when popen failed or the tool did not exit normally, which no case expects.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string Line(const std::string& out, size_t index) {
    size_t start = 0;
    // Each step moves start past the next newline; for "a\nb\n", index 1 gives start 2 and the
    // line "b".
    for (size_t i = 0; i < index; ++i) start = out.find('\n', start) + 1;
    return out.substr(start, out.find('\n', start) - start);
}

std::string Between(const std::string& line, const std::string& open, const std::string& close) {
    // The line must begin with open, and the text runs up to the last close;
    // "<signature>AB</signature>" gives "AB", and a line without open gives "".
    if (line.compare(0, open.size(), open) != 0) return "";
    const size_t end = line.rfind(close);
    if (end == std::string::npos || end < open.size()) return "";
    return line.substr(open.size(), end - open.size());
}

struct InstallerSignatures {
    std::string sha1;
    bool hasSha256;
    std::string sha256;
};

// One signature text of the library's form over the bytes.
bool VerifiesOne(EVP_PKEY* key, std::size_t modulusBytes, const EVP_MD* digest, const std::string& text,
                 const std::vector<char>& bytes) {
    std::vector<uint8_t> signature;
    // A PKCS#1 v1.5 signature is exactly as long as the modulus, 256 bytes for a 2048-bit key, so
    // any other decoded length is rejected before libcrypto runs.
    if (!Base64Decode(text.data(), text.size(), signature) || signature.size() != modulusBytes) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool valid = ctx != nullptr && EVP_DigestVerifyInit(ctx, nullptr, digest, nullptr, key) == 1 &&
                       EVP_DigestVerify(ctx, signature.data(), signature.size(),
                                        reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
    EVP_MD_CTX_free(ctx);
    return valid;
}

bool Verifies(const std::string& keyText, const std::vector<char>& bytes, const InstallerSignatures& signatures) {
    RsaPublicKey read;
    // The key text must first pass the library's own reader; only then is it decoded again for
    // libcrypto.
    if (ReadRsaPublicKeyText(keyText.c_str(), read) != RsaKeyReadResult::kRead) return false;
    std::vector<uint8_t> der;
    Base64Decode(keyText.data(), keyText.size(), der);
    const unsigned char* p = der.data();
    // The same DER is parsed by libcrypto, so the library's reader and OpenSSL are given one
    // identical key.
    EVP_PKEY* key = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size()));
    if (key == nullptr) return false;
    bool valid = VerifiesOne(key, read.modulus.size(), EVP_sha1(), signatures.sha1, bytes);
    if (signatures.hasSha256)
        valid = VerifiesOne(key, read.modulus.size(), EVP_sha256(), signatures.sha256, bytes) && valid;
    EVP_PKEY_free(key);
    return valid;
}

class SigningTools : public ::testing::Test {
protected:
    // Each test gets its own new directory, which TearDown deletes with everything in it.
    void SetUp() override {
        char pattern[] = "/tmp/vel_signing_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    std::vector<char> WriteFile(const std::string& name, size_t size) const {
        std::vector<char> bytes(size);
        // The bytes follow a fixed pattern (byte 0 is 7, byte 1 is 138, byte 2 is 269 % 251 = 18),
        // so equal sizes give equal files.
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 251);
        std::ofstream(Path(name), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
        return bytes;
    }

    std::string dir_;
};

TEST_F(SigningTools, KeyPairSignAndVerify) {
    const std::string keyFile = Path("private.pem");
    const ToolRun made = RunTool(std::string(VEL_KEYTOOL) + " new " + keyFile);
    ASSERT_EQ(made.exitCode, 0);
    const std::string keyText = Line(made.out, 0);
    // The tool was run without BITS, so the key has the default 2048 bits.
    EXPECT_EQ(keyText.size(), 360u);                      // 2048 bits, no padding
    EXPECT_EQ(keyText.find('='), std::string::npos);

    struct stat st{};
    ASSERT_EQ(stat(keyFile.c_str(), &st), 0);
    // 0600 is S_IRUSR | S_IWUSR, the mode the key tool passes to open.
    EXPECT_EQ(st.st_mode & 0777, 0600u);                  // the private half stays private

    // The public key can be printed again from the private key file.
    const ToolRun again = RunTool(std::string(VEL_KEYTOOL) + " public " + keyFile);
    ASSERT_EQ(again.exitCode, 0);
    EXPECT_EQ(Line(again.out, 0), keyText);

    const std::vector<char> installer = WriteFile("setup.exe", 40000);
    const ToolRun signed_ = RunTool(std::string(VEL_SIGN) + " " + keyFile + " " + Path("setup.exe"));
    ASSERT_EQ(signed_.exitCode, 0);
    const std::string sha1 = Between(Line(signed_.out, 0), "<signature>", "</signature>");
    const std::string sha256 = Between(Line(signed_.out, 1), "<signature-sha256>", "</signature-sha256>");
    // 256 signature bytes are 85 full groups of three (340 characters) plus one left-over byte (2
    // characters), giving 342 with no padding.
    EXPECT_EQ(sha1.size(), 342u);
    EXPECT_EQ(sha256.size(), 342u);
    EXPECT_TRUE(Verifies(keyText, installer, InstallerSignatures{sha1, true, sha256}));

    // The bare forms print the same texts.
    EXPECT_EQ(Line(RunTool(std::string(VEL_SIGN) + " " + keyFile + " " + Path("setup.exe") + " --sha1").out, 0), sha1);
    EXPECT_EQ(Line(RunTool(std::string(VEL_SIGN) + " " + keyFile + " " + Path("setup.exe") + " --sha256").out, 0),
              sha256);

    // A signature belongs to its file and its key.
    const std::vector<char> other = WriteFile("other.exe", 40000 - 1);
    EXPECT_FALSE(Verifies(keyText, other, InstallerSignatures{sha1, false, ""}));
    ASSERT_EQ(RunTool(std::string(VEL_KEYTOOL) + " new " + Path("second.pem")).exitCode, 0);
    const std::string secondKey = Line(RunTool(std::string(VEL_KEYTOOL) + " public " + Path("second.pem")).out, 0);
    // A second key pair must reject a signature made with the first.
    EXPECT_FALSE(Verifies(secondKey, installer, InstallerSignatures{sha1, false, ""}));

    // An empty installer can be signed as well.
    const std::vector<char> empty = WriteFile("empty.exe", 0);
    const std::string emptySignature =
        Line(RunTool(std::string(VEL_SIGN) + " " + keyFile + " " + Path("empty.exe") + " --sha1").out, 0);
    // This exercises SignFile's path in which the first read already returns 0 bytes.
    EXPECT_TRUE(Verifies(keyText, empty, InstallerSignatures{emptySignature, false, ""}));
}

TEST_F(SigningTools, RefusesWhatWouldLoseOrMisuseAKey) {
    const std::string keyFile = Path("private.pem");
    ASSERT_EQ(RunTool(std::string(VEL_KEYTOOL) + " new " + keyFile).exitCode, 0);
    std::ifstream before(keyFile);
    const std::string original((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());
    WriteFile("setup.exe", 10);

    struct Case {
        const char* what;
        std::string commandLine;
        // The expected code is 1 for failures while working and 2 for command-line errors.
        int exitCode;
    } cases[] = {
        {"existing key file", std::string(VEL_KEYTOOL) + " new " + keyFile, 1},
        {"key size too small", std::string(VEL_KEYTOOL) + " new " + Path("small.pem") + " 1024", 2},
        {"key size not a number", std::string(VEL_KEYTOOL) + " new " + Path("x.pem") + " 2048x", 2},
        {"no arguments", std::string(VEL_KEYTOOL), 2},
        {"missing key", std::string(VEL_KEYTOOL) + " public " + Path("none.pem"), 1},
        {"key file that is no key", std::string(VEL_SIGN) + " " + Path("setup.exe") + " " + Path("setup.exe"), 1},
        {"missing installer", std::string(VEL_SIGN) + " " + keyFile + " " + Path("none.exe"), 1},
        {"unknown option", std::string(VEL_SIGN) + " " + keyFile + " " + Path("setup.exe") + " --md5", 2},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunTool(c.commandLine);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what;
        // No failing run may print anything to stdout, not even part of a key or signature.
        EXPECT_EQ(run.out, "") << c.what;
    }
    std::ifstream after(keyFile);
    // The "existing key file" case must leave the first key byte for byte as it was.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()), original);
    // A rejected size is refused before open, so small.pem is never created.
    EXPECT_NE(access(Path("small.pem").c_str(), F_OK), 0);
}

}  // namespace
