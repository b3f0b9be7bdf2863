// The writer that writes an installer beside its download: the file gets
// every byte in order, however the bytes were cut up, a body that starts
// again empties it, and a failed write is offered again or gives the
// download up.
#include "update/queued_file_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame/win_handle.h"
#include "update/win_tests/signing_fixture.h"

namespace {

constexpr size_t kChunk = 4096;

std::wstring TempFile(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    ::GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + name;
}

std::vector<uint8_t> ReadAll(const std::wstring& path) {
    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    std::vector<uint8_t> bytes;
    uint8_t buffer[8192];
    DWORD got = 0;
    while (file && ::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    return bytes;
}

TEST(QueuedFileWriter, EveryPieceReachesTheFileInOrder) {
    const std::vector<uint8_t> installer = SampleInstaller(1000003);
    // Full buffers, short ones, empty ones: as reads from a socket come.
    const size_t pattern[] = {kChunk, 1, 0, 17, kChunk, kChunk - 1, 0, 333};
    const std::wstring path = TempFile(L"vel_queued_file_writer_order.bin");
    {
        unique_hfile file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file);
        QueuedFileWriter writer(file.get(), kChunk, [](DWORD) { return false; });
        size_t at = 0;
        for (size_t i = 0; at < installer.size(); ++i) {
            uint8_t* buffer = writer.Acquire();
            ASSERT_NE(buffer, nullptr);
            const size_t n = std::min(pattern[i % std::size(pattern)], installer.size() - at);
            std::copy_n(installer.data() + at, n, buffer);
            writer.Submit(buffer, n);
            at += n;
        }
        ASSERT_TRUE(writer.Finish());
    }
    EXPECT_EQ(ReadAll(path), installer);
    ::DeleteFileW(path.c_str());
}

// A body that starts again: everything queued before is written first, then
// the file is emptied and the new body written from its start, however
// many pieces were still waiting (every buffer queued, one held by the
// caller, as when a download learns of the restart).
TEST(QueuedFileWriter, RewindStartsTheFileAgainAfterWhatWasQueued) {
    const std::wstring path = TempFile(L"vel_queued_file_writer_rewind.bin");
    const std::vector<uint8_t> first = SampleInstaller(3 * kChunk), second = SampleInstaller(kChunk + 5);
    {
        unique_hfile file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file);
        QueuedFileWriter writer(file.get(), kChunk, [](DWORD) { return false; });
        for (size_t at = 0; at < first.size(); at += kChunk) {
            uint8_t* buffer = writer.Acquire();
            ASSERT_NE(buffer, nullptr);
            std::copy_n(first.data() + at, kChunk, buffer);
            writer.Submit(buffer, kChunk);
        }
        uint8_t* held = writer.Acquire();
        ASSERT_NE(held, nullptr);
        ASSERT_TRUE(writer.Rewind());
        std::copy_n(second.data(), kChunk, held);
        writer.Submit(held, kChunk);
        uint8_t* last = writer.Acquire();
        std::copy_n(second.data() + kChunk, 5, last);
        writer.Submit(last, 5);
        ASSERT_TRUE(writer.Finish());
    }
    EXPECT_EQ(ReadAll(path), second);
    ::DeleteFileW(path.c_str());
}

// A file that cannot be written: the handler is asked each time, a retry
// writes again, and a refusal ends the writer, which then hands out no
// more buffers.
TEST(QueuedFileWriter, FailedWriteIsRetriedThenGivenUp) {
    const std::wstring path = TempFile(L"vel_queued_file_writer_fail.bin");
    {
        unique_hfile create(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(create);
    }
    unique_hfile readOnly(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(readOnly);
    int asked = 0;
    DWORD reported = 0;
    QueuedFileWriter writer(readOnly.get(), kChunk, [&](DWORD error) {
        reported = error;
        return ++asked < 3;  // two retries, then give up
    });
    uint8_t* buffer = writer.Acquire();
    ASSERT_NE(buffer, nullptr);
    writer.Submit(buffer, 10);
    // Every buffer comes back once the write is given up, so a download
    // never waits for one for ever.
    for (int i = 0; i < 10 && writer.Acquire() != nullptr;) ++i;
    EXPECT_EQ(writer.Acquire(), nullptr);
    EXPECT_FALSE(writer.Finish());
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(reported, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    readOnly.reset();
    ::DeleteFileW(path.c_str());
}

}  // namespace
