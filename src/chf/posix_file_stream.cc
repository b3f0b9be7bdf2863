/*
 * Implements the chunk container's file stream over a POSIX descriptor. Reads and writes go
 * through pread and pwrite at the stream's own position_, so the descriptor's shared offset is
 * never moved. Truncate and Extend both set the file length with ftruncate, which CBaseStream's
 * space moves rely on. Every failure raises StreamError, including a file that ends before a read
 * is satisfied. OpenFileStream and OpenChunkFile bind the platform-free path entry points to this
 * stream after converting the UTF-16 path to UTF-8.
 */
#include "chf/posix_file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "frame/utf8.h"

namespace chf {

namespace {

// Largest offset an off_t can carry. Positions and sizes above it are refused before the cast to
// off_t, where they would turn negative.
constexpr uint64_t kMaxOffset = uint64_t(std::numeric_limits<off_t>::max());

}  // namespace

PosixFileStream* PosixFileStream::Open(const std::string& path, FileAccess access) {
    // O_CLOEXEC keeps the descriptor out of programs started by exec.
    int flags = O_CLOEXEC;
    switch (access) {
    case FileAccess::Read: flags |= O_RDONLY; break;
    case FileAccess::ReadWrite: flags |= O_RDWR; break;
    case FileAccess::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    }
    int fd;
    do {
        // The 0644 mode only matters when O_CREAT makes a new file. The open is retried while a
        // signal interrupts it.
        fd = ::open(path.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw StreamError();
    return new PosixFileStream(fd);
}

PosixFileStream::~PosixFileStream() {
    ::close(fd_);
}

uint64_t PosixFileStream::GetSize() {
    struct stat info;
    if (::fstat(fd_, &info) != 0) throw StreamError();
    return uint64_t(info.st_size);
}

void PosixFileStream::Write(const void* buffer, int32_t count) {
    // Rejects a negative count and an end beyond kMaxOffset. For example, position kMaxOffset - 3
    // with count 4 fails here before any byte is written.
    if (count < 0 || position_ > kMaxOffset - uint64_t(count)) throw StreamError();
    auto* bytes = static_cast<const uint8_t*>(buffer);
    size_t done = 0;
    while (done < size_t(count)) {
        // pwrite may write fewer bytes than asked, so the loop resumes at position_ + done.
        // position_ only advances once all count bytes are out; a failure partway leaves it where
        // it was.
        ssize_t n = ::pwrite(fd_, bytes + done, size_t(count) - done, off_t(position_ + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw StreamError();
        done += size_t(n);
    }
    position_ += uint64_t(count);
}

void PosixFileStream::Read(void* buffer, int32_t count) {
    if (count < 0 || position_ > kMaxOffset - uint64_t(count)) throw StreamError();
    auto* bytes = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < size_t(count)) {
        // Short reads are continued the same way. A failure after some bytes arrived leaves those
        // bytes in buffer but does not move the position.
        ssize_t n = ::pread(fd_, bytes + done, size_t(count) - done, off_t(position_ + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw StreamError();  // 0: the file ended first
        done += size_t(n);
    }
    position_ += uint64_t(count);
}

void PosixFileStream::SetEnd(uint64_t size) {
    // A size above kMaxOffset would become a negative off_t.
    if (size > kMaxOffset) throw StreamError();
    int rc;
    do {
        rc = ::ftruncate(fd_, off_t(size));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) throw StreamError();
}

// Both Truncate and Extend go through SetEnd, because ftruncate shortens or lengthens the file.
// Lengthened bytes read as zeros.
void PosixFileStream::Truncate(uint64_t size) {
    SetEnd(size);
}

void PosixFileStream::Extend(uint64_t size) {
    SetEnd(size);
}

IStream* OpenFileStream(const std::wstring& path, FileAccess access) {
    return PosixFileStream::Open(Utf16ToUtf8(path), access);
}

// The reference taken here is dropped at return. CreateChunkFile takes its own reference, so the
// file keeps the stream open. If CreateChunkFile throws, the RefPtr still releases the stream.
CChunkFile* OpenChunkFile(const std::wstring& path) {
    RefPtr<IStream> stream(OpenFileStream(path, FileAccess::Read));
    return CreateChunkFile(stream.get());
}

}  // namespace chf
