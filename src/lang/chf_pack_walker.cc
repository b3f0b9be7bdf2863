#include "lang/chf_pack_walker.h"

#include <exception>
#include <memory>

#include "chf/chunk_file.h"

namespace {

class ChfChunkWalker : public langpack::IPackChunkWalker {
public:
    // Takes over one reference on it. streamSize is the size of the file
    // the chunks lie in.
    ChfChunkWalker(chf::CChunkIterator* it, uint64_t streamSize) : it_(it), streamSize_(streamSize) {}

    void Reset() override { it_->Reset(); }

    // As the container does, a chunk whose length reaches beyond its area is
    // not refused here: it ends the walk, and fails only when it is read.
    bool Next() override { return it_->Next(); }

    uint32_t Tag() const override { return it_->CurrentTag(); }

    std::vector<uint8_t> ReadChunk() override {
        CheckCurrentFits();
        uint64_t length = it_->CurrentLength();
        if (length > langpack::kMaxChunkBytes) throw langpack::PackFormatError("pack chunk too large");
        chf::RefPtr<chf::CChunkStream> chunk(it_->OpenChunkStream());
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        if (!bytes.empty()) chunk->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
        return bytes;
    }

    std::unique_ptr<langpack::IPackChunkWalker> OpenContainer() override {
        CheckCurrentFits();
        return std::make_unique<ChfChunkWalker>(it_->OpenChunkIterator(), streamSize_);
    }

private:
    // A chunk stream reads on across its end into whatever follows; the
    // chunk's data must lie inside its area and inside the file before it
    // is read (or walked, whose sizes then are checked the same way).
    void CheckCurrentFits() const {
        const uint64_t area = it_->GetSize();
        const uint64_t used = it_->CurrentHeaderPosition() + chf::kChunkHeaderSize;
        const uint64_t length = it_->CurrentLength();
        if (!it_->HasCurrent() || used > area || length > area - used)
            throw langpack::PackFormatError("pack chunk longer than its area");
        const uint64_t start = it_->DataStart() + used;
        if (start < used || start > streamSize_ || length > streamSize_ - start)
            throw langpack::PackFormatError("pack chunk beyond the end of the file");
    }

    chf::RefPtr<chf::CChunkIterator> it_;
    uint64_t streamSize_;
};

}  // namespace

bool LoadPackFromStream(LangResourceFile& file, chf::IStream* stream) {
    std::unique_ptr<ChfChunkWalker> walker;
    try {
        uint64_t streamSize = stream->GetSize();
        chf::RefPtr<chf::CChunkFile> chunks(chf::CreateChunkFile(stream));
        if (!chunks->HasSignature(langpack::kSignature)) throw chf::StreamError();
        walker = std::make_unique<ChfChunkWalker>(chunks.release(), streamSize);
    } catch (const std::exception&) {
        file.Reset();
        return false;
    }
    return file.Load(*walker);
}
