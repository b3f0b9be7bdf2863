/*
 * Runs one HTTP download to a file on its own thread and exposes it to C callers through
 * handle-based exports. Start copies the settings into job_, creates the destination file and
 * launches WorkerMain, which runs Transfer: a ResumingStream feeds StreamBody, whose FileSink
 * writes each piece and reports progress through SetProgress. progress_, finished_ and success_
 * are shared with the polling host under lock_. abortEvent_ is handed to the stream and to
 * StreamBody; Abort signals it and joins the worker, and RunWorker records the result and posts
 * the end message.
 */
#define VEL_RIRA_BUILDING
#include "net/http_download.h"

#include "frame/export_guard.h"
#include "net/body_reader.h"
#include "net/resuming_stream.h"
#include "vel_rira.h"

#include <exception>
#include <functional>
#include <memory>
#include <new>

// A manual-reset event, created unsignaled. A constructor has no result to report failure through,
// so a missing event throws.
HTTPDownload::HTTPDownload() : abortEvent_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (!abortEvent_) throw std::bad_alloc();
}

HTTPDownload::~HTTPDownload() {
    // Joins the worker before the members it uses (file_, job_, lock_, the event) are destroyed.
    Abort();
}

void HTTPDownload::SetCallbackWindow(HWND window, UINT message) {
    callbackWindow_ = window;
    callbackMessage_ = message;
}

void HTTPDownload::SetURL(const std::string& url) {
    url_ = url;
}

void HTTPDownload::SetProxy(const std::string& host, int32_t port, bool preResolve) {
    proxyHost_ = host;
    proxyPort_ = port;
    proxyPreResolve_ = preResolve;
}

void HTTPDownload::SetDestFile(const std::wstring& path) {
    destFile_ = path;
}

