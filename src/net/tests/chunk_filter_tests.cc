/*
 * Tests ChunkFilter, which decodes a chunked body in place: each Filter call moves the payload
 * bytes of its buffer to the front and returns how many there are. Every body is fed under many
 * splits, so a size line, chunk data or CR LF cut between reads must decode the same as when
 * whole. Malformed framing throws and leaves the filter failed until Reset, which also starts a
 * new body.
 */
#include "net/chunk_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Outcome {
    std::string payload;
    bool complete = false;
};

// Runs body through a fresh filter in the given pieces (each piece is copied
// into its own buffer, as the stream reads it from the socket) and collects
// the payload left at the front of each buffer.
Outcome RunPieces(const std::string& body, const std::vector<size_t>& pieces) {
    ChunkFilter filter;
    Outcome result;
    size_t pos = 0;
    for (size_t len : pieces) {
        // Each piece gets its own buffer, so whatever the filter needs from an earlier read must
        // live in its own state, not in this memory.
        std::vector<uint8_t> buf(body.begin() + pos, body.begin() + pos + len);
        const size_t kept = filter.Filter(buf.data(), buf.size());
        // Filter only shrinks a buffer: what it keeps can never be more than the piece it was
        // given.
        EXPECT_LE(kept, len);
        result.payload.append(buf.begin(), buf.begin() + kept);
        pos += len;
    }
    result.complete = filter.IsComplete();
    return result;
}

// The ways of splitting body that the tests try: whole, after every byte,
// fixed piece sizes, and every cut into two pieces.
std::vector<std::vector<size_t>> Splits(size_t size) {
    std::vector<std::vector<size_t>> splits;
    splits.push_back({size});
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{5}}) {
        std::vector<size_t> plan;
        // The last piece of a fixed-size plan is shorter: a body of 7 bytes in pieces of 3 gives
        // 3, 3, 1. For an empty body these plans are empty, and only the whole plan {0} calls
        // Filter, with a zero-length buffer.
        for (size_t pos = 0; pos < size; pos += piece)
            plan.push_back(std::min(piece, size - pos));
        splits.push_back(plan);
    }
    for (size_t cut = 1; cut < size; ++cut)
        splits.push_back({cut, size - cut});
    return splits;
}

struct ChunkCase {
    const char* name;
    std::string body;
    std::string payload;
    bool complete;
};

TEST(ChunkFilter, DecodesBodiesSplitAnywhere) {
    const ChunkCase cases[] = {
        {"one chunk", "5\r\nhello\r\n0\r\n\r\n", "hello", true},
        {"several chunks", "3\r\nabc\r\n4\r\ndefg\r\n1\r\nh\r\n0\r\n\r\n", "abcdefgh", true},
        {"hex digits", "a\r\n0123456789\r\nA\r\nABCDEFGHIJ\r\n00\r\n\r\n",
         "0123456789ABCDEFGHIJ", true},
        {"extension and spaces", "  5;name=\"v\"\r\nhello\r\n0 ; last\r\n\r\n", "hello", true},
        {"framing bytes in the data", "4\r\n\r\n\r\n\r\n0\r\n\r\n", "\r\n\r\n", true},
        {"trailers are not payload", "2\r\nhi\r\n0\r\nX-Trailer: 1\r\n\r\n", "hi", true},
        {"bytes after the end are dropped", "0\r\n\r\nGARBAGE 5\r\nhello\r\n", "", true},
        {"junk before the data's CR LF is dropped", "3\r\nabcXY\r\n0\r\n\r\n", "abc", true},
        {"bare LF does not end the size line", "5\n\r\nhello\r\n0\r\n\r\n", "hello", true},
        // The size is read up to the first character that is no hex digit.
        {"0x5 is a zero-size chunk", "0x5\r\nhello\r\n", "", true},
        {"unfinished data", "5\r\nhel", "hel", false},
        {"unfinished size line", "5\r\nhello\r\n1", "hello", false},
        {"no zero chunk yet", "5\r\nhello\r\n", "hello", false},
        {"empty body", "", "", false},
    };
    for (const ChunkCase& c : cases) {
        for (const auto& plan : Splits(c.body.size())) {
            // The guard on plan[0] is for an empty body, whose fixed-size plans have no pieces.
            SCOPED_TRACE(std::string(c.name) + ", first piece " +
                         std::to_string(plan.empty() ? 0 : plan[0]) + " of " +
                         std::to_string(plan.size()));
            const Outcome out = RunPieces(c.body, plan);
            EXPECT_EQ(out.payload, c.payload);
            EXPECT_EQ(out.complete, c.complete);
        }
    }
}

