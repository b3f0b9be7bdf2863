// Reading a response body under a size limit, a stop event and one wait
// rule, either whole into memory or piece by piece into a sink. Each round
// takes what has arrived without waiting; only a round that brought nothing
// waits, for socket activity or the stop event, at most kReadPauseMs.
//
// A body is too large when its announced length passes the limit or a byte
// beyond the limit arrives; the bytes up to the limit have been handed over
// by then. Failures of the stream (CHTTPError, CSocketError, protocol
// errors) are thrown on to the caller, which knows what they mean to it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

constexpr DWORD kReadPauseMs = 100;
// Where a body read into memory starts; it grows by doubling up to the limit.
constexpr size_t kFirstBodyCapacity = 64 * 1024;

enum class BodyResult {
    kComplete,  // the whole body arrived
    kTooLarge,  // it announced, or brought, more than the limit
    kStopped,   // the stop event was set
    kFailed,    // the sink gave up, or memory for the body could not be had
};

// Takes a body piece by piece. Buffer lends the place for the next piece;
// Take gets it back with the bytes read into it (0 when the read brought
// nothing, failed or was refused), and says whether the sink goes on.
class BodySink {
public:
    virtual ~BodySink() = default;
    // At least one byte at *room; null: the sink cannot go on.
    virtual uint8_t* Buffer(size_t& room) = 0;
    virtual bool Take(uint8_t* buffer, size_t length) = 0;
    // The body starts again from its first byte (a resumed download that
    // could not be resumed); false: the sink cannot follow.
    virtual bool Restart() { return false; }
};

namespace body_reader_detail {

template <typename Stream, typename = void>
struct CanRestart : std::false_type {};
template <typename Stream>
struct CanRestart<Stream, std::void_t<decltype(std::declval<Stream&>().TakeRestart())>> : std::true_type {};

inline bool Stopped(HANDLE stop) { return stop && ::WaitForSingleObject(stop, 0) == WAIT_OBJECT_0; }

}  // namespace body_reader_detail

// Reads the body of an opened stream into `sink`; eachRound, when given,
// runs after every round that did not end the body.
template <typename Stream>
BodyResult StreamBody(Stream& stream, uint64_t limit, HANDLE stop, BodySink& sink,
                      const std::function<void()>& eachRound = {}) {
    uint64_t taken = 0;
    for (;;) {
        if (body_reader_detail::Stopped(stop)) return BodyResult::kStopped;
        // At the limit, one byte more is asked for only to learn whether the
        // body ends there.
        uint8_t probe[1];
        size_t room = 0;
        uint8_t* buffer = nullptr;
        const bool atLimit = taken == limit;
        if (atLimit) {
            buffer = probe;
            room = sizeof probe;
        } else {
            buffer = sink.Buffer(room);
            if (buffer == nullptr || room == 0) return BodyResult::kFailed;
            if (room > limit - taken) room = static_cast<size_t>(limit - taken);
        }
        size_t n = 0;
        try {
            n = stream.ReadSome(buffer, room);
        } catch (...) {
            if (!atLimit) sink.Take(buffer, 0);
            throw;
        }
        if constexpr (body_reader_detail::CanRestart<Stream>::value) {
            if (stream.TakeRestart()) {
                if (!sink.Restart()) {
                    if (!atLimit) sink.Take(buffer, 0);
                    return BodyResult::kFailed;
                }
                taken = 0;
            }
        }
        const int64_t announced = stream.GetContentLength();
        if (announced > 0 && static_cast<uint64_t>(announced) > limit) {
            if (!atLimit) sink.Take(buffer, 0);
            return BodyResult::kTooLarge;
        }
        if (atLimit) {
            if (n > 0) return BodyResult::kTooLarge;
        } else {
            if (!sink.Take(buffer, n)) return BodyResult::kFailed;
            taken += n;
        }
        if (stream.IsComplete()) return BodyResult::kComplete;
        if (eachRound) eachRound();
        if (n == 0) stream.WaitForActivity(kReadPauseMs);
    }
}

struct WholeBody {
    BodyResult result = BodyResult::kFailed;
    std::string bytes;  // the body when complete; empty otherwise
};

// Reads the body of an opened stream into memory, at most `limit` bytes.
template <typename Stream>
WholeBody ReadWholeBody(Stream& stream, size_t limit, HANDLE stop,
                        const std::function<void()>& eachRound = {}) {
    class MemorySink final : public BodySink {
    public:
        explicit MemorySink(size_t limit) : limit_(limit) {}
        uint8_t* Buffer(size_t& room) override {
            if (filled_ == bytes_.size()) {
                if (bytes_.size() >= limit_) return nullptr;
                const size_t grown = bytes_.empty() ? kFirstBodyCapacity : bytes_.size() * 2;
                bytes_.resize(grown < limit_ ? grown : limit_);
            }
            room = bytes_.size() - filled_;
            return reinterpret_cast<uint8_t*>(&bytes_[filled_]);
        }
        bool Take(uint8_t*, size_t length) override {
            filled_ += length;
            return true;
        }
        std::string Finish() {
            bytes_.resize(filled_);
            return std::move(bytes_);
        }

    private:
        const size_t limit_;
        std::string bytes_;
        size_t filled_ = 0;
    };

    WholeBody body;
    MemorySink sink(limit);
    try {
        body.result = StreamBody(stream, limit, stop, sink, eachRound);
    } catch (const std::bad_alloc&) {
        body.result = BodyResult::kFailed;
    }
    // Only a whole body is kept: a half answer is no answer.
    if (body.result == BodyResult::kComplete) body.bytes = sink.Finish();
    return body;
}
