#include "chf/chunk_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "frame/byte_reader.h"

namespace chf {

namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Sizes come from the file and may be anything: offsets built from them
// saturate instead of wrapping round to small values.
uint64_t SatAdd(uint64_t a, uint64_t b) {
    return b > kMax - a ? kMax : a + b;
}

uint64_t CheckedAdd(uint64_t a, uint64_t b) {
    if (b > kMax - a) throw StreamError();
    return a + b;
}

void CheckCount(int32_t count) {
    if (count < 0) throw StreamError();
}

// Clears a flag when the scope ends, also when an error passes.
class FlagScope {
public:
    explicit FlagScope(uint8_t& flag) : flag_(flag) { flag_ = 1; }
    ~FlagScope() { flag_ = 0; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    uint8_t& flag_;
};

}  // namespace

// --- CChunkStream ------------------------------------------------------------

CChunkStream::CChunkStream(IChunkHolder* holder, IStream* stream, uint64_t dataStart,
                           uint64_t size)
    : holder_(holder), stream_(stream), dataStart_(dataStart), size_(size), storedSize_(size) {
    if (holder_) holder_->AddRef();
    stream_->AddRef();
}

CChunkStream::~CChunkStream() {
    try {
        Flush();
    } catch (...) {
        // Nowhere to report it from here; writers call Flush themselves.
    }
    if (holder_) {
        holder_->DetachChild(this);
        holder_->Release();
    }
    stream_->Release();
}

uint32_t CChunkStream::AddRef() {
    return ++refCount_;
}

uint32_t CChunkStream::Release() {
    uint32_t count = --refCount_;
    if (count == 0) delete this;
    return count;
}

void CChunkStream::Flush() {
    if (size_ == storedSize_ || deleted_) return;
    // The length field is the last 8 bytes of the header before the data
    // (for the file: bytes 8 to 15).
    if (dataStart_ < 8) throw StreamError();
    stream_->Seek(dataStart_ - 8);
    WriteUInt64(*stream_, size_);
    storedSize_ = size_;
}

void CChunkStream::Read(void* buffer, int32_t count) {
    CheckCount(count);
    stream_->Seek(CheckedAdd(dataStart_, position_));
    stream_->Read(buffer, count);
    position_ = std::min(SatAdd(position_, uint64_t(count)), size_);
}

void CChunkStream::Write(const void* buffer, int32_t count) {
    CheckCount(count);
    const uint64_t end = CheckedAdd(position_, uint64_t(count));
    if (end > size_) {
        const uint64_t growth = end - size_;
        const uint64_t at = CheckedAdd(dataStart_, size_);
        stream_->Seek(at);
        stream_->InsertSpace(growth);
        if (holder_) holder_->OnSpaceInserted(this, at, growth);
        size_ += growth;
    }
    stream_->Seek(CheckedAdd(dataStart_, position_));
    stream_->Write(buffer, count);
    position_ = end;
}

void CChunkStream::InsertSpace(uint64_t length) {
    // A gap beyond the chunk's end would land in whatever follows it.
    if (position_ > size_) throw StreamError();
    const uint64_t at = CheckedAdd(dataStart_, position_);
    CheckedAdd(SatAdd(dataStart_, size_), length);
    stream_->Seek(at);
    stream_->InsertSpace(length);
    OnSpaceInserted(this, at, length);
}

void CChunkStream::RemoveSpace(uint64_t length) {
    // Only this chunk's own bytes: removing past its end would cut into the
    // chunks that follow.
    if (position_ > size_ || length > size_ - position_) throw StreamError();
    const uint64_t at = dataStart_ + position_;
    stream_->Seek(at);
    stream_->RemoveSpace(length);
    OnSpaceRemoved(this, at, length);
}

void CChunkStream::AdjustForInsert(uint64_t position, uint64_t length) {
    if (deleted_) return;
    if (position < dataStart_)
        dataStart_ = SatAdd(dataStart_, length);  // the chunk moved
    else if (position <= SatAdd(dataStart_, size_))
        size_ = SatAdd(size_, length);  // the chunk grew
}

void CChunkStream::AdjustForRemove(uint64_t position, uint64_t length) {
    if (deleted_) return;
    const uint64_t end = SatAdd(dataStart_, size_);
    const uint64_t removedEnd = SatAdd(position, length);
    if (position < dataStart_) {
        if (removedEnd >= end) {
            // Gone with its header: nothing left to write the length into.
            deleted_ = 1;
        } else if (removedEnd <= dataStart_) {
            dataStart_ -= length;  // the chunk moved
        } else {
            // The header and the first data bytes went: what is left starts
            // where the removal began.
            size_ -= removedEnd - dataStart_;
            dataStart_ = position;
        }
    } else if (position <= end) {
        // Only the part inside this chunk shrinks it; a removal that starts
        // at its end takes bytes of what follows.
        size_ -= std::min(length, end - position);
    }
}

void CChunkStream::OnSpaceInserted(IStream* source, uint64_t position, uint64_t length) {
    AdjustForInsert(position, length);
    // A change this stream made itself is passed up, so that the enclosing
    // chunks and their headers follow it.
    if (source && holder_) holder_->OnSpaceInserted(this, position, length);
}

void CChunkStream::OnSpaceRemoved(IStream* source, uint64_t position, uint64_t length) {
    AdjustForRemove(position, length);
    if (source && holder_) holder_->OnSpaceRemoved(this, position, length);
}

// --- CChunkIterator ----------------------------------------------------------

CChunkIterator::CChunkIterator(IChunkHolder* holder, IStream* stream, uint64_t dataStart,
                               uint64_t size)
    : CChunkStream(holder, stream, dataStart, size) {}

void CChunkIterator::Reset() {
    Seek(0);
    currentHeader_ = 0;
    currentLength_ = 0;
    currentTag_ = 0;
    hasCurrent_ = 0;
}

bool CChunkIterator::Next() {
    const uint64_t p = hasCurrent_
        ? SatAdd(SatAdd(currentHeader_, kChunkHeaderSize), currentLength_)
        : currentHeader_;
    Seek(p);
    hasCurrent_ = 0;
    currentLength_ = 0;
    currentTag_ = 0;
    currentHeader_ = p;
    if (p > size_ || size_ - p < kChunkHeaderSize) return false;

    uint8_t header[kChunkHeaderSize];
    Read(header, sizeof header);
    currentTag_ = LoadU32(header);
    currentLength_ = LoadU64(header + 4);

    // An open child may have grown without its header being written yet.
    const uint64_t childStart = SatAdd(dataStart_, p + kChunkHeaderSize);
    for (CChunkStream* child = firstChild_; child; child = child->nextSibling_) {
        if (!child->deleted_ && child->dataStart_ == childStart) {
            currentLength_ = child->GetSize();
            break;
        }
    }
    hasCurrent_ = 1;
    return true;
}

void CChunkIterator::CheckCanOpen() const {
    if (!hasCurrent_) throw StreamError();
}

CChunkStream* CChunkIterator::OpenChunkStream() {
    CheckCanOpen();
    const uint64_t start = CheckedAdd(dataStart_, currentHeader_ + kChunkHeaderSize);
    auto* child = new CChunkStream(this, stream_, start, currentLength_);
    Link(child);
    return child;
}

CChunkIterator* CChunkIterator::OpenChunkIterator() {
    CheckCanOpen();
    const uint64_t start = CheckedAdd(dataStart_, currentHeader_ + kChunkHeaderSize);
    auto* child = new CChunkIterator(this, stream_, start, currentLength_);
    Link(child);
    return child;
}

void CChunkIterator::Link(CChunkStream* child) {
    child->prevSibling_ = nullptr;
    child->nextSibling_ = firstChild_;
    if (firstChild_) firstChild_->prevSibling_ = child;
    firstChild_ = child;
}

void CChunkIterator::DetachChild(CChunkStream* child) {
    if (child->prevSibling_)
        child->prevSibling_->nextSibling_ = child->nextSibling_;
    else if (firstChild_ == child)
        firstChild_ = child->nextSibling_;
    if (child->nextSibling_) child->nextSibling_->prevSibling_ = child->prevSibling_;
    child->prevSibling_ = nullptr;
    child->nextSibling_ = nullptr;
}

void CChunkIterator::InsertSpace(uint64_t length) {
    FlagScope between(insertingBetweenChunks_);
    CChunkStream::InsertSpace(length);
}

void CChunkIterator::AdjustCurrentForInsert(uint64_t offset, uint64_t length) {
    // Offsets relative to this chunk's data. Space inserted exactly at the
    // current header moves the current chunk; with no current chunk it is
    // what the next Next finds.
    if (offset < currentHeader_ || (offset == currentHeader_ && hasCurrent_)) {
        currentHeader_ = SatAdd(currentHeader_, length);
        return;
    }
    if (!hasCurrent_) return;
    const uint64_t end = SatAdd(SatAdd(currentHeader_, kChunkHeaderSize), currentLength_);
    if (offset > end) return;
    if (offset == end && insertingBetweenChunks_) return;
    currentLength_ = SatAdd(currentLength_, length);
}

void CChunkIterator::AdjustCurrentForRemove(uint64_t offset, uint64_t length) {
    const uint64_t removedEnd = SatAdd(offset, length);
    auto clearCurrent = [this] {
        hasCurrent_ = 0;
        currentLength_ = 0;
        currentTag_ = 0;
    };
    if (removedEnd <= currentHeader_) {
        if (offset < currentHeader_) currentHeader_ -= length;
        return;
    }
    if (offset <= currentHeader_) {
        // The current header went; the next Next reads whatever now stands
        // where the removal began.
        currentHeader_ = offset;
        clearCurrent();
        return;
    }
    if (!hasCurrent_) return;
    const uint64_t dataStart = SatAdd(currentHeader_, kChunkHeaderSize);
    const uint64_t end = SatAdd(dataStart, currentLength_);
    if (offset < dataStart) {
        clearCurrent();  // cut into the header: no chunk left there
        return;
    }
    if (offset <= end) currentLength_ -= std::min(length, end - offset);
}

void CChunkIterator::OnSpaceInserted(IStream* source, uint64_t position, uint64_t length) {
    const uint64_t oldStart = dataStart_;
    const bool wasDeleted = deleted_ != 0;
    AdjustForInsert(position, length);
    if (!wasDeleted && position >= oldStart) AdjustCurrentForInsert(position - oldStart, length);

    for (CChunkStream* child = firstChild_; child; child = child->nextSibling_) {
        if (static_cast<IStream*>(child) == source) continue;
        // While this iterator opens space between its chunks, a child ending
        // right there lies before the gap.
        if (insertingBetweenChunks_ && SatAdd(child->dataStart_, child->size_) == position)
            continue;
        child->OnSpaceInserted(nullptr, position, length);
    }
    if (source && holder_) holder_->OnSpaceInserted(this, position, length);
}

void CChunkIterator::OnSpaceRemoved(IStream* source, uint64_t position, uint64_t length) {
    const uint64_t oldStart = dataStart_;
    const bool wasDeleted = deleted_ != 0;
    AdjustForRemove(position, length);
    if (!wasDeleted && position >= oldStart) AdjustCurrentForRemove(position - oldStart, length);

    for (CChunkStream* child = firstChild_; child; child = child->nextSibling_) {
        if (static_cast<IStream*>(child) == source) continue;
        child->OnSpaceRemoved(nullptr, position, length);
    }
    if (source && holder_) holder_->OnSpaceRemoved(this, position, length);
}

void CChunkIterator::AppendChunk(uint32_t tag) {
    Reset();
    while (Next()) {
    }
    const uint64_t p = currentHeader_;
    // A last chunk that claims more than the area holds leaves no place.
    if (p > size_) throw StreamError();

    uint8_t header[kChunkHeaderSize] = {};
    for (int i = 0; i < 4; ++i) header[i] = uint8_t(tag >> (8 * i));
    Seek(p);
    InsertSpace(kChunkHeaderSize);
    Seek(p);
    Write(header, sizeof header);

    currentHeader_ = p;
    currentTag_ = tag;
    currentLength_ = 0;
    hasCurrent_ = 1;
}

// --- CChunkFile --------------------------------------------------------------

CChunkFile::CChunkFile(IStream* stream, uint64_t dataStart, uint64_t size, const char* signature)
    : CChunkIterator(nullptr, stream, dataStart, size) {
    std::memcpy(signature_, signature, kSignatureSize);
    signature_[kSignatureSize] = '\0';
}

bool CChunkFile::HasSignature(const char* signature8) const {
    return std::memcmp(signature_, signature8, kSignatureSize) == 0;
}

CChunkFile* CreateChunkFile(IStream* stream) {
    char signature[kSignatureSize];
    stream->Read(signature, sizeof signature);
    const uint64_t length = ReadUInt64(*stream);
    return new CChunkFile(stream, stream->GetPosition(), length, signature);
}

CChunkFile* NewChunkFile(IStream* stream, const char* signature8) {
    const uint64_t start = stream->GetPosition();
    stream->Write(signature8, int32_t(kSignatureSize));
    WriteUInt64(*stream, 0);
    stream->Seek(start);
    return CreateChunkFile(stream);
}

}  // namespace chf
