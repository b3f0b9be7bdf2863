// Reading hand-made chunk files: the walk, nested walks, chunk streams and
// the ways a damaged file ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "chf/chunk_file.h"
#include "chunk_fixture.h"

using namespace chftest;
using chf::CChunkIterator;
using chf::CChunkStream;
using chf::StreamError;
using chf::MakeTag;
using chf::RefPtr;

namespace {

// One chunk as a walk saw it: tag text, header offset from the area's data start, and data length.
// EXPECT_EQ compares whole lists of these.
struct Seen {
    std::string tag;
    uint64_t headerPosition;
    uint64_t length;
    bool operator==(const Seen& o) const {
        return tag == o.tag && headerPosition == o.headerPosition && length == o.length;
    }
};

// Lets gtest print a Seen as tag@offset+length when an expectation fails.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << s.tag << "@" << s.headerPosition << "+" << s.length;
}

// Resets first, so two Walks over the same iterator give the same list.
std::vector<Seen> Walk(CChunkIterator& it) {
    std::vector<Seen> seen;
    it.Reset();
    while (it.Next())
        seen.push_back({TagText(it.CurrentTag()), it.CurrentHeaderPosition(), it.CurrentLength()});
    return seen;
}

// Sixteen bytes are just the signature and a zero area length. The area starts at 16 and holds no
// chunk, so there is no current chunk to open.
TEST(ChunkFileRead, EmptyFileOfSixteenBytes) {
    auto file = ChunkFileOver(File(""));
    EXPECT_STREQ(file->Signature(), "URESFILE");
    EXPECT_TRUE(file->HasSignature("URESFILE"));
    EXPECT_FALSE(file->HasSignature("URESFILX"));
    EXPECT_EQ(file->GetSize(), 0u);
    EXPECT_EQ(file->DataStart(), 16u);
    file->Reset();
    EXPECT_FALSE(file->Next());
    EXPECT_FALSE(file->HasCurrent());
    EXPECT_THROW(file->OpenChunkStream(), StreamError);
}

// The embedded zero shows that all 8 bytes are compared, not a zero-terminated string.
TEST(ChunkFileRead, SignatureIsComparedAsEightBytes) {
    std::string signature("AB\0CDEFG", 8);
    auto file = ChunkFileOver(File("", signature.c_str()));
    EXPECT_TRUE(file->HasSignature(signature.c_str()));
    EXPECT_FALSE(file->HasSignature("AB\0CDEFX"));
}

TEST(ChunkFileRead, FileShorterThanHeaderFails) {
    const std::string full = File("");
    // Length 0 is an empty stream, 1 and 8 cut the header inside or right after the signature, and
    // 15 is one byte short of the length field.
    for (size_t length : {0, 1, 8, 15}) {
        SCOPED_TRACE(length);
        auto memory = MemoryStreamWith(full.substr(0, length));
        EXPECT_THROW(chf::CreateChunkFile(memory.get()), StreamError);
    }
}

TEST(ChunkFileRead, WalksChunksIncludingEmptyOnes) {
    auto file = ChunkFileOver(
        File(Chunk("lang", "abc") + Chunk("zero", "") + Chunk("data", "0123456789")));
    // lang takes a 12-byte header plus 3 bytes and ends at 15. zero has no data, so data's header
    // starts at 15 + 12 = 27.
    const std::vector<Seen> expected = {
        {"lang", 0, 3}, {"zero", 15, 0}, {"data", 27, 10}};
    EXPECT_EQ(Walk(*file), expected);
    // Walking again after Reset gives the same.
    EXPECT_EQ(Walk(*file), expected);

    file->Reset();
    ASSERT_TRUE(file->Next());
    ASSERT_TRUE(file->Next());
    EXPECT_EQ(file->CurrentTag(), MakeTag("zero"));
    RefPtr<CChunkStream> empty(file->OpenChunkStream());
    EXPECT_EQ(empty->GetSize(), 0u);
    // The empty chunk's data starts where the next header does: 16 + 15 + 12 = 43.
    EXPECT_EQ(empty->DataStart(), 16u + 27);
}

