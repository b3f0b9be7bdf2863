#include "update/installer_download.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "frame/diagnostic_log.h"
#include "net/body_reader.h"
#include "net/http_error.h"
#include "net/resuming_stream.h"
#include "update/signing_key.h"

namespace {

constexpr DWORD kReadBackChunk = 1024 * 1024;

bool Stopped(HANDLE stopEvent) { return stopEvent && ::WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0; }

bool Rewind(HANDLE file) {
    LARGE_INTEGER zero{};
    return ::SetFilePointerEx(file, zero, nullptr, FILE_BEGIN) != 0;
}

// Hands each piece to the writer, which writes it behind the transfer, and
// reports progress. When the body starts again from its first byte, the
// file is emptied and the count with it: what is verified later is one
// body, never the beginning of one and the rest of another.
class WriterSink final : public BodySink {
public:
    WriterSink(QueuedFileWriter& writer, ResumingStream& stream, const InstallerDownloadRequest& request)
        : writer_(writer), stream_(stream), request_(request) {}

    uint8_t* Buffer(size_t& room) override {
        room = request_.chunk;
        return writer_.Acquire();  // null once a write failed for good
    }

    bool Take(uint8_t* buffer, size_t length) override {
        writer_.Submit(buffer, length);
        written_ += length;
        const int64_t total = stream_.GetContentLength();
        if (length > 0 && total > 0 && request_.onProgress) {
            const int position = static_cast<int>(static_cast<double>(written_) / static_cast<double>(total) *
                                                  kDownloadProgressRange);
            if (position != lastPosition_) {
                request_.onProgress(position);
                lastPosition_ = position;
            }
        }
        return true;
    }

    bool Restart() override {
        if (!writer_.Rewind()) return false;
        written_ = 0;
        return true;
    }

private:
    QueuedFileWriter& writer_;
    ResumingStream& stream_;
    const InstallerDownloadRequest& request_;
    uint64_t written_ = 0;
    int lastPosition_ = 0;
};

// Receives the body into `file`; what the transfer came to.
DownloadResult Receive(const InstallerDownloadRequest& request, HANDLE file, int32_t& httpStatus) {
    // Without someone to ask, a failed write gives the download up.
    QueuedFileWriter::WriteErrorHandler onWriteError = request.onWriteError;
    if (!onWriteError) onWriteError = [](DWORD) { return false; };
    QueuedFileWriter writer(file, request.chunk, onWriteError);
    DownloadResult result = DownloadResult::kNotRequested;
    try {
        // A lost connection is resumed where it broke off (see
        // ResumingStream); the file sees one body.
        ResumingStream stream;
        stream.SetStopEvent(request.stopEvent);
        if (stream.Open(request.url, request.proxy)) {
            WriterSink sink(writer, stream, request);
            switch (StreamBody(stream, request.sizeLimit, request.stopEvent, sink)) {
            case BodyResult::kComplete:
                result = DownloadResult::kVerified;  // so far: received whole
                break;
            case BodyResult::kStopped: result = DownloadResult::kStopped; break;
            case BodyResult::kFailed: result = DownloadResult::kWriteFailed; break;
            case BodyResult::kTooLarge: {
                // An announced length above the limit is refused before any
                // byte is written; a body that runs past it is cut there.
                const int64_t total = stream.GetContentLength();
                if (total > 0 && static_cast<uint64_t>(total) > request.sizeLimit) {
                    LogLine("ERROR: The installer announces " + std::to_string(total) +
                            " bytes, more than the limit of " + std::to_string(request.sizeLimit) + ".");
                } else {
                    LogLine("ERROR: The installer runs past the limit of " + std::to_string(request.sizeLimit) +
                            " bytes.");
                }
                result = DownloadResult::kTooLarge;
                break;
            }
            }
        }
        stream.Close();
    } catch (const CHTTPError& error) {
        httpStatus = error.code();
        result = DownloadResult::kHttpError;
    } catch (const std::exception& error) {
        LogLine(std::string("ERROR: ") + error.what());
        result = DownloadResult::kTransferFailed;
    }
    if (!writer.Finish() && (result == DownloadResult::kVerified || result == DownloadResult::kNotRequested))
        result = DownloadResult::kWriteFailed;
    return result;
}

}  // namespace

