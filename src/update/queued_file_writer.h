// The installer's bytes, written on a thread of their own.
//
// The download thread receives into one of a few buffers and hands it over;
// this writer writes each buffer to the file, in the order the buffers
// arrived, while the next one is being received. (The signature is checked
// afterwards, over the locked file.)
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

class QueuedFileWriter {
public:
    // Called on the writer's thread when a write fails, with the system's
    // error code; true tries the write again, false gives the download up.
    using WriteErrorHandler = std::function<bool(DWORD error)>;

    static constexpr size_t kBufferCount = 4;

    // The file is not owned; it must outlive Finish.
    QueuedFileWriter(HANDLE file, size_t bufferSize, WriteErrorHandler onWriteError);
    ~QueuedFileWriter();

    QueuedFileWriter(const QueuedFileWriter&) = delete;
    QueuedFileWriter& operator=(const QueuedFileWriter&) = delete;

    // A free buffer of bufferSize bytes to receive into; waits while every
    // buffer is still queued. Null once the writer has failed.
    uint8_t* Acquire();
    // Hands the buffer from Acquire over with its first `count` bytes; a
    // count of 0 returns it unused.
    void Submit(uint8_t* buffer, size_t count);
    // Waits until every submitted byte is written, and ends the
    // thread. False when a write was given up.
    bool Finish();
    // The body starts again from its first byte: waits until every submitted
    // byte is written, then empties the file and writes on from its start.
    // False when a write was given up or the file cannot be emptied.
    bool Rewind();

private:
    void Run();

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
