/*
 * Decodes HTTP chunked transfer coding in place. Filter walks the buffer through a state machine
 * of size line, chunk data and the CR LF after it, compacting payload toward the front and
 * returning its length. State persists across calls, so a size line or chunk may be split over
 * buffers, and Reset starts over. Once a protocol error marks the filter failed, every later call
 * throws.
 */
#include "net/chunk_filter.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "frame/text_rules.h"
#include "net/http_error.h"

void ChunkFilter::Reset() {
    state_ = State::SizeLine;
    sizeLine_.clear();
    chunkSize_ = 0;
    chunkRead_ = 0;
    sawCR_ = false;
}

size_t ChunkFilter::Filter(uint8_t* buf, size_t n) {
    if (state_ == State::Failed)
        ThrowProtocolError();

    // Payload is moved down over the framing: out never passes in.
    size_t in = 0;
    size_t out = 0;
    while (in < n) {
        switch (state_) {
        case State::SizeLine: {
            const uint8_t c = buf[in++];
            sizeLine_ += static_cast<char>(c);
            if (c == '\n' && sawCR_) {
                sawCR_ = false;
                ParseSizeLine();
            } else {
                sawCR_ = (c == '\r');
                // The size line is capped at kMaxChunkSizeLine bytes, so a line that never ends
                // cannot grow without bound.
                if (sizeLine_.size() > kMaxChunkSizeLine) {
                    state_ = State::Failed;
                    ThrowProtocolError();
                }
            }
            break;
        }
        case State::Data: {
            const uint64_t left = chunkSize_ - chunkRead_;
            // Takes the smaller of what the chunk still owes and what the buffer holds, so one
            // chunk may span many calls.
            const size_t take = static_cast<size_t>(std::min<uint64_t>(left, n - in));
            // memmove is needed because source and target overlap once framing bytes have been
            // dropped.
            if (out != in)
                std::memmove(buf + out, buf + in, take);
            out += take;
            in += take;
            chunkRead_ += take;
            if (chunkRead_ == chunkSize_)
                state_ = State::DataEnd;
            break;
        }
        case State::DataEnd: {
            // Whatever stands between the data and its CR LF is dropped.
            const uint8_t c = buf[in++];
            if (c == '\n' && sawCR_) {
                sizeLine_.clear();
                chunkSize_ = 0;
                chunkRead_ = 0;
                sawCR_ = false;
                state_ = State::SizeLine;
            } else {
                sawCR_ = (c == '\r');
            }
            break;
        }
        case State::Complete:
            in = n;
            break;
        case State::Failed:
            ThrowProtocolError();
        }
    }
    return out;
}

void ChunkFilter::ParseSizeLine() {
    size_t pos = 0;
    while (pos < sizeLine_.size() && sizeLine_[pos] == ' ')
        ++pos;
    uint64_t size = 0;
    size_t digits = 0;
    for (; pos < sizeLine_.size(); ++pos, ++digits) {
        const int v = HexDigitValue(sizeLine_[pos]);
        if (v < 0)
            break;
        // Shifting left by 4 would lose high bits once size exceeds max >> 4, so such a size fails
        // instead of wrapping.
        if (size > (std::numeric_limits<uint64_t>::max() >> 4)) {
            state_ = State::Failed;
            ThrowProtocolError();
        }
        size = (size << 4) | static_cast<uint64_t>(v);
    }
    // Anything after the number (a chunk extension) is ignored, but there
    // must be a number.
    if (digits == 0) {
        state_ = State::Failed;
        ThrowProtocolError();
    }
    sizeLine_.clear();
    chunkSize_ = size;
    chunkRead_ = 0;
    // A zero size marks the last chunk: Filter then discards everything that follows, trailers
    // included.
    state_ = size == 0 ? State::Complete : State::Data;
}
