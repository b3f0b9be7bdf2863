#include "lang/chf_pack_walker.h"

#include <exception>
#include <memory>

#include "chf/chunk_file.h"

namespace {

class ChfChunkWalker : public langpack::IPackChunkWalker {
public:
    // Takes over one reference on it.
    explicit ChfChunkWalker(chf::CChunkIterator* it) : it_(it) {}

    void Reset() override { it_->Reset(); }

    bool Next() override {
        if (!it_->Next()) return false;
        // The container does not check a chunk's length against its area;
        // a length beyond it would be read from past the end of the file.
        uint64_t area = it_->GetSize();
        uint64_t used = it_->CurrentHeaderPosition() + chf::kChunkHeaderSize;
        if (used > area || it_->CurrentLength() > area - used)
            throw langpack::PackFormatError("pack chunk longer than the file");
        return true;
    }

    uint32_t Tag() const override { return it_->CurrentTag(); }

    std::vector<uint8_t> ReadChunk() override {
        uint64_t length = it_->CurrentLength();
        if (length > langpack::kMaxChunkBytes) throw langpack::PackFormatError("pack chunk too large");
        chf::RefPtr<chf::CChunkStream> chunk(it_->OpenChunkStream());
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        if (!bytes.empty()) chunk->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
        return bytes;
    }

    std::unique_ptr<langpack::IPackChunkWalker> OpenContainer() override {
        return std::make_unique<ChfChunkWalker>(it_->OpenChunkIterator());
    }

private:
    chf::RefPtr<chf::CChunkIterator> it_;
};

}  // namespace

bool LoadPackFromStream(LangResourceFile& file, chf::IStream* stream) {
    std::unique_ptr<ChfChunkWalker> walker;
    try {
        uint64_t streamSize = stream->GetSize();
        chf::RefPtr<chf::CChunkFile> chunks(chf::CreateChunkFile(stream));
        if (!chunks->HasSignature(langpack::kSignature)) throw chf::CStreamError();
        // The area must lie inside the stream, so that every chunk checked
        // against it lies inside the file too.
        if (chunks->DataStart() > streamSize || chunks->GetSize() > streamSize - chunks->DataStart())
            throw chf::CStreamError();
        walker = std::make_unique<ChfChunkWalker>(chunks.release());
    } catch (const std::exception&) {
        file.Reset();
        return false;
    }
    return file.Load(*walker);
}
