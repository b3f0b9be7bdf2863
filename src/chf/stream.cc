/*
 * Implements the shared stream machinery. CBaseStream supplies the reference count and
 * InsertSpace/RemoveSpace, which shift the bytes after the position through a reusable 64 KiB
 * buffer using only Seek, Read, Write, Truncate and Extend. MemoryStream is a vector-backed stream
 * that grows when written past its end. The little-endian integer helpers read and write every
 * header field of a chunk file. Both space operations return the position to where it started.
 */
#include "chf/stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "frame/byte_reader.h"

namespace chf {

namespace {

// A negative count is the one argument error shared by MemoryStream's Read and Write.
void CheckCount(int32_t count) {
    if (count < 0) throw StreamError();
}

}  // namespace

// --- CBaseStream -------------------------------------------------------------

CBaseStream::~CBaseStream() = default;

uint32_t CBaseStream::AddRef() {
    return ++refCount_;
}

// The object deletes itself on the Release that reaches zero, so callers must not touch it
// afterwards. The returned count was taken before the delete.
uint32_t CBaseStream::Release() {
    uint32_t count = --refCount_;
    if (count == 0) delete this;
    return count;
}

// The buffer is allocated once, on the first move, and then reused. moveBufferSize_ stays 0 until
// then, so InsertSpace only asks for the buffer when there are bytes to move.
uint8_t* CBaseStream::MoveBuffer() {
    if (!moveBuffer_) {
        moveBuffer_.reset(new uint8_t[kMoveBufferSize]);
        moveBufferSize_ = kMoveBufferSize;
    }
    return moveBuffer_.get();
}

void CBaseStream::InsertSpace(uint64_t length) {
    if (length == 0) return;
    const uint64_t position = GetPosition();
    const uint64_t size = GetSize();
    // A position past the end puts the gap there. For example, size 10, position 14, length 4
    // extends the stream to 18 and moves nothing.
    const uint64_t start = std::max(position, size);
    if (length > std::numeric_limits<uint64_t>::max() - start) throw StreamError();
    Extend(start + length);

    // Back to front, so that no byte is overwritten before it has moved.
    uint8_t* buffer = position < size ? MoveBuffer() : nullptr;
    uint64_t end = size;
    while (end > position) {
        // Example: size 100, position 10, length 5. Extend makes the stream 105 long, then one
        // 90-byte block is read from 10 and written at 15.
        const uint32_t block = uint32_t(std::min<uint64_t>(end - position, moveBufferSize_));
        const uint64_t from = end - block;
        Seek(from);
        Read(buffer, int32_t(block));
        Seek(from + length);
        Write(buffer, int32_t(block));
        end = from;
    }
    Seek(position);
}

void CBaseStream::RemoveSpace(uint64_t length) {
    if (length == 0) return;
    const uint64_t position = GetPosition();
    const uint64_t size = GetSize();
    // The removed range must lie wholly inside the stream.
    if (position > size || length > size - position) throw StreamError();

    uint8_t* buffer = MoveBuffer();
    // Moves front to back, since each block moves toward the start and only overwrites bytes
    // already copied. For example, size 100, position 10, length 5 copies 85 bytes from 15 to 10,
    // then truncates to 95.
    uint64_t from = position + length;
    uint64_t to = position;
    while (from < size) {
        const uint32_t block = uint32_t(std::min<uint64_t>(size - from, moveBufferSize_));
        Seek(from);
        Read(buffer, int32_t(block));
        Seek(to);
        Write(buffer, int32_t(block));
        from += block;
        to += block;
    }
    Truncate(size - length);
    Seek(position);
}

// --- MemoryStream -----------------------------------------------------------

MemoryStream::MemoryStream(const void* data, size_t length)
    : bytes_(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length) {}

void MemoryStream::Write(const void* buffer, int32_t count) {
    CheckCount(count);
    // Checks that position_ + count fits the vector before the size_t casts. A write starting past
    // the end gets zeros between the old end and its start, from resize.
    if (position_ > bytes_.max_size() || uint64_t(count) > bytes_.max_size() - position_)
        throw StreamError();
    const size_t end = size_t(position_) + size_t(count);
    if (end > bytes_.size()) bytes_.resize(end);
    // memcpy is skipped for count 0, where data() of an empty vector may be null.
    if (count > 0) std::memcpy(bytes_.data() + position_, buffer, size_t(count));
    position_ = end;
}

void MemoryStream::Read(void* buffer, int32_t count) {
    CheckCount(count);
    // The whole read must lie inside the bytes. Otherwise nothing is copied and the position
    // stays.
    if (position_ > bytes_.size() || uint64_t(count) > bytes_.size() - position_)
        throw StreamError();
    if (count > 0) std::memcpy(buffer, bytes_.data() + position_, size_t(count));
    position_ += uint64_t(count);
}

void MemoryStream::Truncate(uint64_t size) {
    Extend(size);
}

// Both set the length, as SetEndOfFile does for a file.
void MemoryStream::Extend(uint64_t size) {
    // Refuses a size the vector cannot hold before resize is asked for it.
    if (size > bytes_.max_size()) throw StreamError();
    bytes_.resize(size_t(size));
}

// --- little-endian integers --------------------------------------------------

uint32_t ReadUInt32(IStream& stream) {
    // A short stream raises StreamError inside Read before any value is formed.
    uint8_t b[4];
    stream.Read(b, 4);
    return LoadU32(b);
}

uint64_t ReadUInt64(IStream& stream) {
    uint8_t b[8];
    stream.Read(b, 8);
    return LoadU64(b);
}

void WriteUInt32(IStream& stream, uint32_t value) {
    uint8_t b[4];
    // Least significant byte first: 0x11223344 is written as 44 33 22 11.
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(value >> (8 * i));
    stream.Write(b, 4);
}

void WriteUInt64(IStream& stream, uint64_t value) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = uint8_t(value >> (8 * i));
    stream.Write(b, 8);
}

}  // namespace chf
