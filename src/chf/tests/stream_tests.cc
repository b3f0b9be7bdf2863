// The base stream's space operations and the concrete memory and POSIX file
// streams, checked against the same operations on a plain string.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "chf/posix_file_stream.h"
#include "chf/stream.h"
#include "chunk_fixture.h"

using namespace chftest;
using chf::CBaseStream;
using chf::StreamError;
using chf::RefPtr;

namespace {

std::string Pattern(size_t length) {
    std::string out(length, '\0');
    // char() keeps the low byte; the i / 65536 term shifts the values every 65536 bytes, so long
    // patterns do not repeat with period 256.
    for (size_t i = 0; i < length; ++i) out[i] = char(i * 131 + i / 65536);
    return out;
}

struct StreamKind {
    const char* name;
    std::function<RefPtr<CBaseStream>(const std::string&)> make;
};

RefPtr<CBaseStream> MakeMemory(const std::string& bytes) {
    return RefPtr<CBaseStream>(new chf::MemoryStream(bytes.data(), bytes.size()));
}

RefPtr<CBaseStream> MakeFile(const std::string& bytes) {
    // Every call uses this one path; the read-only test below renames the file found there.
    const std::string path = ::testing::TempDir() + "chf_stream_test.bin";
    RefPtr<CBaseStream> stream(chf::PosixFileStream::Open(path, chf::FileAccess::Create));
    // An empty pattern writes nothing, so the file stays at size 0.
    if (!bytes.empty()) stream->Write(bytes.data(), int32_t(bytes.size()));
    stream->Seek(0);
    return stream;
}

const StreamKind kKinds[] = {{"memory", MakeMemory}, {"posix file", MakeFile}};

std::string Contents(CBaseStream& stream) {
    return ReadAll(stream);
}

TEST(BaseStream, InsertAndRemoveSpaceAcrossMoveBufferBlocks) {
    constexpr uint64_t kBlock = CBaseStream::kMoveBufferSize;
    struct Case {
        uint64_t size, position, length;
    };
    // The cases sit around kMoveBufferSize: an empty stream, insertion at the very end, a size of
    // exactly one block and one past it, and a gap of more than two blocks opened inside a stream
    // three blocks long.
    const Case cases[] = {
        {0, 0, 5},
        {10, 0, 1},
        {10, 10, 3},
        {kBlock - 1, 1, kBlock + 3},
        {kBlock, 0, 1},
        {kBlock + 1, 0, 7},
        {3 * kBlock + 17, kBlock / 2, 2 * kBlock + 5},
        {3 * kBlock + 17, 3 * kBlock + 16, 1},
    };
    for (const StreamKind& kind : kKinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + " size " + std::to_string(c.size) + " at " +
                         std::to_string(c.position) + " length " + std::to_string(c.length));
            const std::string original = Pattern(c.size);
            auto stream = kind.make(original);

            stream->Seek(c.position);
            stream->InsertSpace(c.length);
            // InsertSpace and RemoveSpace leave the position where they started.
            EXPECT_EQ(stream->GetPosition(), c.position);
            ASSERT_EQ(stream->GetSize(), c.size + c.length);
            const std::string grown = Contents(*stream);
            EXPECT_EQ(grown.substr(0, c.position), original.substr(0, c.position));
            // Only the bytes around the gap are compared; the gap itself holds whatever the move
            // left.
            EXPECT_TRUE(grown.substr(c.position + c.length) == original.substr(c.position));

            stream->Seek(c.position);
            stream->RemoveSpace(c.length);
            EXPECT_EQ(stream->GetPosition(), c.position);
            // Removing the same length at the same place must give back the original bytes
            // exactly.
            EXPECT_TRUE(Contents(*stream) == original);
        }
    }
}

TEST(BaseStream, ZeroLengthSpaceChangesNothing) {
    for (const StreamKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        auto stream = kind.make("abc");
        stream->Seek(1);
        stream->InsertSpace(0);
        stream->RemoveSpace(0);
        EXPECT_EQ(Contents(*stream), "abc");
    }
}

TEST(BaseStream, FailuresRaiseTheStreamError) {
    for (const StreamKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        auto stream = kind.make("abcdef");
        char buffer[8];
        stream->Seek(4);
        // From 4, reading 3 of 6 bytes would end at 7.
        EXPECT_THROW(stream->Read(buffer, 3), StreamError);  // past the end
        stream->Seek(100);
        EXPECT_THROW(stream->Read(buffer, 1), StreamError);
        stream->Seek(0);
        EXPECT_THROW(stream->Read(buffer, -1), StreamError);
        EXPECT_THROW(stream->Write(buffer, -1), StreamError);
        stream->Seek(4);
        EXPECT_THROW(stream->RemoveSpace(3), StreamError);  // past the end
        stream->Seek(2);
        // 6 + (2^64 - 3) wraps round to 3, so the call is expected to fail instead of shrinking
        // the stream.
        EXPECT_THROW(stream->InsertSpace(~uint64_t(0) - 2), StreamError);
        // None of the failed calls may change the bytes.
        EXPECT_EQ(Contents(*stream), "abcdef");
    }
}

TEST(BaseStream, WritePastEndExtends) {
    for (const StreamKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        auto stream = kind.make("ab");
        stream->Seek(4);
        stream->Write("xy", 2);
        EXPECT_EQ(stream->GetPosition(), 6u);
        // Bytes 2 and 3, skipped by the seek, read back as zeros.
        EXPECT_EQ(Contents(*stream), std::string("ab\0\0xy", 6));
        stream->Truncate(3);
        EXPECT_EQ(Contents(*stream), "ab" + std::string(1, '\0'));
    }
}

TEST(BaseStream, LittleEndianIntegers) {
    auto stream = MakeMemory("");
    chf::WriteUInt32(*stream, 0x11223344u);
    chf::WriteUInt64(*stream, 0x0102030405060708ull);
    // Lowest byte first, for both widths.
    EXPECT_EQ(Contents(*stream), "\x44\x33\x22\x11\x08\x07\x06\x05\x04\x03\x02\x01");
    stream->Seek(0);
    EXPECT_EQ(chf::ReadUInt32(*stream), 0x11223344u);
    EXPECT_EQ(chf::ReadUInt64(*stream), 0x0102030405060708ull);
    // All 12 bytes have been read, so a further 4-byte read fails.
    EXPECT_THROW(chf::ReadUInt32(*stream), StreamError);
}

TEST(PosixFileStream, OpenFailures) {
    const std::string missing = ::testing::TempDir() + "chf_no_such_dir/file";
    EXPECT_THROW(chf::PosixFileStream::Open(missing, chf::FileAccess::Read), StreamError);
    EXPECT_THROW(chf::PosixFileStream::Open(missing, chf::FileAccess::Create), StreamError);

    // Read access gives a stream that cannot write.
    const std::string path = ::testing::TempDir() + "chf_read_only.bin";
    // MakeFile always writes chf_stream_test.bin; renaming gives this test its own file.
    MakeFile("abc");
    std::rename((::testing::TempDir() + "chf_stream_test.bin").c_str(), path.c_str());
    RefPtr<chf::IStream> stream(chf::PosixFileStream::Open(path, chf::FileAccess::Read));
    EXPECT_THROW(stream->Write("x", 1), StreamError);
    // The stream is released before the file is removed.
    stream.reset();
    std::remove(path.c_str());
}

}  // namespace
