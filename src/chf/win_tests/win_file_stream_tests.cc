// The Win32 file stream under Wine: the same contract as the other streams,
// plus opening chunk files by path.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>

#include "chf/chunk_file.h"
#include "chf/win_file_stream.h"

using chf::StreamError;
using chf::CWinFileStream;
using chf::RefPtr;

namespace {

std::wstring TempPath(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    DWORD length = ::GetTempPathW(MAX_PATH, folder);
    // GetTempPathW's result ends with a backslash, so the name is appended directly.
    return std::wstring(folder, length) + name;
}

std::string Le64(uint64_t value) {
    std::string out;
    for (int i = 0; i < 8; ++i) out += char(uint8_t(value >> (8 * i)));
    return out;
}

std::string Contents(chf::IStream& stream) {
    stream.Seek(0);
    std::string out(size_t(stream.GetSize()), '\0');
    // Read is skipped for an empty stream.
    if (!out.empty()) stream.Read(&out[0], int32_t(out.size()));
    return out;
}

int ErrorCode(const std::function<void()>& action) {
    try {
        action();
    } catch (const StreamError& e) {
        return e.code();
    }
    // No StreamError was raised; -100 matches none of the operation codes, which run from 0 to 6.
    return -100;
}

class WinFileStream : public ::testing::Test {
protected:
    // Runs after each test; a failure when the file is already gone is ignored.
    void TearDown() override { ::DeleteFileW(path_.c_str()); }
    std::wstring path_ = TempPath(L"chf_win_stream_test.bin");
};

TEST_F(WinFileStream, ReadsWritesAndMovesSpace) {
    RefPtr<chf::IStream> stream(chf::OpenFileStream(path_, chf::FileAccess::Create));
    std::string pattern(200000, '\0');
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = char(i * 131 + i / 65536);
    stream->Write(pattern.data(), int32_t(pattern.size()));
    EXPECT_EQ(stream->GetPosition(), pattern.size());
    EXPECT_EQ(stream->GetSize(), pattern.size());

    // A gap wider than the move buffer, near the front.
    stream->Seek(10);
    stream->InsertSpace(70000);
    EXPECT_EQ(stream->GetPosition(), 10u);
    ASSERT_EQ(stream->GetSize(), pattern.size() + 70000);
    std::string grown = Contents(*stream);
    EXPECT_TRUE(grown.substr(0, 10) == pattern.substr(0, 10));
    // The original bytes from 10 on now start at 10 + 70000 = 70010.
    EXPECT_TRUE(grown.substr(70010) == pattern.substr(10));

    stream->Seek(10);
    stream->RemoveSpace(70000);
    EXPECT_TRUE(Contents(*stream) == pattern);

    char buffer[4];
    stream->Seek(pattern.size() - 2);
    // Only 2 bytes are left before the end, so asking for 4 is a short read.
    EXPECT_EQ(ErrorCode([&] { stream->Read(buffer, 4); }), CWinFileStream::kRead);
    EXPECT_EQ(ErrorCode([&] { stream->Read(buffer, -1); }), CWinFileStream::kRead);
}

TEST_F(WinFileStream, ReadAccessCannotWrite) {
    {
        RefPtr<chf::IStream> stream(chf::OpenFileStream(path_, chf::FileAccess::Create));
        stream->Write("abc", 3);
    }
    RefPtr<chf::IStream> stream(chf::OpenFileStream(path_, chf::FileAccess::Read));
    // The write fails with the kWrite code, and the read after it shows the file untouched.
    EXPECT_EQ(ErrorCode([&] { stream->Write("x", 1); }), CWinFileStream::kWrite);
    EXPECT_EQ(Contents(*stream), "abc");
    // Read access shares reading only.
    EXPECT_THROW(chf::OpenFileStream(path_, chf::FileAccess::ReadWrite), StreamError);
    // A second read handle opens because both it and the first share reading.
    RefPtr<chf::IStream> second(chf::OpenFileStream(path_, chf::FileAccess::Read));
    EXPECT_EQ(Contents(*second), "abc");
}

TEST_F(WinFileStream, OpensChunkFileByPath) {
    EXPECT_THROW(chf::OpenChunkFile(path_), StreamError);  // not there yet
    {
        RefPtr<chf::IStream> stream(chf::OpenFileStream(path_, chf::FileAccess::Create));
        // 19 covers lang's 12-byte header and its 7-byte body; the trailing xyz lies outside that
        // length, which is why Next finds only one chunk.
        const std::string bytes = std::string("URESFILE") + Le64(19) + "lang" + Le64(7) +
                                  "en-us\0\0" + "xyz";
        stream->Write(bytes.data(), int32_t(bytes.size()));
    }
    RefPtr<chf::CChunkFile> file(chf::OpenChunkFile(path_));
    EXPECT_TRUE(file->HasSignature("URESFILE"));
    file->Reset();
    ASSERT_TRUE(file->Next());
    EXPECT_EQ(file->CurrentTag(), chf::MakeTag("lang"));
    RefPtr<chf::CChunkStream> lang(file->OpenChunkStream());
    char text[7];
    lang->Read(text, 7);
    EXPECT_EQ(std::string(text, 5), "en-us");
    EXPECT_FALSE(file->Next());

    // Cut to less than a header: creating the chunk file fails.
    lang.reset();
    // Both references are dropped so the read handle is closed before the file is opened for
    // writing, which a read-sharing handle would block.
    file.reset();
    {
        RefPtr<CWinFileStream> stream(static_cast<CWinFileStream*>(
            chf::OpenFileStream(path_, chf::FileAccess::ReadWrite)));
        stream->Truncate(12);
        EXPECT_EQ(stream->GetSize(), 12u);
    }
    EXPECT_THROW(chf::OpenChunkFile(path_), StreamError);
}

TEST_F(WinFileStream, GrowsChunkInFileAndWritesHeaderBack) {
    {
        RefPtr<chf::IStream> stream(chf::OpenFileStream(path_, chf::FileAccess::Create));
        RefPtr<chf::CChunkFile> file(chf::NewChunkFile(stream.get(), "URESFILE"));
        file->AppendChunk(chf::MakeTag("data"));
        RefPtr<chf::CChunkStream> data(file->OpenChunkStream());
        data->Write("hello", 5);
        data->Flush();
    }
    RefPtr<chf::IStream> stream(chf::OpenFileStream(path_, chf::FileAccess::Read));
    EXPECT_EQ(Contents(*stream),
              std::string("URESFILE") + Le64(17) + "data" + Le64(5) + "hello");
}

}  // namespace
