// The records of a language pack ("resource file") inside the chunk-file
// container, read from and written to plain bytes.
//
// Every integer is unsigned 32-bit little-endian. A text is a count of
// UTF-16LE code units including the terminating zero, then the units; a count
// of 0 is an absent text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "frame/byte_reader.h"
#include "chf/chunk_file.h"
#include "lang/pack_text.h"

namespace langpack {

constexpr char kSignature[] = "URESFILE";  // 8 bytes in the file, no terminator
constexpr wchar_t kApplicationId[] = L"vel_rira";

// Chunk tags of a pack, in the container's own tag form.
constexpr uint32_t kTagRsid = chf::MakeTag("RSID");
constexpr uint32_t kTagLang = chf::MakeTag("lang");
constexpr uint32_t kTagApid = chf::MakeTag("apid");
constexpr uint32_t kTagCmnt = chf::MakeTag("cmnt");
constexpr uint32_t kTagStmp = chf::MakeTag("STMP");
constexpr uint32_t kTagData = chf::MakeTag("data");

// The smallest record: id word and four text counts.
constexpr size_t kMinRecordSize = 4 + 4 * 4;
// Largest chunk read into memory. A pack with every text of the library is a
// few tens of kilobytes; a larger chunk is refused rather than allocated.
constexpr uint64_t kMaxChunkBytes = 64u << 20;

// A pack that cannot be read: truncated, lengths beyond the data, a bad
// signature. Loading treats it like the container's stream error.
class PackFormatError : public std::exception {
public:
    explicit PackFormatError(const char* what) : what_(what) {}
    const char* what() const noexcept override { return what_; }

private:
    const char* what_;
};

struct PackRecord {
    uint32_t id = 0;
    std::wstring key;
    PackText text;
    PackText sourceText;
    PackText note;
};

// Everything a pack holds, in file order.
struct PackContents {
    PackText languageCode;
    PackText languageName;         // the two further "lang" texts: stored, not
    PackText languageEnglishName;  // used by the library
    PackText applicationId;
    PackText applicationText;
    PackText comment;
    std::vector<PackRecord> records;
};

// Reads the numbers and texts of pack records from a byte range; a read
// past the end throws PackFormatError.
class PackReader {
public:
    PackReader(const uint8_t* data, size_t size) : in_(data, size) {}
    explicit PackReader(const std::vector<uint8_t>& bytes) : PackReader(bytes.data(), bytes.size()) {}
    explicit PackReader(std::vector<uint8_t>&&) = delete;  // would read freed bytes

    uint32_t ReadU32();
    uint64_t ReadU64();
    PackText ReadText();
    size_t Remaining() const { return in_.Remaining(); }

private:
    ByteReader in_;
};

void AppendU32(std::vector<uint8_t>& out, uint32_t v);
void AppendU64(std::vector<uint8_t>& out, uint64_t v);
void AppendText(std::vector<uint8_t>& out, const PackText& text);

// Chunk contents.
std::vector<PackRecord> ParseDataChunk(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> BuildDataChunk(const std::vector<PackRecord>& records);

// A whole pack file with "lang", "apid", "cmnt" and "STMP"/"data" chunks.
std::vector<uint8_t> BuildPackFile(const PackContents& contents);

// The walk over a chunk area that pack reading needs; implemented over the
// chunk-file classes and over a byte buffer.
class IPackChunkWalker {
public:
    virtual ~IPackChunkWalker() = default;
    virtual void Reset() = 0;
    virtual bool Next() = 0;
    virtual uint32_t Tag() const = 0;
    // The current chunk's data; throws when it reaches beyond its area.
    virtual std::vector<uint8_t> ReadChunk() = 0;
    // The current chunk's data as a chunk area of its own.
    virtual std::unique_ptr<IPackChunkWalker> OpenContainer() = 0;
};

// Walker over the chunk area of a pack file held in memory (the 16-byte file
// header included). Throws PackFormatError for a wrong signature or fewer
// than 16 bytes; an area longer than the bytes fails only where a read
// reaches past them, as it would in a file.
std::unique_ptr<IPackChunkWalker> OpenPackBytes(const uint8_t* data, size_t size);

// Reads the header chunks and the text table with the pack's order rules:
// "lang" only when it comes first (after any "RSID" chunks); the first "apid"
// and "cmnt"; the first "data" chunk of the last "STMP". Fills what it read
// into contents before throwing, as the loader keeps those texts.
void ReadPackContents(IPackChunkWalker& walker, PackContents& contents);

}  // namespace langpack