const char* DescribeDownloadResult(DownloadResult result) {
    switch (result) {
    case DownloadResult::kVerified: return "complete and verified";
    case DownloadResult::kStopped: return "stopped";
    case DownloadResult::kNoFile: return "the installer file cannot be created";
    case DownloadResult::kWriteFailed: return "the installer file cannot be written";
    case DownloadResult::kHttpError: return "the server answered with status";
    case DownloadResult::kTransferFailed: return "the transfer failed";
    case DownloadResult::kNotRequested: return "the address cannot be requested or the body did not end";
    case DownloadResult::kTooLarge: return "the installer is larger than the limit";
    case DownloadResult::kSignatureInvalid: return "the locked installer's signature does not hold";
    }
    return "unknown";
}

unique_hfile LockFileForReading(const std::wstring& path) {
    // Read sharing only: no handle that writes, renames or deletes can be
    // opened while this one lives, and none that writes may exist already.
    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN,
                                    nullptr));
    if (!file) return file;
    // A link planted in the file's place would lock the link, not what runs.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        file.reset();
        ::SetLastError(ERROR_ACCESS_DENIED);
    }
    return file;
}

bool VerifyLockedFile(HANDLE file, const std::vector<std::string>& publicKeys,
                      const InstallerSignatures& signatures, HANDLE stopEvent) {
    const bool wantSha256 = signatures.hasSha256 || kRequireSha256Signature || !signatures.sha256Hex.empty();
    SignatureVerifierPtr verifier(CreateSignatureVerifier(
        publicKeys, wantSha256 ? SignatureDigests::kSha1AndSha256 : SignatureDigests::kSha1));
    if (!verifier || !Rewind(file)) return false;
    std::vector<uint8_t> buffer(kReadBackChunk);
    for (;;) {
        if (Stopped(stopEvent)) return false;
        DWORD done = 0;
        if (!::ReadFile(file, buffer.data(), kReadBackChunk, &done, nullptr)) return false;
        if (done == 0) break;
        UpdateSignatureVerifier(verifier.get(), buffer.data(), done);
    }
    return FinishSignatureVerifier(verifier.release(), signatures, kRequireSha256Signature);
}

bool SameFileBytes(HANDLE first, HANDLE second) {
    LARGE_INTEGER firstSize{}, secondSize{};
    if (!::GetFileSizeEx(first, &firstSize) || !::GetFileSizeEx(second, &secondSize) ||
        firstSize.QuadPart != secondSize.QuadPart || !Rewind(first) || !Rewind(second))
        return false;
    std::vector<uint8_t> a(kReadBackChunk), b(kReadBackChunk);
    for (;;) {
        DWORD readA = 0, readB = 0;
        if (!::ReadFile(first, a.data(), kReadBackChunk, &readA, nullptr) ||
            !::ReadFile(second, b.data(), kReadBackChunk, &readB, nullptr) || readA != readB)
            return false;
        if (readA == 0) return true;
        if (!std::equal(a.begin(), a.begin() + readA, b.begin())) return false;
    }
}

InstallerDownload DownloadInstaller(const InstallerDownloadRequest& request) {
    InstallerDownload download;
    {
        // A new file only: the folder is fresh, so a name that exists was put
        // there by someone else (perhaps as a link to a file of the user's).
        unique_hfile file(::CreateFileW(request.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            LogLine("ERROR: The installer file cannot be created (system error " + std::to_string(::GetLastError()) +
                    ").");
            download.result = DownloadResult::kNoFile;
            return download;
        }
        download.result = Receive(request, file.get(), download.httpStatus);
    }
    if (download.result != DownloadResult::kVerified) return download;
    if (request.afterWritten) request.afterWritten(request.path);
    // The verdict that counts: over the bytes read back through the lock
    // that is held until the installer has started.
    download.lock = LockFileForReading(request.path);
    if (!download.lock) {
        LogLine("ERROR: The installer cannot be locked (system error " + std::to_string(::GetLastError()) + ").");
        download.result = DownloadResult::kSignatureInvalid;
        return download;
    }
    LARGE_INTEGER size{};
    if (request.hasExpectedSize &&
        (!::GetFileSizeEx(download.lock.get(), &size) || static_cast<uint64_t>(size.QuadPart) != request.expectedSize)) {
        LogLine("ERROR: The installer's size is not the one the answer signed (" + std::to_string(request.expectedSize) +
                " bytes).");
        download.lock.reset();
        download.result = DownloadResult::kSignatureInvalid;
        return download;
    }
    if (!VerifyLockedFile(download.lock.get(), request.publicKeys, request.signatures, request.stopEvent)) {
        download.lock.reset();
        download.result = Stopped(request.stopEvent) ? DownloadResult::kStopped : DownloadResult::kSignatureInvalid;
    }
    return download;
}
