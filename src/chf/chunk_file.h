// The chunk-file container: an 8-byte signature, a 64-bit length L, then L
// bytes of chunks; each chunk is a 4-byte tag, a 64-bit data length N and N
// bytes of data, which may themselves be a chunk area. All integers are
// little-endian; a chunk area ends where fewer than 12 bytes remain in it.
//
// Platform-free: everything here works on any IStream. OpenChunkFile and
// OpenFileStream, which open a file by path, are implemented by the Win32
// file stream on Windows and by the POSIX file stream natively.
#pragma once

#include <cstdint>
#include <string>

#include "chf/stream.h"

namespace chf {

class CChunkStream;

constexpr uint32_t kChunkHeaderSize = 12;
constexpr uint32_t kFileHeaderSize = 16;
constexpr size_t kSignatureSize = 8;

// Tag value of four ASCII letters in file order: MakeTag("data").
constexpr uint32_t MakeTag(const char (&letters)[5]) {
    return uint32_t(uint8_t(letters[0])) | uint32_t(uint8_t(letters[1])) << 8 |
           uint32_t(uint8_t(letters[2])) << 16 | uint32_t(uint8_t(letters[3])) << 24;
}

// Told when bytes were inserted into or removed from the underlying stream.
// source is the stream that caused the change, or null when the change is
// passed down from a holder; position is absolute in the underlying stream.
class IChunkSpaceListener {
public:
    virtual void OnSpaceInserted(IStream* source, uint64_t position, uint64_t length) = 0;
    virtual void OnSpaceRemoved(IStream* source, uint64_t position, uint64_t length) = 0;

protected:
    ~IChunkSpaceListener() = default;
};

// What a chunk stream sees of the iterator it was opened from.
class IChunkHolder : public IChunkSpaceListener {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    virtual void DetachChild(CChunkStream* child) = 0;

protected:
    ~IChunkHolder() = default;
};

// The data of one chunk, read and written straight on the underlying stream
// at absolute offsets. Holds a reference on its holder and on the stream.
//
// Read is not limited to the chunk: a read across its end returns the bytes
// that follow in the file (the position then stops at the chunk's end).
// Write past the end grows the chunk: the space is inserted into the file
// and every open chunk around and after it is told. The new length reaches
// the chunk header when the stream is released, or earlier with Flush.
class CChunkStream : public IStream, public IChunkSpaceListener {
public:
    CChunkStream(IChunkHolder* holder, IStream* stream, uint64_t dataStart, uint64_t size);

    uint32_t AddRef() override;
    uint32_t Release() override;
    uint64_t GetPosition() override { return position_; }
    uint64_t GetSize() override { return size_; }
    void Seek(uint64_t position) override { position_ = position; }
    void Write(const void* buffer, int32_t count) override;
    void Read(void* buffer, int32_t count) override;
    void InsertSpace(uint64_t length) override;
    void RemoveSpace(uint64_t length) override;
    ~CChunkStream() override;

    void OnSpaceInserted(IStream* source, uint64_t position, uint64_t length) override;
    void OnSpaceRemoved(IStream* source, uint64_t position, uint64_t length) override;

    // Writes a changed length into the chunk header now, so that a failure
    // is reported; release does the same but can only swallow the error.
    void Flush();

    uint64_t DataStart() const { return dataStart_; }
    // Bytes from the position to the chunk's end (0 when past it).
    uint64_t Remaining() const { return position_ < size_ ? size_ - position_ : 0; }
    bool IsDeleted() const { return deleted_ != 0; }

protected:
    // Own bookkeeping only; the overrides above add the propagation.
    void AdjustForInsert(uint64_t position, uint64_t length);
    void AdjustForRemove(uint64_t position, uint64_t length);
    IChunkHolder* Holder() const { return holder_; }
    IStream* Underlying() const { return stream_; }

private:
    friend class CChunkIterator;

