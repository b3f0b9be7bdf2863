/*
 * Builds chunk-file bytes by hand so each test shows the exact bytes it works on. Lengths are
 * encoded with Le64, chunks are a 4-byte tag, a length and data, and a file is the 8-byte
 * signature, an area length and the area. The resulting string is wrapped in a MemoryStream and
 * opened as a chunk file. Streams and tags can be turned back into strings for comparison.
 */
#include "chunk_fixture.h"

#include <cstring>

namespace chftest {

std::string Le64(uint64_t value) {
    std::string out;
    // Least significant byte first, so Le64(3) is 03 followed by seven zero bytes.
    for (int i = 0; i < 8; ++i) out += char(uint8_t(value >> (8 * i)));
    return out;
}

std::string ChunkHeader(const char* tag, uint64_t length) {
    // Exactly four tag bytes are taken; there is no terminator.
    return std::string(tag, 4) + Le64(length);
}

std::string Chunk(const char* tag, const std::string& data) {
    return ChunkHeader(tag, data.size()) + data;
}

std::string FileWithLength(uint64_t length, const std::string& area, const char* signature) {
    // The length is written as given, so a test can declare an area longer or shorter than the
    // bytes that follow.
    return std::string(signature, 8) + Le64(length) + area;
}

std::string File(const std::string& area, const char* signature) {
    return FileWithLength(area.size(), area, signature);
}

chf::RefPtr<chf::MemoryStream> MemoryStreamWith(const std::string& bytes) {
    return chf::RefPtr<chf::MemoryStream>(new chf::MemoryStream(bytes.data(), bytes.size()));
}

std::string BytesOf(const chf::MemoryStream& stream) {
    const auto& bytes = stream.Bytes();
    return std::string(bytes.begin(), bytes.end());
}

chf::RefPtr<chf::CChunkFile> ChunkFileOver(const std::string& bytes,
                                           chf::RefPtr<chf::MemoryStream>* stream) {
    auto memory = MemoryStreamWith(bytes);
    chf::RefPtr<chf::CChunkFile> file(chf::CreateChunkFile(memory.get()));
    // The caller's copy adds a reference; without it the file holds the only one.
    if (stream) *stream = memory;
    return file;
}

std::string ReadAll(chf::IStream& stream) {
    stream.Seek(0);
    std::string out(size_t(stream.GetSize()), '\0');
    // &out[0] is only taken when the string is not empty. The read always starts at offset 0,
    // whatever the stream's position was.
    if (!out.empty()) stream.Read(&out[0], int32_t(out.size()));
    return out;
}

std::string TagText(uint32_t tag) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += char(uint8_t(tag >> (8 * i)));
    return out;
}

}  // namespace chftest
