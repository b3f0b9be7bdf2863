// Removes chunked transfer-coding framing from a response body, in place.
//
// Platform-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Longest chunk-size line accepted (size, extensions and CR LF).
constexpr size_t kMaxChunkSizeLine = 4096;

class ChunkFilter {
public:
    ChunkFilter() = default;

    // Back to the start of a body (before each request).
    void Reset();

    // Takes the next n received body bytes in buf, removes the framing in
    // place and returns how many payload bytes now lie at the front of buf.
    // Bytes may arrive split anywhere. Everything after the zero-size chunk
    // (trailers, the final CR LF, anything else) is dropped.
    // Throws a protocol error (std::exception) on a malformed size line;
    // once failed, every later call throws again until Reset.
    size_t Filter(uint8_t* buf, size_t n);
    size_t Filter(char* buf, size_t n) { return Filter(reinterpret_cast<uint8_t*>(buf), n); }

    // The zero-size chunk has been seen.
    bool IsComplete() const { return state_ == State::Complete; }
    bool HasFailed() const { return state_ == State::Failed; }

private:
    enum class State {
        SizeLine,  // collect the size line up to CR LF, then parse it
        Data,      // pass chunk data through until the chunk is full
        DataEnd,   // drop bytes up to the CR LF that ends the chunk data
        Complete,  // zero-size chunk seen: drop everything
        Failed,    // malformed framing: throw on every call
    };

    void ParseSizeLine();

    State state_ = State::SizeLine;
    std::string sizeLine_;
    uint64_t chunkSize_ = 0;
    uint64_t chunkRead_ = 0;
    bool sawCR_ = false;
};
