// Reference-counted 64-bit streams of the chunk-file container.
//
// Platform-free: no <windows.h>. The Win32 file stream lives in
// chf/win_file_stream.h, the POSIX one (native builds) in
// chf/posix_file_stream.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace chf {

// The one error of the container: any failed or short read, write or seek,
// a file that cannot be opened, a size that does not fit. Owners of a
// stream catch std::exception and treat the file as unusable.
class StreamError : public std::exception {
public:
    StreamError() noexcept = default;
    explicit StreamError(int code) noexcept : code_(code) {}
    const char* what() const noexcept override { return "chunk file stream error"; }
    // Operation code of the failed call (see CWinFileStream), or -1.
    int code() const noexcept { return code_; }

private:
    int code_ = -1;
};

// Every object starts with one reference, owned by whoever created or opened
// it, and is destroyed by the Release that drops the count to 0.
// Positions and sizes are unsigned 64-bit; counts are signed 32-bit and a
// negative count is a stream error.
class IStream {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    virtual uint64_t GetPosition() = 0;
    virtual uint64_t GetSize() = 0;
    virtual void Seek(uint64_t position) = 0;
    // Writes count bytes at the position and advances; a write past the end
    // makes the stream longer.
    virtual void Write(const void* buffer, int32_t count) = 0;
    // Reads exactly count bytes at the position and advances, or raises
    // StreamError.
    virtual void Read(void* buffer, int32_t count) = 0;
    // Opens a gap of length bytes at the position; what follows moves back.
    virtual void InsertSpace(uint64_t length) = 0;
    // Removes length bytes at the position; what follows moves forward.
    virtual void RemoveSpace(uint64_t length) = 0;
    virtual ~IStream() = default;
};

// Reference count and the space operations, built on Read/Write/Seek and the
// concrete stream's Truncate/Extend.
class CBaseStream : public IStream {
public:
    static constexpr uint32_t kMoveBufferSize = 65536;

    uint32_t AddRef() override;
    uint32_t Release() override;
    void InsertSpace(uint64_t length) override;
    void RemoveSpace(uint64_t length) override;
    ~CBaseStream() override;

    // Cuts the stream to size bytes / makes it size bytes long; the position
    // is unchanged.
    virtual void Truncate(uint64_t size) = 0;
    virtual void Extend(uint64_t size) = 0;

protected:
    CBaseStream() = default;
    CBaseStream(const CBaseStream&) = delete;
    CBaseStream& operator=(const CBaseStream&) = delete;

private:
    uint8_t* MoveBuffer();

    uint32_t refCount_ = 1;
    std::unique_ptr<uint8_t[]> moveBuffer_;  // allocated on first move
    uint32_t moveBufferSize_ = 0;
};

// A stream over bytes in memory. Reading past the end is an error, as for a
// file; writing past it (or Extend) fills the new bytes with zeros.
class MemoryStream : public CBaseStream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    MemoryStream(const void* data, size_t length);

    uint64_t GetPosition() override { return position_; }
    uint64_t GetSize() override { return bytes_.size(); }
    void Seek(uint64_t position) override { position_ = position; }
    void Write(const void* buffer, int32_t count) override;
    void Read(void* buffer, int32_t count) override;
    void Truncate(uint64_t size) override;
    void Extend(uint64_t size) override;

    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    uint64_t position_ = 0;
};

// Owns one reference: Release on destruction, AddRef on copy.
//   RefPtr<CChunkFile> file(OpenChunkFile(path));
template <typename T>
class RefPtr {
public:
    RefPtr() noexcept = default;
    explicit RefPtr(T* adopted) noexcept : p_(adopted) {}
    RefPtr(const RefPtr& other) noexcept : p_(other.p_) {
        if (p_) p_->AddRef();
    }
    RefPtr(RefPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    RefPtr& operator=(RefPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~RefPtr() { reset(); }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    void reset(T* adopted = nullptr) noexcept {
        T* old = std::exchange(p_, adopted);
        if (old) old->Release();
    }
    // Hands the reference to the caller.
    T* release() noexcept { return std::exchange(p_, nullptr); }

private:
    T* p_ = nullptr;
};

// Little-endian integers, the byte order of every field in a chunk file.
uint32_t ReadUInt32(IStream& stream);
uint64_t ReadUInt64(IStream& stream);
void WriteUInt32(IStream& stream, uint32_t value);
void WriteUInt64(IStream& stream, uint64_t value);

}  // namespace chf
