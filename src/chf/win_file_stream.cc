/*
 * Implements the stream interface over a Win32 file handle. Each method makes one Win32 call and
 * turns any failure into a StreamError through Fail, which receives the code of the operation that
 * failed. Truncate and Extend both go through SetEnd, which moves the file pointer to the new
 * size, sets the end of file there and moves back, so the caller's position survives.
 * OpenFileStream maps the access mode to CreateFileW flags, and OpenChunkFile opens a path for
 * reading and builds a chunk file on it.
 */
#include "chf/win_file_stream.h"

#include "chf/chunk_file.h"

namespace chf {

namespace {

// SetFilePointer and GetFileSize answer an all-ones value both on failure
// and for a legitimate low half; only a set last error tells them apart.
bool FailedWithAllOnes(DWORD result) {
    return result == INVALID_SET_FILE_POINTER && ::GetLastError() != NO_ERROR;
}

}  // namespace

void CWinFileStream::Fail(int operation) {
    throw StreamError(operation);
}

uint64_t CWinFileStream::GetPosition() {
    LONG high = 0;
    ::SetLastError(NO_ERROR);
    DWORD low = ::SetFilePointer(file_.get(), 0, &high, FILE_CURRENT);
    if (FailedWithAllOnes(low)) Fail(kGetPosition);
    // high goes through DWORD first so a negative LONG does not sign-extend into the upper bits;
    // -1 yields 0xFFFFFFFF00000000 before low is added in.
    return uint64_t(DWORD(high)) << 32 | low;
}

uint64_t CWinFileStream::GetSize() {
    DWORD high = 0;
    ::SetLastError(NO_ERROR);
    DWORD low = ::GetFileSize(file_.get(), &high);
    if (low == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR) Fail(kGetSize);
    return uint64_t(high) << 32 | low;
}

void CWinFileStream::Seek(uint64_t position) {
    // SetFilePointer takes a signed 64-bit distance.
    if (position > uint64_t(INT64_MAX)) Fail(kSeek);
    LONG high = LONG(position >> 32);
    ::SetLastError(NO_ERROR);
    // The low 32 bits go in the distance argument and the high 32 in high, which SetFilePointer
    // also overwrites with the new high half.
    DWORD low = ::SetFilePointer(file_.get(), LONG(DWORD(position)), &high, FILE_BEGIN);
    if (FailedWithAllOnes(low)) Fail(kSeek);
}

void CWinFileStream::Write(const void* buffer, int32_t count) {
    if (count < 0) Fail(kWrite);
    DWORD written = 0;
    // A short write counts as a failure as well.
    if (!::WriteFile(file_.get(), buffer, DWORD(count), &written, nullptr) ||
        written != DWORD(count))
        Fail(kWrite);
}

void CWinFileStream::Read(void* buffer, int32_t count) {
    if (count < 0) Fail(kRead);
    DWORD got = 0;
    if (!::ReadFile(file_.get(), buffer, DWORD(count), &got, nullptr) || got != DWORD(count))
        Fail(kRead);
}

void CWinFileStream::SetEnd(uint64_t size, int operation) {
    const uint64_t position = GetPosition();
    Seek(size);
    if (!::SetEndOfFile(file_.get())) {
        // Restored before failing, so the caller's position is unchanged either way.
        Seek(position);
        Fail(operation);
    }
    Seek(position);
}

void CWinFileStream::Truncate(uint64_t size) {
    SetEnd(size, kTruncate);
}

void CWinFileStream::Extend(uint64_t size) {
    SetEnd(size, kExtend);
}

IStream* OpenFileStream(const std::wstring& path, FileAccess access) {
    DWORD desired = GENERIC_READ;
    DWORD share = FILE_SHARE_READ;
    DWORD disposition = OPEN_EXISTING;
    // Any write access opens the file without sharing; read access lets others read only.
    if (access != FileAccess::Read) {
        desired |= GENERIC_WRITE;
        share = 0;
        if (access == FileAccess::Create) disposition = CREATE_ALWAYS;
    }
    HANDLE file = ::CreateFileW(path.c_str(), desired, share, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw StreamError();
    return new CWinFileStream(file);
}

CChunkFile* OpenChunkFile(const std::wstring& path) {
    RefPtr<IStream> stream(OpenFileStream(path, FileAccess::Read));
    return CreateChunkFile(stream.get());
}

}  // namespace chf