TEST(ChunkFileRead, TrailingRemainderShorterThanHeaderEndsTheWalk) {
    // Each remainder of 1 to 11 bytes is too short for a header and ends the walk without an
    // error.
    for (size_t extra = 1; extra < 12; ++extra) {
        SCOPED_TRACE(extra);
        auto file = ChunkFileOver(File(Chunk("aaaa", "x") + std::string(extra, '\x7f')));
        EXPECT_EQ(Walk(*file), (std::vector<Seen>{{"aaaa", 0, 1}}));
    }
    // Twelve bytes are a whole header again.
    auto file = ChunkFileOver(File(Chunk("aaaa", "x") + ChunkHeader("bbbb", 0)));
    EXPECT_EQ(Walk(*file).size(), 2u);
}

TEST(ChunkFileRead, AreaLengthNotFileLengthBoundsTheWalk) {
    // Bytes after the area are not chunks of it.
    auto file = ChunkFileOver(FileWithLength(13, Chunk("aaaa", "x") + Chunk("bbbb", "y")));
    EXPECT_EQ(Walk(*file), (std::vector<Seen>{{"aaaa", 0, 1}}));
}

TEST(ChunkFileRead, ReadAcrossChunkEndReturnsFollowingBytes) {
    auto file = ChunkFileOver(File(Chunk("aaaa", "ABCD") + Chunk("bbbb", "efgh")));
    file->Reset();
    ASSERT_TRUE(file->Next());
    RefPtr<CChunkStream> chunk(file->OpenChunkStream());
    char buffer[10];
    chunk->Read(buffer, 10);
    // Ten bytes read across the 4-byte chunk: its data, then the first six bytes of bbbb's header.
    // The position still stops at 4, the chunk's end.
    EXPECT_EQ(std::string(buffer, 10), "ABCD" + ChunkHeader("bbbb", 4).substr(0, 6));
    EXPECT_EQ(chunk->GetPosition(), 4u);
    EXPECT_EQ(chunk->Remaining(), 0u);

    chunk->Seek(1);
    chunk->Read(buffer, 2);
    EXPECT_EQ(std::string(buffer, 2), "BC");
    EXPECT_EQ(chunk->GetPosition(), 3u);
    EXPECT_EQ(chunk->Remaining(), 1u);
    // A negative count is refused.
    EXPECT_THROW(chunk->Read(buffer, -1), StreamError);
}

TEST(ChunkFileRead, NestedWalkUsesOffsetsInsideTheContainer) {
    const std::string inner = Chunk("head", "h") + Chunk("data", "payload") + "rest";
    auto file = ChunkFileOver(File(Chunk("RSID", "id") + Chunk("STMP", inner)));
    file->Reset();
    ASSERT_TRUE(file->Next());
    ASSERT_TRUE(file->Next());
    ASSERT_EQ(file->CurrentTag(), MakeTag("STMP"));

    RefPtr<CChunkIterator> table(file->OpenChunkIterator());
    // The file header (16), the RSID chunk (12 + 2) and STMP's own header (12).
    EXPECT_EQ(table->DataStart(), 16u + 14 + 12);
    EXPECT_EQ(table->GetSize(), inner.size());
    // Offsets count from STMP's data start. The trailing four bytes "rest" are shorter than a
    // header, so they are not a chunk.
    EXPECT_EQ(Walk(*table), (std::vector<Seen>{{"head", 0, 1}, {"data", 13, 7}}));

    table->Reset();
    ASSERT_TRUE(table->Next());
    ASSERT_TRUE(table->Next());
    RefPtr<CChunkStream> data(table->OpenChunkStream());
    EXPECT_EQ(ReadAll(*data), "payload");

    // The parent walks on undisturbed by the open children.
    EXPECT_FALSE(file->Next());
}

TEST(ChunkFileRead, ChildrenKeepParentsAndStreamAlive) {
    RefPtr<chf::MemoryStream> memory;
    RefPtr<CChunkStream> data;
    {
        auto file = ChunkFileOver(File(Chunk("STMP", Chunk("data", "kept"))), &memory);
        file->Reset();
        ASSERT_TRUE(file->Next());
        RefPtr<CChunkIterator> table(file->OpenChunkIterator());
        table->Reset();
        ASSERT_TRUE(table->Next());
        // Only data survives the block. The file and table RefPtrs drop, but data's reference on
        // its holder keeps the table alive, and the table's keeps the file.
        data.reset(table->OpenChunkStream());
    }
    // The file, the iterator and our own reference hold the memory stream.
    EXPECT_EQ(memory->AddRef(), 5u);
    // The five counted above are this test's RefPtr, the file, the table, the data stream and the
    // probing AddRef itself.
    memory->Release();
    EXPECT_EQ(ReadAll(*data), "kept");
    data.reset();
    // Releasing data lets the table and file go too, leaving this test's RefPtr and the probing
    // AddRef.
    EXPECT_EQ(memory->AddRef(), 2u);
    memory->Release();
}

