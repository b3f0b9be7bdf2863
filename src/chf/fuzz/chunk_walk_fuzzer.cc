// Walks a chunk file held in memory: every chunk at every nesting level is
// opened and read, as a pack reader would.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "chf/chunk_file.h"

namespace {

constexpr size_t kMaxInput = 64 * 1024;
constexpr int kMaxDepth = 6;
constexpr uint64_t kMaxRead = 4096;

void WalkArea(chf::CChunkIterator& it, int depth) {
    it.Reset();
    while (it.Next()) {
        {
            chf::RefPtr<chf::CChunkStream> chunk(it.OpenChunkStream());
            uint8_t buffer[kMaxRead];
            const uint64_t length = chunk->GetSize() < kMaxRead ? chunk->GetSize() : kMaxRead;
            chunk->Read(buffer, int32_t(length));
        }
        if (depth < kMaxDepth) {
            chf::RefPtr<chf::CChunkIterator> inner(it.OpenChunkIterator());
            try {
                WalkArea(*inner, depth + 1);
            } catch (const std::exception&) {
                // Not every chunk holds chunks; the parent walk goes on.
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    chf::RefPtr<chf::MemoryStream> memory(new chf::MemoryStream(data, size));
    try {
        chf::RefPtr<chf::CChunkFile> file(chf::CreateChunkFile(memory.get()));
        WalkArea(*file, 0);
    } catch (const std::exception&) {
    }
    return 0;
}
