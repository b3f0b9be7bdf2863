// A stream over a Win32 file handle.
#pragma once

#include <windows.h>

#include "chf/stream.h"
#include "frame/win_handle.h"

namespace chf {

class CWinFileStream : public CBaseStream {
public:
    // Operation codes handed to Fail.
    enum Operation {
        kGetPosition = 0,
        kGetSize = 1,
        kSeek = 2,
        kWrite = 3,
        kRead = 4,
        kTruncate = 5,
        kExtend = 6,
    };

    // Takes ownership of the handle; it is closed by the destructor.
    explicit CWinFileStream(HANDLE file) noexcept : file_(file) {}

    uint64_t GetPosition() override;
    uint64_t GetSize() override;
    void Seek(uint64_t position) override;
    void Write(const void* buffer, int32_t count) override;
    void Read(void* buffer, int32_t count) override;
    void Truncate(uint64_t size) override;
    void Extend(uint64_t size) override;
    // Raises StreamError, whatever the operation.
    [[noreturn]] virtual void Fail(int operation);

private:
    void SetEnd(uint64_t size, int operation);

    unique_hfile file_;
};

}  // namespace chf
