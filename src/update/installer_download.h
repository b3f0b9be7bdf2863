// The download of an update's installer: received into a new file (a lost
// connection resumed, a body that starts again written from the file's
// start), cut at a size limit, then locked against writers and checked by
// its signature over the bytes read back through that lock. The verdict is
// therefore for the file that will be started, not for the bytes as they
// went past, however many connections brought them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frame/proxy_rules.h"
#include "frame/win_handle.h"
#include "update/queued_file_writer.h"
#include "update/signature_verifier.h"

// The largest installer a download takes unless told otherwise: a build
// setting (VEL_UPDATE_MAX_INSTALLER_BYTES), 4 GiB by default.
#ifndef VEL_UPDATE_MAX_INSTALLER_BYTES
#define VEL_UPDATE_MAX_INSTALLER_BYTES 4294967296ull
#endif
constexpr uint64_t kMaxInstallerBytes = VEL_UPDATE_MAX_INSTALLER_BYTES;
// Progress positions run from 0 to this.
constexpr int kDownloadProgressRange = 10000;

enum class DownloadResult {
    kVerified,          // complete, locked, and its signature holds over the locked bytes
    kStopped,           // the stop event was set
    kNoFile,            // the file cannot be created
    kWriteFailed,       // a write failed and was given up
    kHttpError,         // the server answered with an error status (httpStatus)
    kTransferFailed,    // any other failure of the transfer (socket, TLS, protocol)
    kNotRequested,      // the address cannot be requested, or the body did not end
    kTooLarge,          // announced or sent more than the limit
    kSignatureInvalid,  // the locked file cannot be read or its signature does not hold
};

// For the diagnostic log: "the installer is larger than the limit", ...
const char* DescribeDownloadResult(DownloadResult result);

struct InstallerDownloadRequest {
    std::string url;
    ProxySettings proxy;
    std::wstring path;  // must not exist yet
    std::vector<std::string> publicKeys;  // the trusted installer keys
    InstallerSignatures signatures;
    uint64_t sizeLimit = kMaxInstallerBytes;
    // The size a signed answer names: the file must have exactly this many
    // bytes (the limit is set no higher by the caller).
    bool hasExpectedSize = false;
    uint64_t expectedSize = 0;
    HANDLE stopEvent = nullptr;  // not owned; may be null
    size_t chunk = 1024 * 1024;
    // Progress, 0 to 10000, when the length is known; on the worker.
    std::function<void(int position)> onProgress;
    // A write failed: true tries it again (see QueuedFileWriter).
    QueuedFileWriter::WriteErrorHandler onWriteError;
    // Test seam: runs once the file is written and closed, before the lock.
    std::function<void(const std::wstring& path)> afterWritten;
};

struct InstallerDownload {
    DownloadResult result = DownloadResult::kNotRequested;
    int32_t httpStatus = 0;  // with kHttpError
    // With kVerified: the file, open for reading with read sharing only, so
    // nobody can write, rename or delete it while it is held.
    unique_hfile lock;
};

InstallerDownload DownloadInstaller(const InstallerDownloadRequest& request);

// Opens `path` as a lock (read access, read sharing only, never through a
// link); none when it cannot be locked.
unique_hfile LockFileForReading(const std::wstring& path);

// True when the signature(s) hold over every byte of the locked file, read
// from its start, for one of the keys (and the SHA-256 a signed answer
// named, if any, matches). Stops (false) when `stopEvent` is set.
bool VerifyLockedFile(HANDLE file, const std::vector<std::string>& publicKeys,
                      const InstallerSignatures& signatures, HANDLE stopEvent);

// True when both files hold the same bytes (both read from their start).
bool SameFileBytes(HANDLE first, HANDLE second);
