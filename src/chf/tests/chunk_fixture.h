// Hand-made chunk files for the tests: byte strings built from tags, data
// and lengths, so that each test shows the bytes it works on.
#pragma once

#include <cstdint>
#include <string>

#include "chf/chunk_file.h"
#include "chf/stream.h"

namespace chftest {

std::string Le64(uint64_t value);

// Tag, 64-bit length of data, data.
std::string Chunk(const char* tag, const std::string& data);
// Tag and a length field that need not match the data that follows.
std::string ChunkHeader(const char* tag, uint64_t length);
// Signature, length of area, area.
std::string File(const std::string& area, const char* signature = "URESFILE");
std::string FileWithLength(uint64_t length, const std::string& area,
                           const char* signature = "URESFILE");

chf::RefPtr<chf::MemoryStream> MemoryStreamWith(const std::string& bytes);
std::string BytesOf(const chf::MemoryStream& stream);

// Chunk file over a memory stream holding bytes; the file holds the only
// reference on the stream once the caller drops *stream.
chf::RefPtr<chf::CChunkFile> ChunkFileOver(const std::string& bytes,
                                           chf::RefPtr<chf::MemoryStream>* stream = nullptr);

std::string ReadAll(chf::IStream& stream);
std::string TagText(uint32_t tag);

}  // namespace chftest
