#include "lang/pack_format.h"

#include <cstring>

namespace langpack {

uint32_t PackReader::ReadU32() {
    uint32_t value;
    if (!in_.U32(value)) throw PackFormatError("pack data ends inside a number");
    return value;
}

uint64_t PackReader::ReadU64() {
    uint64_t value;
    if (!in_.U64(value)) throw PackFormatError("pack data ends inside a number");
    return value;
}

PackText PackReader::ReadText() {
    uint32_t count = ReadU32();
    if (count == 0) return std::nullopt;
    // The count comes from the file: it must fit in what remains before it
    // sizes anything.
    const uint8_t* p;
    if (count > Remaining() / 2 || !in_.Span(size_t(count) * 2, p))
        throw PackFormatError("pack text longer than its chunk");
    std::wstring text;
    text.reserve(count - 1);
    // The last unit is the terminator whatever it holds; a text also ends at
    // an earlier zero unit, as the stored texts are zero-terminated.
    for (uint32_t i = 0; i + 1 < count; ++i) {
        wchar_t unit = static_cast<wchar_t>(uint16_t(p[2 * i] | p[2 * i + 1] << 8));
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void AppendU64(std::vector<uint8_t>& out, uint64_t v) {
    AppendU32(out, uint32_t(v));
    AppendU32(out, uint32_t(v >> 32));
}

void AppendText(std::vector<uint8_t>& out, const PackText& text) {
    if (!text) {
        AppendU32(out, 0);
        return;
    }
    AppendU32(out, uint32_t(text->size() + 1));
    for (wchar_t unit : *text) {
        uint16_t u = static_cast<uint16_t>(unit);
        out.push_back(uint8_t(u));
        out.push_back(uint8_t(u >> 8));
    }
    out.push_back(0);
    out.push_back(0);
}

std::vector<PackRecord> ParseDataChunk(const std::vector<uint8_t>& bytes) {
    PackReader in(bytes);
    uint32_t count = in.ReadU32();
    // Each record takes at least kMinRecordSize bytes, so a count the chunk
    // cannot hold is refused before anything is reserved for it.
    if (count > in.Remaining() / kMinRecordSize) throw PackFormatError("pack record count larger than its chunk");
    std::vector<PackRecord> records;
    records.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        PackRecord r;
        r.id = in.ReadU32();
        r.key = in.ReadText().value_or(std::wstring());
        r.text = in.ReadText();
        r.sourceText = in.ReadText();
        r.note = in.ReadText();
        records.push_back(std::move(r));
    }
    return records;
}

std::vector<uint8_t> BuildDataChunk(const std::vector<PackRecord>& records) {
    std::vector<uint8_t> out;
    AppendU32(out, uint32_t(records.size()));
    for (const PackRecord& r : records) {
        AppendU32(out, r.id);
        AppendText(out, r.key);
        AppendText(out, r.text);
        AppendText(out, r.sourceText);
        AppendText(out, r.note);
    }
    return out;
}

namespace {

void AppendChunk(std::vector<uint8_t>& out, uint32_t tag, const std::vector<uint8_t>& data) {
    AppendU32(out, tag);
    AppendU64(out, data.size());
    out.insert(out.end(), data.begin(), data.end());
}

}  // namespace

std::vector<uint8_t> BuildPackFile(const PackContents& c) {
    std::vector<uint8_t> area;
    std::vector<uint8_t> chunk;
    AppendText(chunk, c.languageCode);
    AppendText(chunk, c.languageName);
    AppendText(chunk, c.languageEnglishName);
    AppendChunk(area, kTagLang, chunk);

    chunk.clear();
    AppendText(chunk, c.applicationId);
    AppendText(chunk, c.applicationText);
    AppendChunk(area, kTagApid, chunk);

    chunk.clear();
    AppendText(chunk, c.comment);
    AppendChunk(area, kTagCmnt, chunk);

    chunk.clear();
    AppendChunk(chunk, kTagData, BuildDataChunk(c.records));
    AppendChunk(area, kTagStmp, chunk);

    std::vector<uint8_t> file(kSignature, kSignature + chf::kSignatureSize);
    AppendU64(file, area.size());
    file.insert(file.end(), area.begin(), area.end());
    return file;
}

namespace {

// Chunk walk over bytes, with the container's rules: a chunk area ends where
// fewer than 12 bytes remain in it, and a chunk's length is not checked
// until the chunk is read, so a chunk that claims more than is left merely
// ends the walk. Like a file, the bytes may end before the declared area:
// reading a header or data there fails.
class ByteChunkWalker : public IPackChunkWalker {
public:
    ByteChunkWalker(const uint8_t* area, uint64_t declared, size_t available)
        : area_(area), declared_(declared), available_(available) {}

    void Reset() override {
        has_ = false;
        header_ = 0;
        length_ = 0;
        tag_ = 0;
    }

    bool Next() override {
        uint64_t p = header_;
        if (has_) {
            // Saturates: a length near 2^64 must not wrap back into the area.
            const uint64_t step = chf::kChunkHeaderSize + length_;
            p = step < length_ || step > UINT64_MAX - p ? UINT64_MAX : p + step;
        }
        if (p > declared_ || declared_ - p < chf::kChunkHeaderSize) {
            Reset();
            header_ = p;
            return false;
        }
        if (p > available_ || available_ - p < chf::kChunkHeaderSize) throw PackFormatError("pack file truncated");
        PackReader in(area_ + p, chf::kChunkHeaderSize);
        tag_ = in.ReadU32();
        length_ = in.ReadU64();
        header_ = p;
        has_ = true;
        return true;
    }

    uint32_t Tag() const override { return tag_; }

    std::vector<uint8_t> ReadChunk() override {
        const uint8_t* data = CheckedData();
        if (length_ > kMaxChunkBytes) throw PackFormatError("pack chunk too large");
        return std::vector<uint8_t>(data, data + size_t(length_));
    }

    std::unique_ptr<IPackChunkWalker> OpenContainer() override {
        const uint8_t* data = CheckedData();
        return std::make_unique<ByteChunkWalker>(data, length_, size_t(length_));
    }

private:
    // The current chunk's data, which must lie inside its area and inside
    // the bytes: a length beyond them would read past the end of the file.
    const uint8_t* CheckedData() const {
        const uint64_t start = header_ + chf::kChunkHeaderSize;
        if (!has_ || start > declared_ || length_ > declared_ - start)
            throw PackFormatError("pack chunk longer than its area");
        if (start > available_ || length_ > available_ - start) throw PackFormatError("pack file truncated");
        return area_ + size_t(start);
    }

    const uint8_t* area_;
    uint64_t declared_;  // the area's length as the file states it
    size_t available_;   // bytes actually present from area_ on
    uint64_t header_ = 0;
    uint64_t length_ = 0;
    uint32_t tag_ = 0;
    bool has_ = false;
};

void ReadLang(IPackChunkWalker& walker, PackContents& c) {
    std::vector<uint8_t> bytes = walker.ReadChunk();
    PackReader in(bytes);
    c.languageCode = in.ReadText();
    c.languageName = in.ReadText();
    c.languageEnglishName = in.ReadText();
}

void ReadApid(IPackChunkWalker& walker, PackContents& c) {
    std::vector<uint8_t> bytes = walker.ReadChunk();
    PackReader in(bytes);
    c.applicationId = in.ReadText();
    c.applicationText = in.ReadText();
}

bool FindChunk(IPackChunkWalker& walker, uint32_t tag) {
    while (walker.Next()) {
        if (walker.Tag() == tag) return true;
    }
    return false;
}

}  // namespace

std::unique_ptr<IPackChunkWalker> OpenPackBytes(const uint8_t* data, size_t size) {
    if (size < chf::kFileHeaderSize) throw PackFormatError("pack file shorter than its header");
    if (std::memcmp(data, kSignature, chf::kSignatureSize) != 0) throw PackFormatError("not a language pack");
    PackReader in(data + chf::kSignatureSize, 8);
    uint64_t length = in.ReadU64();
    return std::make_unique<ByteChunkWalker>(data + chf::kFileHeaderSize, length, size - chf::kFileHeaderSize);
}

void ReadPackContents(IPackChunkWalker& walker, PackContents& c) {
    // "lang" counts only among the leading chunks: "RSID" chunks are passed
    // over, and the first chunk of any other tag ends the search. A "lang"
    // chunk does not end it, so of several leading ones the last is kept.
    walker.Reset();
    while (walker.Next()) {
        if (walker.Tag() == kTagRsid) continue;
        if (walker.Tag() != kTagLang) break;
        ReadLang(walker, c);
    }
    walker.Reset();
    if (FindChunk(walker, kTagApid)) ReadApid(walker, c);
    walker.Reset();
    if (FindChunk(walker, kTagCmnt)) {
        std::vector<uint8_t> bytes = walker.ReadChunk();
        PackReader in(bytes);
        c.comment = in.ReadText();
    }
    walker.Reset();

    // Each "STMP" replaces the table, so the last one with a "data" chunk wins.
    while (walker.Next()) {
        if (walker.Tag() != kTagStmp) continue;
        std::unique_ptr<IPackChunkWalker> table = walker.OpenContainer();
        table->Reset();
        if (FindChunk(*table, kTagData)) c.records = ParseDataChunk(table->ReadChunk());
    }
    walker.Reset();
}

}  // namespace langpack
