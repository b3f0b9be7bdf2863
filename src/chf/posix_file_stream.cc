#include "chf/posix_file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

namespace chf {

namespace {

constexpr uint64_t kMaxOffset = uint64_t(std::numeric_limits<off_t>::max());

// UTF-16 code units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string ToUtf8(const std::wstring& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = uint16_t(text[i]);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() &&
            uint16_t(text[i + 1]) >= 0xDC00 && uint16_t(text[i + 1]) < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (uint16_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

CPosixFileStream* CPosixFileStream::Open(const std::string& path, FileAccess access) {
    int flags = O_CLOEXEC;
    switch (access) {
    case FileAccess::Read: flags |= O_RDONLY; break;
    case FileAccess::ReadWrite: flags |= O_RDWR; break;
    case FileAccess::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw CStreamError();
    return new CPosixFileStream(fd);
}

CPosixFileStream::~CPosixFileStream() {
    ::close(fd_);
}

uint64_t CPosixFileStream::GetSize() {
    struct stat info;
    if (::fstat(fd_, &info) != 0) throw CStreamError();
    return uint64_t(info.st_size);
}

void CPosixFileStream::Write(const void* buffer, int32_t count) {
    if (count < 0 || position_ > kMaxOffset - uint64_t(count)) throw CStreamError();
    auto* bytes = static_cast<const uint8_t*>(buffer);
    size_t done = 0;
    while (done < size_t(count)) {
        ssize_t n = ::pwrite(fd_, bytes + done, size_t(count) - done, off_t(position_ + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw CStreamError();
        done += size_t(n);
    }
    position_ += uint64_t(count);
}

void CPosixFileStream::Read(void* buffer, int32_t count) {
    if (count < 0 || position_ > kMaxOffset - uint64_t(count)) throw CStreamError();
    auto* bytes = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < size_t(count)) {
        ssize_t n = ::pread(fd_, bytes + done, size_t(count) - done, off_t(position_ + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw CStreamError();  // 0: the file ended first
        done += size_t(n);
    }
    position_ += uint64_t(count);
}

void CPosixFileStream::SetEnd(uint64_t size) {
    if (size > kMaxOffset) throw CStreamError();
    int rc;
    do {
        rc = ::ftruncate(fd_, off_t(size));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) throw CStreamError();
}

void CPosixFileStream::Truncate(uint64_t size) {
    SetEnd(size);
}

void CPosixFileStream::Extend(uint64_t size) {
    SetEnd(size);
}

IStream* OpenFileStream(const std::wstring& path, FileAccess access) {
    return CPosixFileStream::Open(ToUtf8(path), access);
}

CChunkFile* OpenChunkFile(const std::wstring& path) {
    RefPtr<IStream> stream(OpenFileStream(path, FileAccess::Read));
    return CreateChunkFile(stream.get());
}

}  // namespace chf
