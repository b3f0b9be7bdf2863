// Resolves a host name to an IPv4 address without blocking its caller.
//
// A dotted IPv4 literal is answered inside Start. Any other name goes to
// WSAAsyncGetHostByName, issued by a worker thread of the finder's own that
// owns a hidden message window for the resolver's completion message. The
// caller waits on the completion event it gave to Start and then asks for the
// result or the error. Reset cancels a running lookup and never returns
// while the worker still runs.
#pragma once

#include "frame/win_handle.h"
#include "net/socket_error.h"

#include <memory>
#include <string>

class AsyncHostFinder {
public:
    // Private messages of the hidden window.
    static constexpr UINT kLookupDoneMessage = WM_APP + 100;  // 0x8064, from the resolver
    static constexpr UINT kStopMessage = WM_APP + 101;        // 0x8065, from Reset
    static constexpr size_t kResultSize = MAXGETHOSTSTRUCT;   // 1024

    AsyncHostFinder();
    ~AsyncHostFinder();
    AsyncHostFinder(const AsyncHostFinder&) = delete;
    AsyncHostFinder& operator=(const AsyncHostFinder&) = delete;

    // Begins a lookup; completionEvent (not owned, may be null) is set when
    // it ends with a result or an error, never on cancellation. Throws
    // CSocketError when the resolver refuses the request at once and
    // std::exception when the worker thread cannot be made.
    void Start(const std::string& host, HANDLE completionEvent);

    bool IsBusy();
    const hostent* GetResult();
    std::unique_ptr<CSocketError> GetError();  // a fresh copy, or null
    void Reset();

private:
    static DWORD WINAPI WorkerMain(void* self);
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void RunWorker();
    void HandleMessage(UINT message, LPARAM lParam);
    void FillLiteralResult(uint32_t address);
    void StopWorker();

    std::string host_;
    HANDLE completionEvent_ = nullptr;
    unique_handle thread_;
    HWND window_ = nullptr;  // owned by the worker thread, which destroys it
    HANDLE request_ = nullptr;  // the resolver request while it is pending
    // The resolver writes into this buffer from its own thread. A request
    // cancelled before its completion message may still write (not every
    // Winsock cancels reliably), so such a buffer is abandoned, never freed.
    std::unique_ptr<char[]> result_;
    bool lookupDone_ = false;  // the completion message has arrived
    bool resolved_ = false;
    std::unique_ptr<CSocketError> error_;  // the lookup ended with an error
    // The resolver refused the request outright; only Start takes it. Kept
    // apart from error_: a quick "host not found" can arrive before Start
    // has seen the request issued, and that one is the lookup's outcome.
    std::unique_ptr<CSocketError> refusal_;
    bool started_ = true;
    bool cancel_ = false;
    critical_section outerLock_;
    critical_section innerLock_;
};
