// Reads little-endian integers and runs of bytes from a byte range held in
// memory. Every read is checked against what remains: a read that would pass
// the end fails (false) and leaves the position where it was.
//
// Header-only and platform-free: the chunk container, the language-pack
// records and the GIF decoder read their formats with it.
#pragma once

#include <cstddef>
#include <cstdint>

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Byte(uint8_t& value) {
        if (pos_ >= size_) return false;
        value = data_[pos_++];
        return true;
    }
    bool U16(uint16_t& value) { return LittleEndian(value); }
    bool U32(uint32_t& value) { return LittleEndian(value); }
    bool U64(uint64_t& value) { return LittleEndian(value); }

    // The next `count` bytes, in place.
    bool Span(size_t count, const uint8_t*& first) {
        if (count > Remaining()) return false;
        first = data_ + pos_;
        pos_ += count;
        return true;
    }
    bool Skip(size_t count) {
        const uint8_t* ignored;
        return Span(count, ignored);
    }

    size_t Remaining() const { return size_ - pos_; }

private:
    template <typename T>
    bool LittleEndian(T& value) {
        const uint8_t* p;
        if (!Span(sizeof(T), p)) return false;
        T v = 0;
        for (size_t i = sizeof(T); i-- > 0;) v = static_cast<T>(v << 8 | p[i]);
        value = v;
        return true;
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Little-endian integers of a buffer known to be long enough.
inline uint32_t LoadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t LoadU64(const uint8_t* p) { return LoadU32(p) | uint64_t(LoadU32(p + 4)) << 32; }