// Damaged files: each ends in the stream error or a clean end of the walk,
// never a crash, a hang or a huge allocation.
TEST(ChunkFileRead, DamagedFiles) {
    // Lengths near the 64-bit maximum check that offset sums in the walk do not wrap back into
    // earlier bytes.
    const uint64_t huge = std::numeric_limits<uint64_t>::max();
    struct Case {
        const char* name;
        std::string bytes;
        size_t chunksBeforeEnd;  // chunks the walk finds
        bool walkFails;          // the walk ends in the stream error
    };
    // In "length that wraps to this header", 0 + 12 + (max - 11) wraps to 0, the same header
    // again. The walk must end after one chunk rather than loop.
    const std::vector<Case> cases = {
        {"area longer than file, header cut", FileWithLength(40, Chunk("aaaa", "x") + "bbbb"), 1,
         true},
        {"area of maximal length", FileWithLength(huge, Chunk("aaaa", "x")), 1, true},
        {"chunk longer than area", File(ChunkHeader("aaaa", 1000) + "xy"), 1, false},
        {"chunk of maximal length", File(ChunkHeader("aaaa", huge) + Chunk("bbbb", "")), 1,
         false},
        {"length that wraps to this header",
         File(ChunkHeader("aaaa", huge - 11) + Chunk("bbbb", "")), 1, false},
        {"maximal area and chunk", FileWithLength(huge, ChunkHeader("aaaa", huge - 20)), 1,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = ChunkFileOver(c.bytes);
        file->Reset();
        size_t found = 0;
        bool failed = false;
        try {
            while (file->Next()) {
                // Asserting inside the loop stops a walk that would otherwise never end.
                ASSERT_LT(found, 10u) << "walk does not end";
                ++found;
            }
        } catch (const StreamError&) {
            failed = true;
        }
        EXPECT_EQ(found, c.chunksBeforeEnd);
        EXPECT_EQ(failed, c.walkFails);
    }
}

TEST(ChunkFileRead, ReadingInsideChunkLongerThanFileFailsAtFileEnd) {
    // The chunk claims 1000 bytes, but only xy follows its header in the file.
    auto file = ChunkFileOver(File(ChunkHeader("aaaa", 1000) + "xy"));
    file->Reset();
    ASSERT_TRUE(file->Next());
    RefPtr<CChunkStream> chunk(file->OpenChunkStream());
    char buffer[8];
    chunk->Read(buffer, 2);
    EXPECT_EQ(std::string(buffer, 2), "xy");
    EXPECT_THROW(chunk->Read(buffer, 1), StreamError);

    // A nested walk over a chunk whose length runs past the file.
    RefPtr<CChunkIterator> inner(file->OpenChunkIterator());
    inner->Reset();
    // The nested area claims 1000 bytes, so Next tries to read a 12-byte header. Only two bytes
    // exist, and the read fails.
    EXPECT_THROW(inner->Next(), StreamError);
}

TEST(ChunkFileRead, OpensFileByPath) {
    const std::string path = ::testing::TempDir() + "chf_read_test.velLang";
    {
        std::ofstream out(path, std::ios::binary);
        out << File(Chunk("lang", "en-us"));
    }
    // Widens each byte of the path to a wide character.
    std::wstring widePath(path.begin(), path.end());
    RefPtr<chf::CChunkFile> file(chf::OpenChunkFile(widePath));
    EXPECT_EQ(Walk(*file), (std::vector<Seen>{{"lang", 0, 5}}));
    file.reset();
    std::remove(path.c_str());

    // Once the file is removed, opening the same path raises StreamError.
    EXPECT_THROW(chf::OpenChunkFile(widePath), StreamError);
}

}  // namespace