bool HTTPDownload::Start() {
    // Joins any earlier worker first, so none still uses file_ or job_ while they are replaced.
    Abort();
    if (url_.empty() || destFile_.empty()) return false;

    // CREATE_ALWAYS truncates an existing file. Share mode 0 keeps it from being opened elsewhere
    // until the worker closes it.
    file_.reset(::CreateFileW(destFile_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_) return false;

    // The snapshot the worker reads, so setters called during a run cannot race with it.
    job_ = Job{url_, proxyHost_, proxyPort_, proxyPreResolve_, timeoutMs_, callbackWindow_,
               callbackMessage_};
    {
        // finished_ turns false before the thread exists, so a HasFinished poll right after a true
        // Start already sees it running.
        cs_lock guard(lock_);
        finished_ = false;
        success_ = false;
        progress_ = kProgressUnknown;
    }
    worker_.reset(::CreateThread(nullptr, 0, &HTTPDownload::WorkerMain, this, 0, nullptr));
    // success_ stays false, so GetResult then answers 0, and no end message is posted.
    if (!worker_) {
        file_.reset();
        cs_lock guard(lock_);
        finished_ = true;
        return false;
    }
    return true;
}

// With no worker this does nothing. A finished worker is still joined at once and its handle
// released.
bool HTTPDownload::Abort() {
    if (worker_) {
        ::SetEvent(abortEvent_.get());
        ::WaitForSingleObject(worker_.get(), INFINITE);
        // The event is reset only after the join, so the next run's stream does not start already
        // stopped.
        worker_.reset();
        ::ResetEvent(abortEvent_.get());
    }
    return true;
}

int32_t HTTPDownload::GetProgress() {
    cs_lock guard(lock_);
    return progress_;
}

bool HTTPDownload::HasFinished() {
    cs_lock guard(lock_);
    return finished_;
}

int32_t HTTPDownload::GetResult() {
    cs_lock guard(lock_);
    // Answers -1 while running; success_ is only meaningful once finished_ is set.
    if (!finished_) return -1;
    return success_ ? 1 : 0;
}

void HTTPDownload::SetProgress(int32_t value) {
    cs_lock guard(lock_);
    progress_ = value;
}

// self is the HTTPDownload that Start passed to CreateThread.
DWORD WINAPI HTTPDownload::WorkerMain(void* self) {
    static_cast<HTTPDownload*>(self)->RunWorker();
    return 0;
}

void HTTPDownload::RunWorker() {
    bool complete = false;
    // No exception may leave the thread function, so every error is folded into a failed result
    // here.
    try {
        complete = Transfer(file_.get());
    } catch (...) {
        // Socket, HTTP and protocol errors alike end the download as failed;
        // the reason is not kept.
        complete = false;
    }
    // The file is closed before finished_ is set, so a host that sees the download finished can
    // open the file despite share mode 0.
    file_.reset();  // the file stays with whatever was written

    cs_lock guard(lock_);
    success_ = complete;
    finished_ = true;
    // Posted on success, failure and abort alike, with wParam 1 or 0 and lParam the object's
    // address.
    if (job_.callbackWindow) {
        ::PostMessageA(job_.callbackWindow, job_.callbackMessage, complete ? 1 : 0,
                       reinterpret_cast<LPARAM>(this));
    }
}

namespace {

// Writes the body to the file as it arrives, with the download's progress.
class FileSink final : public BodySink {
public:
    // progress receives values in 0..kProgressFull, computed in Take.
    FileSink(HANDLE file, ResumingStream& stream, std::function<void(int32_t)> progress)
        : file_(file),
          stream_(stream),
          progress_(std::move(progress)),
          piece_(new uint8_t[HTTPDownload::kArrivedPieceSize]) {}

    // Always lends the same buffer, so every piece holds at most kArrivedPieceSize bytes.
    uint8_t* Buffer(size_t& room) override {
        room = HTTPDownload::kArrivedPieceSize;
        return piece_.get();
    }

    // The total is asked of the stream while it is still -1, so it is taken as soon as the stream
    // knows it. With no positive total, no progress is reported and it stays unknown. Example:
    // 250000 of 1000000 bytes gives 0.25 × 10000 = 2500.
    bool Take(uint8_t* buffer, size_t length) override {
        if (length > 0) {
            DWORD done = 0;
            if (!::WriteFile(file_, buffer, static_cast<DWORD>(length), &done, nullptr) || done != length)
                return false;
        }
        written_ += length;
        if (total_ == -1) total_ = stream_.GetContentLength();
        if (total_ > 0) {
            const double share = static_cast<double>(written_) / static_cast<double>(total_);
            progress_(static_cast<int32_t>(share * HTTPDownload::kProgressFull));
        }
        return true;
    }

    // Truncating the file to zero and forgetting the total make the restarted body count from
    // scratch.
    bool Restart() override {
        // The body begins again: so does the file.
        LARGE_INTEGER start{};
        if (!::SetFilePointerEx(file_, start, nullptr, FILE_BEGIN) || !::SetEndOfFile(file_)) return false;
        written_ = 0;
        total_ = -1;
        return true;
    }

private:
    HANDLE file_;
    ResumingStream& stream_;
    std::function<void(int32_t)> progress_;
    std::unique_ptr<uint8_t[]> piece_;
    uint64_t written_ = 0;
    int64_t total_ = -1;
};

}  // namespace

bool HTTPDownload::Transfer(HANDLE file) {
    // A lost connection is resumed where it broke off; the file sees one body.
    ResumingStream stream;
    stream.SetStopEvent(abortEvent_.get());
    // Progress is reset before opening, so a run that fails to open shows unknown progress.
    SetProgress(kProgressUnknown);
    if (!stream.Open(job_.url, job_.proxyHost, job_.proxyPort, job_.proxyPreResolve, job_.timeoutMs)) {
        return false;
    }
    FileSink sink(file, stream, [this](int32_t value) { SetProgress(value); });
    // Only BodyResult::kComplete counts as success; every other result fails the download.
    const bool complete = StreamBody(stream, UINT64_MAX, abortEvent_.get(), sink) == BodyResult::kComplete;
    // Progress is set to full even when no total was ever known.
    if (complete) SetProgress(kProgressFull);
    stream.Close();
    return complete;
}

// --- Exports ----------------------------------------------------------------
// Thin shims: nothing thrown inside may cross into the host application. A
// null handle answers like an object that never started: finished, result 0,
// progress unknown.

namespace {

// The handle is the pointer from vinet_HTTPDownloadCreate, cast back without any check.
HTTPDownload* FromHandle(vinet_HTTPDownloadHandle handle) {
    return reinterpret_cast<HTTPDownload*>(handle);
}

}  // namespace

extern "C" {

VINET_API vinet_HTTPDownloadHandle VINET_CALL vinet_HTTPDownloadCreate(void) {
    return Guarded<vinet_HTTPDownloadHandle>(nullptr, [] {
        // If the constructor throws, for example bad_alloc when the event cannot be made, the host
        // gets the nullptr fallback.
        return reinterpret_cast<vinet_HTTPDownloadHandle>(new HTTPDownload());
    });
}

VINET_API void VINET_CALL vinet_HTTPDownloadDestroy(vinet_HTTPDownloadHandle handle) {
    // delete runs the destructor, so Destroy blocks until a running worker has stopped.
    GuardedVoid([&] { delete FromHandle(handle); });
}

VINET_API void VINET_CALL vinet_HTTPDownloadSetURL(vinet_HTTPDownloadHandle handle, const char* url) {
    GuardedVoidOn(FromHandle(handle), [&](HTTPDownload& d) { d.SetURL(OrEmpty(url)); });
}

VINET_API void VINET_CALL vinet_HTTPDownloadSetDestFile(vinet_HTTPDownloadHandle handle,
                                                        const wchar_t* path) {
    GuardedVoidOn(FromHandle(handle), [&](HTTPDownload& d) { d.SetDestFile(OrEmpty(path)); });
}

VINET_API void VINET_CALL vinet_HTTPDownloadSetProxy(vinet_HTTPDownloadHandle handle, const char* host,
                                                     int port, int preResolve) {
    // Any nonzero preResolve means true.
    GuardedVoidOn(FromHandle(handle), [&](HTTPDownload& d) { d.SetProxy(OrEmpty(host), port, preResolve != 0); });
}

VINET_API void VINET_CALL vinet_HTTPDownloadSetCallbackWindow(vinet_HTTPDownloadHandle handle,
                                                              vinet_HWND window, unsigned int message) {
    GuardedVoidOn(FromHandle(handle),
                  [&](HTTPDownload& d) { d.SetCallbackWindow(static_cast<HWND>(window), message); });
}

VINET_API int VINET_CALL vinet_HTTPDownloadStart(vinet_HTTPDownloadHandle handle) {
    // 1 when a worker was started; a download that fails to start sends no end message.
    return GuardedOn(FromHandle(handle), 0, [](HTTPDownload& d) { return d.Start() ? 1 : 0; });
}

VINET_API int VINET_CALL vinet_HTTPDownloadGetProgress(vinet_HTTPDownloadHandle handle) {
    // The null-handle fallback -1 equals kProgressUnknown.
    return GuardedOn(FromHandle(handle), -1, [](HTTPDownload& d) { return static_cast<int>(d.GetProgress()); });
}

VINET_API int VINET_CALL vinet_HTTPDownloadHasFinished(vinet_HTTPDownloadHandle handle) {
    return GuardedOn(FromHandle(handle), 1, [](HTTPDownload& d) { return d.HasFinished() ? 1 : 0; });
}

VINET_API int VINET_CALL vinet_HTTPDownloadGetResult(vinet_HTTPDownloadHandle handle) {
    return GuardedOn(FromHandle(handle), 0, [](HTTPDownload& d) { return static_cast<int>(d.GetResult()); });
}

VINET_API int VINET_CALL vinet_HTTPDownloadAbort(vinet_HTTPDownloadHandle handle) {
    // Returns only after the worker has exited.
    return GuardedOn(FromHandle(handle), 1, [](HTTPDownload& d) { return d.Abort() ? 1 : 0; });
}

}  // extern "C"
