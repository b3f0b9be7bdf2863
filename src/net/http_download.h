// Downloads one URL to a file on a worker thread of its own, with a progress
// value the host may poll and a message posted to the host when it ends.
#pragma once

#include "frame/win_handle.h"

#include <atomic>
#include <cstdint>
#include <string>

class HTTPDownload {
public:
    static constexpr uint32_t kTimeoutMs = 30000;
    // Bytes that have already arrived are taken up to this many at a time:
    // under a fast transfer each call costs far more than the bytes it moves.
    static constexpr size_t kArrivedPieceSize = 1 << 20;
    static constexpr int32_t kProgressUnknown = -1;
    static constexpr int32_t kProgressFull = 10000;

    HTTPDownload();
    ~HTTPDownload();  // aborts; a partly written file stays
    HTTPDownload(const HTTPDownload&) = delete;
    HTTPDownload& operator=(const HTTPDownload&) = delete;

    // The setters take effect at the next Start.
    void SetCallbackWindow(HWND window, UINT message);
    void SetURL(const std::string& url);
    // port -1 stands for 8080; preResolve: resolve the origin host first.
    void SetProxy(const std::string& host, int32_t port, bool preResolve);
    void SetDestFile(const std::wstring& path);

    // Aborts a running download, then starts a new one. False (and no end
    // message) when URL or destination is empty, the file cannot be created
    // or the worker cannot start.
    bool Start();
    int32_t GetProgress();  // -1 while the size is unknown, else 0..10000
    bool HasFinished();
    int32_t GetResult();  // -1 running, 1 complete, 0 failed, aborted or never run
    bool Abort();         // stops the worker and waits for it; always true

private:
    // What one run works with: copied at Start, so the host may call the
    // setters while a worker runs.
    struct Job {
        std::string url;
        std::string proxyHost;
        int32_t proxyPort = 0;
        bool proxyPreResolve = true;
        uint32_t timeoutMs = kTimeoutMs;
        HWND callbackWindow = nullptr;
        UINT callbackMessage = 0;
    };

    static DWORD WINAPI WorkerMain(void* self);
    void RunWorker();
    bool Transfer(HANDLE file);
    void SetProgress(int32_t value);

    HWND callbackWindow_ = nullptr;
    UINT callbackMessage_ = 0;
    std::wstring destFile_;
    std::string url_;
    std::string proxyHost_;
    int32_t proxyPort_ = 0;
    bool proxyPreResolve_ = true;
    uint32_t timeoutMs_ = kTimeoutMs;
    unique_handle worker_;
    unique_event abortEvent_;
    unique_hfile file_;  // handed to the worker, which closes it
    Job job_;
    critical_section lock_;
    bool success_ = false;  // guarded by lock_
    int32_t progress_ = kProgressUnknown;
    bool finished_ = true;
};