    IChunkHolder* holder_;
    IStream* stream_;
    uint64_t dataStart_;
    uint64_t size_;
    uint64_t position_ = 0;
    uint64_t storedSize_;
    uint32_t refCount_ = 1;
    CChunkStream* nextSibling_ = nullptr;
    CChunkStream* prevSibling_ = nullptr;
    uint8_t deleted_ = 0;
};

// Walks the chunks inside one chunk (or, as CChunkFile, inside the file):
//   it->Reset(); while (it->Next()) if (it->CurrentTag() == MakeTag("data")) ...
class CChunkIterator : public CChunkStream, public IChunkHolder {
public:
    CChunkIterator(IChunkHolder* holder, IStream* stream, uint64_t dataStart, uint64_t size);

    uint32_t AddRef() override { return CChunkStream::AddRef(); }
    uint32_t Release() override { return CChunkStream::Release(); }
    void InsertSpace(uint64_t length) override;
    void OnSpaceInserted(IStream* source, uint64_t position, uint64_t length) override;
    void OnSpaceRemoved(IStream* source, uint64_t position, uint64_t length) override;
    void DetachChild(CChunkStream* child) override;

    // Back before the first chunk.
    void Reset();
    // Moves to the next chunk; false at the end of the area (fewer than 12
    // bytes left). A truncated file raises StreamError.
    bool Next();
    bool HasCurrent() const { return hasCurrent_ != 0; }
    uint32_t CurrentTag() const { return currentTag_; }
    uint64_t CurrentLength() const { return currentLength_; }
    // Offset of the current chunk's header from this chunk's data start.
    uint64_t CurrentHeaderPosition() const { return currentHeader_; }

    // The current chunk as a stream / as an iterator over its chunks; a new
    // reference. Only after Next returned true (else StreamError).
    CChunkStream* OpenChunkStream();
    CChunkIterator* OpenChunkIterator();

    // Adds an empty chunk with this tag after the last whole chunk and makes
    // it the current one; open it and write to fill it.
    void AppendChunk(uint32_t tag);

private:
    void CheckCanOpen() const;
    void Link(CChunkStream* child);
    void AdjustCurrentForInsert(uint64_t position, uint64_t length);
    void AdjustCurrentForRemove(uint64_t position, uint64_t length);

    CChunkStream* firstChild_ = nullptr;
    uint32_t currentTag_ = 0;
    uint64_t currentLength_ = 0;
    uint64_t currentHeader_ = 0;
    uint8_t hasCurrent_ = 0;
    // Set while this iterator inserts space between its own chunks: a child
    // (or current chunk) that ends exactly at the insertion point lies
    // before the new space and must not grow.
    uint8_t insertingBetweenChunks_ = 0;
};

// The whole file: the top-level chunk area and the signature.
class CChunkFile : public CChunkIterator {
public:
    CChunkFile(IStream* stream, uint64_t dataStart, uint64_t size, const char* signature);

    // The 8 signature bytes and a terminating zero.
    const char* Signature() const { return signature_; }
    bool HasSignature(const char* signature8) const;

private:
    char signature_[kSignatureSize + 1];
};

// Reads the signature and length at the stream's position; the chunk area
// starts right after them. Raises StreamError on a short stream. The chunk
// file takes its own reference on the stream.
CChunkFile* CreateChunkFile(IStream* stream);

// Writes a header for an empty chunk file (signature, length 0) at the
// stream's position and returns the chunk file over it.
CChunkFile* NewChunkFile(IStream* stream, const char* signature8);

// Opens an existing file for reading as a chunk file. Raises StreamError
// when it cannot be opened or is too short.
CChunkFile* OpenChunkFile(const std::wstring& path);

// Opens a file stream by path (Win32 stream on Windows, POSIX natively).
enum class FileAccess {
    Read,       // existing file, read only, others may read
    ReadWrite,  // existing file, read and write, exclusive
    Create,     // new or emptied file, read and write, exclusive
};
IStream* OpenFileStream(const std::wstring& path, FileAccess access);

}  // namespace chf
