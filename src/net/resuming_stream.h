// One body fetched over as many connections as it takes: when the
// connection is lost after some bytes, the rest is asked for with "Range"
// and "If-Range" (the body's ETag, else its Last-Modified date), up to
// kMaxResumes times with a short back-off. Its owner reads it like a
// CHTTPStream and sees one body.
//
// The body can start again from its first byte: a server that answers a
// range request with the whole body (200), or a body that changed in
// between (a 416, another validator, a part that does not begin where it
// was asked to, no validator to ask with). The owner then drops what it
// holds: TakeRestart says so once, before the first bytes of the new body.
// A 416 or a changed validator restarts at most once.
#pragma once

#include "net/http_stream.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class ResumingStream {
public:
    static constexpr int kMaxResumes = 3;
    static constexpr DWORD kFirstBackOffMs = 500;  // doubled for each further resume

    ResumingStream() = default;
    ResumingStream(const ResumingStream&) = delete;
    ResumingStream& operator=(const ResumingStream&) = delete;

    // As CHTTPStream's: set before Open.
    void SetStopEvent(HANDLE stopEvent) { stopEvent_ = stopEvent; }
    void SetTlsTrust(std::shared_ptr<const TlsTrust> trust) { trust_ = std::move(trust); }

    // As CHTTPStream::Open; every connection of the body is opened alike.
    bool Open(const std::string& url, const std::string& proxyHost, int32_t proxyPort, bool proxyPreResolve,
              uint32_t timeoutMs);
    bool Open(const std::string& url, const ProxySettings& settings);

    // As CHTTPStream's; a failure is thrown only when the body cannot be
    // had any more (retries spent, an answer that cannot be resumed).
    size_t Read(void* buffer, size_t length);
    size_t ReadSome(void* buffer, size_t length);
    // As CHTTPStream's; before Open, or between connections, it waits on the
    // stop event alone.
    void WaitForActivity(DWORD maxMs);
    bool IsComplete();
    // The whole body's size; -1 while unknown.
    int64_t GetContentLength();
    // True once after the body started again from its first byte.
    bool TakeRestart();
    int Resumes() const { return resumes_; }
    void Close();

private:
    enum class ReadKind { Blocking, Arrived };
    size_t ReadGuarded(void* buffer, size_t length, ReadKind kind);
    void Reconnect(bool fromZero);
    bool CheckHead();
    bool WaitBeforeResume();
    bool Begin(std::function<bool(CHTTPStream&)> open);
    bool OpenConnection();

    std::unique_ptr<CHTTPStream> stream_;
    HANDLE stopEvent_ = nullptr;
    std::shared_ptr<const TlsTrust> trust_;
    std::function<bool(CHTTPStream&)> open_;  // opens one connection of the body

    uint64_t have_ = 0;        // body bytes handed to the owner
    uint64_t askedFrom_ = 0;   // where the current response was asked to begin
    bool headChecked_ = false;
    std::string validator_;    // for If-Range; empty: none usable
    bool validatorIsETag_ = false;
    int64_t total_ = -1;
    int resumes_ = 0;
    bool restartedOnce_ = false;  // a 416 or a changed body already restarted it
    bool restartPending_ = false;
};