TEST(ChunkFilter, LargeChunkAcrossManyReads) {
    std::string data;
    for (int i = 0; i < 70000; ++i)
        data += static_cast<char>('a' + i % 26);
    // 11170 is hex for 70000, so the size line announces exactly the length of data; the plan cuts
    // that data across three reads, the middle one 65536 bytes long.
    const std::string body = "11170\r\n" + data + "\r\n0\r\n\r\n";
    const std::vector<size_t> plan = {1000, 65536, body.size() - 66536};
    const Outcome out = RunPieces(body, plan);
    EXPECT_EQ(out.payload, data);
    EXPECT_TRUE(out.complete);
}

TEST(ChunkFilter, MalformedSizeLinesAreProtocolErrors) {
    // Covered: a missing or signed size, a tab before the size where spaces are allowed, a bad
    // second size line, 17 hex digits, and size lines longer than kMaxChunkSizeLine, with no line
    // end at all or padded with spaces.
    const std::string cases[] = {
        "\r\n",
        "   \r\n",
        "x\r\n",
        "-5\r\n",
        "+5\r\n",
        ";ext\r\n",
        "\t5\r\n",
        "5\r\nhello\r\nzz\r\n",      // second size line
        "10000000000000000\r\n",     // more than 64 bits
        std::string(kMaxChunkSizeLine + 1, '1'),
        "5" + std::string(kMaxChunkSizeLine, ' ') + "\r\n",
    };
    // Each case must throw both when seen at once and when fed byte by byte, so the limits hold
    // however the input arrives.
    for (const std::string& body : cases) {
        SCOPED_TRACE(body.substr(0, 40));
        EXPECT_THROW(RunPieces(body, {body.size()}), std::exception);
        std::vector<size_t> bytes(body.size(), 1);
        EXPECT_THROW(RunPieces(body, bytes), std::exception);
    }
}

TEST(ChunkFilter, OnceFailedStaysFailedUntilReset) {
    ChunkFilter filter;
    std::string bad = "zz\r\n";
    EXPECT_THROW(filter.Filter(&bad[0], bad.size()), std::exception);
    EXPECT_TRUE(filter.HasFailed());
    std::string good = "5\r\nhello\r\n0\r\n\r\n";
    std::string copy = good;
    // A failed filter keeps throwing, even for a good body and for a zero-length call, until
    // Reset.
    EXPECT_THROW(filter.Filter(&copy[0], copy.size()), std::exception);
    EXPECT_THROW(filter.Filter(&copy[0], 0), std::exception);

    filter.Reset();
    EXPECT_FALSE(filter.HasFailed());
    copy = good;
    const size_t kept = filter.Filter(&copy[0], copy.size());
    EXPECT_EQ(copy.substr(0, kept), "hello");
    EXPECT_TRUE(filter.IsComplete());
}

TEST(ChunkFilter, ResetStartsANewBody) {
    ChunkFilter filter;
    std::string first = "5\r\nhel";
    // Only 3 of the chunk's 5 bytes have arrived; Reset drops the rest, and the second body
    // decodes on its own.
    EXPECT_EQ(filter.Filter(&first[0], first.size()), 3u);
    filter.Reset();
    std::string second = "2\r\nok\r\n0\r\n\r\n";
    const size_t kept = filter.Filter(&second[0], second.size());
    EXPECT_EQ(second.substr(0, kept), "ok");
    EXPECT_TRUE(filter.IsComplete());
}

}  // namespace
