// The body reader against a stream that plays a script of rounds: the
// limit (announced, crossed, met exactly), stop, a sink that gives up, a
// body that starts again, and what is handed over in each case.
#include "net/body_reader.h"

#include "frame/win_handle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One ReadSome: the bytes it brings, the announced length from then on,
// whether the body has ended after it, whether it starts the body again.
struct Round {
    std::string bytes;
    int64_t announced = -1;
    bool ends = false;
    bool restart = false;
    bool fails = false;
};

class ScriptedStream {
public:
    explicit ScriptedStream(std::deque<Round> rounds) : rounds_(std::move(rounds)) {}

    size_t ReadSome(void* buffer, size_t length) {
        if (rounds_.empty()) return 0;  // a stalled server
        Round& round = rounds_.front();
        if (round.fails) throw std::runtime_error("connection lost");
        announced_ = round.announced;
        restart_ = restart_ || round.restart;
        round.restart = false;  // with the round's first bytes only
        const size_t n = std::min(length, round.bytes.size());
        std::memcpy(buffer, round.bytes.data(), n);
        round.bytes.erase(0, n);
        if (round.bytes.empty()) {
            ended_ = round.ends;
            rounds_.pop_front();
        }
        return n;
    }
    bool IsComplete() const { return ended_; }
    int64_t GetContentLength() const { return announced_; }
    bool TakeRestart() {
        const bool restarted = restart_;
        restart_ = false;
        return restarted;
    }
    void WaitForActivity(DWORD) { ++waits; }

    int waits = 0;

private:
    std::deque<Round> rounds_;
    int64_t announced_ = -1;
    bool ended_ = false;
    bool restart_ = false;
};

// Keeps what it is handed, lending at most `piece` bytes at a time.
class RecordingSink final : public BodySink {
public:
    explicit RecordingSink(size_t piece, size_t failAfter = SIZE_MAX) : piece_(piece), failAfter_(failAfter) {}
    uint8_t* Buffer(size_t& room) override {
        if (lent_) throw std::logic_error("buffer lent twice");
        buffer_.assign(piece_, 0);
        room = piece_;
        lent_ = true;
        return buffer_.data();
    }
    bool Take(uint8_t* buffer, size_t length) override {
        if (!lent_ || buffer != buffer_.data()) throw std::logic_error("a buffer that was not lent");
        lent_ = false;
        kept.append(reinterpret_cast<const char*>(buffer), length);
        return kept.size() <= failAfter_;
    }
    bool Restart() override {
        ++restarts;
        kept.clear();
        return true;
    }
    bool lent() const { return lent_; }

    std::string kept;
    int restarts = 0;

private:
    std::vector<uint8_t> buffer_;
    size_t piece_;
    size_t failAfter_;
    bool lent_ = false;
};

struct Case {
    const char* name;
    std::deque<Round> rounds;
    uint64_t limit;
    BodyResult result;
    std::string kept;
};

TEST(BodyReader, StreamsUpToTheLimit) {
    const Case cases[] = {
        {"whole body in pieces", {{"hello "}, {""}, {"world", 11, true}}, 100, BodyResult::kComplete, "hello world"},
        {"body exactly at the limit", {{"12345"}, {"", -1, true}}, 5, BodyResult::kComplete, "12345"},
        {"crosses the limit: cut there", {{"1234"}, {"5678", -1, true}}, 6, BodyResult::kTooLarge, "123456"},
        {"announced above the limit: nothing kept", {{"abc", 1000}}, 10, BodyResult::kTooLarge, ""},
        {"empty body", {{"", 0, true}}, 10, BodyResult::kComplete, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedStream stream(c.rounds);
        RecordingSink sink(4);
        EXPECT_EQ(StreamBody(stream, c.limit, nullptr, sink), c.result);
        EXPECT_EQ(sink.kept, c.kept);
        EXPECT_FALSE(sink.lent());
    }
}

TEST(BodyReader, OnlyAnEmptyRoundWaits) {
    ScriptedStream stream({{"ab"}, {""}, {""}, {"cd", -1, true}});
    RecordingSink sink(16);
    int rounds = 0;
    EXPECT_EQ(StreamBody(stream, 100, nullptr, sink, [&] { ++rounds; }), BodyResult::kComplete);
    EXPECT_EQ(stream.waits, 2);
    EXPECT_EQ(rounds, 3);  // not after the round that ended the body
}

TEST(BodyReader, StopsFailsAndRestarts) {
    unique_event stop(::CreateEventW(nullptr, TRUE, TRUE, nullptr));
    {
        ScriptedStream stream({{"abc", -1, true}});
        RecordingSink sink(16);
        EXPECT_EQ(StreamBody(stream, 100, stop.get(), sink), BodyResult::kStopped);
        EXPECT_EQ(sink.kept, "");
    }
    {
        ScriptedStream stream({{"abcd"}, {"efgh", -1, true}});
        RecordingSink sink(4, 4);
        EXPECT_EQ(StreamBody(stream, 100, nullptr, sink), BodyResult::kFailed);
    }
    {
        // The lent buffer comes back when the stream throws.
        ScriptedStream stream({{"ab"}, {"", -1, false, false, true}});
        RecordingSink sink(16);
        EXPECT_THROW(StreamBody(stream, 100, nullptr, sink), std::runtime_error);
        EXPECT_FALSE(sink.lent());
    }
    {
        // A body that starts again counts against the limit from its start.
        ScriptedStream stream({{"12345"}, {"ABCDE", -1, false, true}, {"F", -1, true}});
        RecordingSink sink(8);
        EXPECT_EQ(StreamBody(stream, 6, nullptr, sink), BodyResult::kComplete);
        EXPECT_EQ(sink.restarts, 1);
        EXPECT_EQ(sink.kept, "ABCDEF");
    }
}

TEST(BodyReader, ReadsWholeBodiesIntoMemory) {
    const std::string big(3 * kFirstBodyCapacity + 17, 'x');
    {
        ScriptedStream stream({{big.substr(0, 1000)}, {big.substr(1000), -1, true}});
        const WholeBody body = ReadWholeBody(stream, big.size(), nullptr);
        EXPECT_EQ(body.result, BodyResult::kComplete);
        EXPECT_EQ(body.bytes, big);
    }
    {
        ScriptedStream stream({{big, -1, true}});
        const WholeBody body = ReadWholeBody(stream, big.size() - 1, nullptr);
        EXPECT_EQ(body.result, BodyResult::kTooLarge);
        EXPECT_TRUE(body.bytes.empty());  // no half body
    }
}

}  // namespace
