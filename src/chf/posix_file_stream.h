// A stream over a POSIX file descriptor (native builds: the pack compiler
// and the tests run the container on Linux with it).
#pragma once

#include <string>

#include "chf/chunk_file.h"
#include "chf/stream.h"

namespace chf {

class PosixFileStream : public CBaseStream {
public:
    // Opens path (UTF-8); raises StreamError when it cannot.
    static PosixFileStream* Open(const std::string& path, FileAccess access);

    uint64_t GetPosition() override { return position_; }
    uint64_t GetSize() override;
    void Seek(uint64_t position) override { position_ = position; }
    void Write(const void* buffer, int32_t count) override;
    void Read(void* buffer, int32_t count) override;
    void Truncate(uint64_t size) override;
    void Extend(uint64_t size) override;
    ~PosixFileStream() override;

private:
    explicit PosixFileStream(int fd) noexcept : fd_(fd) {}
    void SetEnd(uint64_t size);

    int fd_;
    uint64_t position_ = 0;
};

}  // namespace chf
