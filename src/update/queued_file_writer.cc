/*
 * Writes buffers handed over by a producer to a file on a worker thread, in the order they were
 * submitted, while the producer fills the next one. A fixed set of kBufferCount buffers moves
 * between free_ and queued_ under one mutex, and one condition variable wakes both sides on every
 * change. Once the handler gives up a write, failed_ is set: Acquire returns null and later
 * submissions are dropped. Finish drains the queue and joins the thread; Rewind waits for an empty
 * queue before truncating.
 */
#include "update/queued_file_writer.h"

#include <utility>

QueuedFileWriter::QueuedFileWriter(HANDLE file, size_t bufferSize, WriteErrorHandler onWriteError)
    : file_(file), onWriteError_(std::move(onWriteError)), buffers_(kBufferCount) {
    for (auto& buffer : buffers_) {
        buffer.resize(bufferSize);
        // free_ holds pointers into buffers_, whose outer vector is not resized after this loop,
        // so the pointers stay valid.
        free_.push_back(buffer.data());
    }
    thread_ = std::thread([this] { Run(); });
}

QueuedFileWriter::~QueuedFileWriter() { Finish(); }

uint8_t* QueuedFileWriter::Acquire() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return failed_ || !free_.empty(); });
    if (failed_) return nullptr;
    uint8_t* buffer = free_.back();
    free_.pop_back();
    return buffer;
}

void QueuedFileWriter::Submit(uint8_t* buffer, size_t count) {
    if (buffer == nullptr) return;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (count == 0 || failed_)
            free_.push_back(buffer);
        else
            queued_.push_back(Filled{buffer, count});
    }
    changed_.notify_all();
}

bool QueuedFileWriter::Finish() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        finishing_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> hold(lock_);
    return !failed_;
}

bool QueuedFileWriter::Rewind() {
    std::unique_lock<std::mutex> hold(lock_);
    // Waiting on writing_ as well as on an empty queue keeps the file pointer from moving under a
    // write still in progress.
    changed_.wait(hold, [this] { return failed_ || (queued_.empty() && !writing_); });
    if (failed_) return false;
    // Nothing is being written now, and nothing more is until Submit.
    LARGE_INTEGER start{};
    return ::SetFilePointerEx(file_, start, nullptr, FILE_BEGIN) && ::SetEndOfFile(file_);
}

void QueuedFileWriter::Run() {
    for (;;) {
        Filled next{};
        {
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold, [this] { return finishing_ || !queued_.empty(); });
            if (queued_.empty()) return;  // finishing, and everything is written
            next = queued_.front();
            queued_.pop_front();
            writing_ = true;
        }
        bool ok = true;
        size_t written = 0;
        while (written < next.count) {
            DWORD count = 0;
            const BOOL wrote = ::WriteFile(file_, next.bytes + written, static_cast<DWORD>(next.count - written),
                                           &count, nullptr);
            written += count;
            // A short write loops back for the rest only if the handler agrees; a call that
            // succeeded but wrote too few bytes is reported to it as ERROR_WRITE_FAULT.
            if (written == next.count) break;
            if (!onWriteError_(wrote ? ERROR_WRITE_FAULT : ::GetLastError())) {
                ok = false;
                break;
            }
        }
        {
            std::lock_guard<std::mutex> hold(lock_);
            free_.push_back(next.bytes);
            writing_ = false;
            if (!ok) {
                // The rest is never written: the buffers go back unread.
                failed_ = true;
                for (const Filled& left : queued_) free_.push_back(left.bytes);
                queued_.clear();
            }
        }
        changed_.notify_all();
    }
}
