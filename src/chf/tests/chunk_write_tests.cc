// The write side: chunks that grow or shrink while others are open, and the
// headers written back on release. Each test ends by comparing the whole
// file with the bytes it must hold.
#include <gtest/gtest.h>

#include <string>

#include "chf/chunk_file.h"
#include "chunk_fixture.h"

using namespace chftest;
using chf::CChunkFile;
using chf::CChunkIterator;
using chf::CChunkStream;
using chf::MemoryStream;
using chf::StreamError;
using chf::MakeTag;
using chf::RefPtr;

namespace {

// Moves it to the first chunk with this tag.
bool Find(CChunkIterator& it, const char* tag) {
    // Reset starts the walk over, so a second search on the same iterator also finds chunks before
    // the current one; on a miss the iterator is left past its last chunk.
    it.Reset();
    while (it.Next())
        if (TagText(it.CurrentTag()) == tag) return true;
    return false;
}

void WriteText(chf::IStream& stream, const std::string& text) {
    stream.Write(text.data(), int32_t(text.size()));
}

// Longer than the move buffer, so moves take several blocks.
std::string Pattern(size_t length) {
    std::string out(length, '\0');
    // The i / 251 term shifts the letters every 251 bytes, so the text does not repeat every 26
    // bytes and a block moved to the wrong place shows up in the comparison.
    for (size_t i = 0; i < length; ++i) out[i] = char('a' + (i * 7 + i / 251) % 26);
    return out;
}

// Two 6-byte chunks, each 12 + 6 = 18 bytes with its header, so kInner is 36 bytes and yyyy's
// header sits at 18 inside cont.
const std::string kInner = Chunk("xxxx", "x-data") + Chunk("yyyy", "y-data");
// aaaa takes 12 + 5 = 17 bytes from position 0, cont follows with 12 + 36, then bbbb; header
// positions checked below count from the start of the file body.
const std::string kOriginal =
    File(Chunk("aaaa", "first") + Chunk("cont", kInner) + Chunk("bbbb", "last"));

TEST(ChunkFileWrite, BuildsAFileFromNothing) {
    RefPtr<MemoryStream> memory(new MemoryStream());
    {
        RefPtr<CChunkFile> file(chf::NewChunkFile(memory.get(), "URESFILE"));
        file->AppendChunk(MakeTag("lang"));
        RefPtr<CChunkStream> lang(file->OpenChunkStream());
        WriteText(*lang, "en-us");
        // Releasing lang writes its header back before the next chunk is appended after it.
        lang.reset();

        file->AppendChunk(MakeTag("STMP"));
        RefPtr<CChunkIterator> table(file->OpenChunkIterator());
        table->AppendChunk(MakeTag("data"));
        RefPtr<CChunkStream> data(table->OpenChunkStream());
        WriteText(*data, "records");
        data->Flush();
        // data stays open while zero is appended after it; zero is never written, so it ends up
        // with an empty body.
        table->AppendChunk(MakeTag("zero"));
    }
    // Checked after the block, so every stream, iterator and the file itself have been released
    // and their headers written back.
    EXPECT_EQ(BytesOf(*memory),
              File(Chunk("lang", "en-us") +
                   Chunk("STMP", Chunk("data", "records") + Chunk("zero", ""))));
}

TEST(ChunkFileWrite, GrowingNestedChunkFixesEveryEnclosingHeader) {
    // Appending this to x must push the rest of cont and all of bbbb back by 70000 bytes.
    const std::string growth = Pattern(70000);
    RefPtr<MemoryStream> memory;
    {
        auto file = ChunkFileOver(kOriginal, &memory);
        ASSERT_TRUE(Find(*file, "cont"));
        RefPtr<CChunkIterator> cont(file->OpenChunkIterator());
        ASSERT_TRUE(Find(*file, "bbbb"));
        RefPtr<CChunkStream> last(file->OpenChunkStream());
        ASSERT_TRUE(Find(*cont, "yyyy"));
        RefPtr<CChunkStream> y(cont->OpenChunkStream());
        ASSERT_TRUE(Find(*cont, "xxxx"));
        RefPtr<CChunkStream> x(cont->OpenChunkStream());
        // A second stream on the same chunk, used below to check that growth through one stream is
        // seen through the other.
        RefPtr<CChunkStream> xAgain(cont->OpenChunkStream());

        // Writing from the end grows x rather than overwriting yyyy.
        x->Seek(x->GetSize());
        WriteText(*x, growth);

        // Every open stream follows: the grown chunk seen twice, the
        // sibling after it and the chunk after the container.
        EXPECT_EQ(ReadAll(*x), "x-data" + growth);
        EXPECT_EQ(xAgain->GetSize(), 6 + growth.size());
        EXPECT_EQ(ReadAll(*y), "y-data");
        EXPECT_EQ(ReadAll(*last), "last");
        // The walks take the lengths of open chunks, whose headers are old.
        ASSERT_TRUE(Find(*cont, "yyyy"));
        // yyyy follows x's 12-byte header, its 6 old bytes and the growth: 18 + 70000.
        EXPECT_EQ(cont->CurrentHeaderPosition(), 18 + growth.size());
        ASSERT_TRUE(Find(*file, "bbbb"));
        // aaaa takes 17, then cont's 12-byte header and its grown body of 36 + 70000, so bbbb's
        // header is at 70065.
        EXPECT_EQ(file->CurrentHeaderPosition(), 17 + 12 + kInner.size() + growth.size());
    }
    const std::string grownInner = Chunk("xxxx", "x-data" + growth) + Chunk("yyyy", "y-data");
    EXPECT_EQ(BytesOf(*memory),
              File(Chunk("aaaa", "first") + Chunk("cont", grownInner) + Chunk("bbbb", "last")));
}

TEST(ChunkFileWrite, OverwriteInsideChunkDoesNotGrowIt) {
    RefPtr<MemoryStream> memory;
    {
        auto file = ChunkFileOver(kOriginal, &memory);
        ASSERT_TRUE(Find(*file, "aaaa"));
        RefPtr<CChunkStream> first(file->OpenChunkStream());
        first->Seek(1);
        // Four bytes from position 1 end at 5, the chunk's size, so they only replace bytes.
        WriteText(*first, "IRST");
        EXPECT_EQ(first->GetSize(), 5u);
    }
    EXPECT_EQ(BytesOf(*memory),
              File(Chunk("aaaa", "fIRST") + Chunk("cont", kInner) + Chunk("bbbb", "last")));
}

// Inserting or removing inside a plain chunk stream tells its holders too,
// so the enclosing headers stay right.
TEST(ChunkFileWrite, SpaceChangesInsideNestedChunk) {
    struct Case {
        const char* name;
        uint64_t position;
        bool insert;
        uint64_t length;
        std::string xData;  // what chunk x holds afterwards
    };
    // Each inserting case is 3 bytes long, so this gap covers the inserted space exactly.
    const std::string gap = std::string(3, '\0');
    const Case cases[] = {
        {"insert at start", 0, true, 3, gap + "x-data"},
        {"insert in middle", 2, true, 3, "x-" + gap + "data"},
        {"insert at end", 6, true, 3, "x-data" + gap},
        {"remove at start", 0, false, 2, "data"},
        {"remove to end", 2, false, 4, "x-"},
        {"remove all", 0, false, 6, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefPtr<MemoryStream> memory;
        {
            auto file = ChunkFileOver(kOriginal, &memory);
            ASSERT_TRUE(Find(*file, "cont"));
            RefPtr<CChunkIterator> cont(file->OpenChunkIterator());
            ASSERT_TRUE(Find(*cont, "xxxx"));
            RefPtr<CChunkStream> x(cont->OpenChunkStream());
            // Positions run from 0 to 6, x's size, and each removal ends at or before 6.
            x->Seek(c.position);
            if (c.insert) {
                x->InsertSpace(c.length);
                // The gap keeps whatever the moved bytes left in it.
                x->Seek(c.position);
                WriteText(*x, gap);
            } else {
                x->RemoveSpace(c.length);
            }
            EXPECT_EQ(ReadAll(*x), c.xData);
        }
        const std::string inner = Chunk("xxxx", c.xData) + Chunk("yyyy", "y-data");
        // x's new length has to reach its own header and cont's, or yyyy and bbbb would be read
        // from the wrong place.
        EXPECT_EQ(BytesOf(*memory),
                  File(Chunk("aaaa", "first") + Chunk("cont", inner) + Chunk("bbbb", "last")));
    }
}

TEST(ChunkFileWrite, SpaceChangesBeyondTheChunkAreRefused) {
    auto file = ChunkFileOver(kOriginal);
    ASSERT_TRUE(Find(*file, "aaaa"));
    RefPtr<CChunkStream> first(file->OpenChunkStream());
    first->Seek(3);
    // 3 + 3 = 6 passes the end of the 5-byte chunk.
    EXPECT_THROW(first->RemoveSpace(3), StreamError);
    // 6 is already past the 5-byte chunk's end, so even one byte of change is refused there.
    first->Seek(6);
    EXPECT_THROW(first->InsertSpace(1), StreamError);
    EXPECT_THROW(first->RemoveSpace(1), StreamError);
}

TEST(ChunkFileWrite, AppendingAfterAnOpenLastChunkDoesNotGrowIt) {
    RefPtr<MemoryStream> memory;
    {
        auto file = ChunkFileOver(kOriginal, &memory);
        ASSERT_TRUE(Find(*file, "cont"));
        RefPtr<CChunkIterator> cont(file->OpenChunkIterator());
        ASSERT_TRUE(Find(*cont, "yyyy"));
        RefPtr<CChunkStream> y(cont->OpenChunkStream());

        // y stays open while zzzz is appended after it; y keeps its 6 bytes and z holds only what
        // was written to it.
        cont->AppendChunk(MakeTag("zzzz"));
        RefPtr<CChunkStream> z(cont->OpenChunkStream());
        WriteText(*z, "new");
        EXPECT_EQ(ReadAll(*y), "y-data");
        EXPECT_EQ(ReadAll(*z), "new");
    }
    const std::string inner = kInner + Chunk("zzzz", "new");
    EXPECT_EQ(BytesOf(*memory),
              File(Chunk("aaaa", "first") + Chunk("cont", inner) + Chunk("bbbb", "last")));
}

TEST(ChunkFileWrite, AppendKeepsATrailingRemainderAfterTheNewChunk) {
    RefPtr<MemoryStream> memory;
    {
        // rest is too short to be a 12-byte chunk header; the expected bytes put the new chunk
        // ahead of it.
        auto file = ChunkFileOver(File(Chunk("aaaa", "a") + "rest"), &memory);
        file->AppendChunk(MakeTag("bbbb"));
        RefPtr<CChunkStream> b(file->OpenChunkStream());
        WriteText(*b, "bb");
    }
    EXPECT_EQ(BytesOf(*memory), File(Chunk("aaaa", "a") + Chunk("bbbb", "bb") + "rest"));
}

TEST(ChunkFileWrite, RemovedChunkIsNotWrittenBack) {
    RefPtr<MemoryStream> memory;
    {
        auto file = ChunkFileOver(kOriginal, &memory);
        ASSERT_TRUE(Find(*file, "cont"));
        RefPtr<CChunkIterator> cont(file->OpenChunkIterator());
        ASSERT_TRUE(Find(*cont, "yyyy"));
        RefPtr<CChunkStream> y(cont->OpenChunkStream());
        ASSERT_TRUE(Find(*cont, "xxxx"));
        RefPtr<CChunkStream> x(cont->OpenChunkStream());
        // x now holds 15 bytes while its header still says 6.
        WriteText(*x, "X-DATA and more");  // changed length, not yet written

        // Remove the current chunk x, header and all, through its container.
        cont->Seek(cont->CurrentHeaderPosition());
        // 12 header bytes plus x's current 15 take out the whole chunk as it now stands in cont.
        cont->RemoveSpace(12 + x->GetSize());
        EXPECT_TRUE(x->IsDeleted());
        EXPECT_FALSE(cont->HasCurrent());
        EXPECT_EQ(ReadAll(*y), "y-data");
        // The walk goes on with what now stands where x was.
        ASSERT_TRUE(cont->Next());
        EXPECT_EQ(cont->CurrentTag(), MakeTag("yyyy"));
        EXPECT_EQ(cont->CurrentHeaderPosition(), 0u);
        EXPECT_FALSE(cont->Next());
    }
    const std::string inner = Chunk("yyyy", "y-data");
    EXPECT_EQ(BytesOf(*memory),
              File(Chunk("aaaa", "first") + Chunk("cont", inner) + Chunk("bbbb", "last")));
}

TEST(ChunkFileWrite, RemovingTheChunkAfterAnOpenOneLeavesItsLength) {
    RefPtr<MemoryStream> memory;
    {
        auto file = ChunkFileOver(kOriginal, &memory);
        ASSERT_TRUE(Find(*file, "aaaa"));
        RefPtr<CChunkStream> first(file->OpenChunkStream());
        ASSERT_TRUE(Find(*file, "cont"));
        // Removing 12 + 36 bytes from cont's header drops cont whole, right after the open aaaa.
        file->Seek(file->CurrentHeaderPosition());
        file->RemoveSpace(12 + kInner.size());
        // first still reports 5: removing the space after a chunk leaves its length alone.
        EXPECT_EQ(first->GetSize(), 5u);
    }
    EXPECT_EQ(BytesOf(*memory), File(Chunk("aaaa", "first") + Chunk("bbbb", "last")));
}

}  // namespace
