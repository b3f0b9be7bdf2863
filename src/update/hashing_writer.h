// The installer's bytes, hashed and written on a thread of their own.
//
// Hashing is the slowest step of an installer download. The download thread
// receives into one of a few buffers and hands it over; this writer adds
// each buffer to the signature digests and then writes it to the file, in
// the order the buffers arrived, while the next one is being received. The
// digest still covers exactly what arrived, whatever happens to the file.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "update/signature_verifier.h"

class HashingWriter {
public:
    // Called on the writer's thread when a write fails, with the system's
    // error code; true tries the write again, false gives the download up.
    using WriteErrorHandler = std::function<bool(DWORD error)>;

    static constexpr size_t kBufferCount = 4;

    // `verifier` may be null (no key: nothing to hash). Neither it nor the
    // file is owned; both must outlive Finish.
    HashingWriter(SignatureVerifier* verifier, HANDLE file, size_t bufferSize, WriteErrorHandler onWriteError);
    ~HashingWriter();

    HashingWriter(const HashingWriter&) = delete;
    HashingWriter& operator=(const HashingWriter&) = delete;

    // A free buffer of bufferSize bytes to receive into; waits while every
    // buffer is still queued. Null once the writer has failed.
    uint8_t* Acquire();
    // Hands the buffer from Acquire over with its first `count` bytes; a
    // count of 0 returns it unused.
    void Submit(uint8_t* buffer, size_t count);
    // Waits until every submitted byte is hashed and written, and ends the
    // thread. False when a write was given up.
    bool Finish();
    // The body starts again from its first byte: waits until every submitted
    // byte is written, then empties the file and writes on from its start.
    // Only for a writer without a verifier (a digest cannot go back); false
    // then, when a write was given up or the file cannot be emptied.
    bool Rewind();

private:
    void Run();

    SignatureVerifier* verifier_;
    HANDLE file_;
    WriteErrorHandler onWriteError_;
    std::vector<std::vector<uint8_t>> buffers_;

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<uint8_t*> free_;
    struct Filled {
        uint8_t* bytes;
        size_t count;
    };
    std::deque<Filled> queued_;
    bool finishing_ = false;
    bool failed_ = false;
    bool writing_ = false;  // the thread holds a buffer taken from queued_
    std::thread thread_;
};
