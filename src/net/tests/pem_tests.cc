/*
 * Tests ReadPemCertificates and IsPlainFileName with table-driven cases. Read passes a std::string
 * to the byte-pointer-and-length call, and Block wraps base64 text in BEGIN and END lines of a
 * given label, so each case builds its input from these two helpers. The tests check three things:
 * certificate blocks come out decoded in file order, any malformed certificate block fails the
 * whole read and empties the output, and file size, certificate size and certificate count are
 * bounded.
 */
#include "net/pem_certificates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Certificates = std::vector<std::vector<uint8_t>>;

// The string's characters are reinterpreted as bytes; size() counts no terminator, so an empty
// string reaches the reader with length zero.
bool Read(const std::string& text, Certificates& out) {
    return ReadPemCertificates(reinterpret_cast<const uint8_t*>(text.data()), text.size(), out);
}

std::string Block(const std::string& label, const std::string& base64) {
    // Each END line ends in a newline, so blocks joined with + sit on separate lines; an empty
    // base64 argument leaves an empty line between BEGIN and END.
    return "-----BEGIN " + label + "-----\n" + base64 + "\n-----END " + label + "-----\n";
}

TEST(ReadPemCertificates, TakesEveryCertificateBlockInOrder) {
    struct Case {
        const char* name;
        std::string text;
        Certificates expected;
    };
    const Case cases[] = {
        {"one block", Block("CERTIFICATE", "AQID"), {{1, 2, 3}}},
        {"padding of one and two", Block("CERTIFICATE", "AQIDBA==") + Block("CERTIFICATE", "AQIDBAU="),
         {{1, 2, 3, 4}, {1, 2, 3, 4, 5}}},
        {"lines broken anywhere, CR LF, text around",
         "issuer: test\r\n" + Block("CERTIFICATE", "AQ\r\nID\r\n  BA==") + "trailing words\n",
         {{1, 2, 3, 4}}},
        {"other blocks skipped", Block("X509 CRL", "!!not base64!!") + Block("CERTIFICATE", "AQID"),
         {{1, 2, 3}}},
        {"no certificate at all", "just text\n", {}},
        {"empty", "", {}},
    };
    // Each case starts from an empty vector, so the comparison covers the whole output, including
    // the order of the blocks.
    for (const Case& c : cases) {
        Certificates out;
        EXPECT_TRUE(Read(c.text, out)) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST(ReadPemCertificates, RefusesAMalformedCertificateBlock) {
    const std::string malformed[] = {
        Block("CERTIFICATE", "AQI*"),       // outside the alphabet
        Block("CERTIFICATE", "AQIDB"),      // a group cut short
        Block("CERTIFICATE", "AQ=D"),       // data after padding
        Block("CERTIFICATE", "A==="),       // too much padding
        Block("CERTIFICATE", "AR=="),       // bits beyond the last byte
        Block("CERTIFICATE", ""),           // nothing in it
        "-----BEGIN CERTIFICATE-----\nAQID\n",                              // no END line
        "-----BEGIN CERTIFICATE-----\nAQID\n-----END X509 CRL-----\n",  // mismatched END
        Block("CERTIFICATE", "AQID") + Block("CERTIFICATE", "%%%%"),       // one bad block spoils the file
    };
    for (const std::string& text : malformed) {
        // The output starts non-empty so the test can see that a failed read clears it; in the
        // last case, the good block read before the bad one is dropped too.
        Certificates out{{9}};
        EXPECT_FALSE(Read(text, out)) << text;
        EXPECT_TRUE(out.empty()) << text;
    }
}

TEST(ReadPemCertificates, BoundsSizesAndCount) {
    // One vector serves all three reads; the refused reads leave it empty, as the malformed-block
    // test requires, so the final size counts only the last read's blocks.
    Certificates out;
    // A file over the limit is not read at all.
    EXPECT_FALSE(Read(std::string(kMaxPemFileBytes + 1, ' '), out));
    // A certificate over the limit is refused.
    EXPECT_FALSE(Read(Block("CERTIFICATE", std::string(kMaxCertificateBytes / 3 * 4 + 4, 'A')), out));
    // Blocks beyond the count limit are ignored.
    std::string many;
    // Five blocks more than kMaxPinnedCertificates, all the same, make a file that is still read
    // successfully.
    for (size_t i = 0; i < kMaxPinnedCertificates + 5; ++i) many += Block("CERTIFICATE", "AQID");
    EXPECT_TRUE(Read(many, out));
    EXPECT_EQ(out.size(), kMaxPinnedCertificates);
}

// Dots inside a name and spaces are allowed; a name is refused if it has a slash or backslash, a
// drive colon or a control character such as a tab, or if it is made only of dots.
TEST(IsPlainFileName, OnlyANameWithoutAPath) {
    struct Case {
        const char* name;
        bool plain;
    };
    const Case cases[] = {
        {"pinned.pem", true},   {"service ca.pem", true}, {"a..b.pem", true},
        {"", false},            {".", false},             {"..", false},
        {"...", false},         {"..\\ca.pem", false},    {"../ca.pem", false},
        {"sub/ca.pem", false},  {"c:ca.pem", false},      {"\\\\server\\share\\ca.pem", false},
        {"ca\t.pem", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsPlainFileName(c.name), c.plain) << c.name;
    // A name of 256 ordinary characters is refused, so the length limit lies at 255 or below.
    EXPECT_FALSE(IsPlainFileName(std::string(256, 'a')));
}

}  // namespace
