#include "net/host_finder.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace {

const char kWindowClass[] = "AsyncHostFinder window class";
const char kWindowTitle[] = "AsyncHostFinder message window";
const char kLookupFailed[] = "Error resolving host name";

void RegisterWindowClass(WNDPROC procedure) {
    const HINSTANCE instance = ::GetModuleHandleA(nullptr);
    // The class belongs to the executable and outlives this library: after
    // an unload and a new load it would still name the old (freed) window
    // procedure, so such a leftover is replaced.
    WNDCLASSA existing{};
    if (::GetClassInfoA(instance, kWindowClass, &existing)) {
        if (existing.lpfnWndProc == procedure) return;
        ::UnregisterClassA(kWindowClass, instance);
    }
    WNDCLASSA windowClass{};
    windowClass.style = CS_NOCLOSE;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    ::RegisterClassA(&windowClass);  // a failure (another thread was first) is harmless
}

}  // namespace

AsyncHostFinder::AsyncHostFinder() : result_(new char[kResultSize]()) {}

AsyncHostFinder::~AsyncHostFinder() {
    Reset();
}

void AsyncHostFinder::Start(const std::string& host, HANDLE completionEvent) {
    cs_lock outer(outerLock_);
    Reset();
    host_ = host;
    completionEvent_ = completionEvent;
    resolved_ = false;
    cancel_ = false;
    lookupDone_ = false;
    if (!result_) result_.reset(new char[kResultSize]());

    const unsigned long literal = ::inet_addr(host_.c_str());
    if (literal != INADDR_NONE) {
        FillLiteralResult(literal);
        resolved_ = true;
        if (completionEvent_) ::SetEvent(completionEvent_);
        return;
    }

    try {
        RegisterWindowClass(&AsyncHostFinder::WindowProc);
        started_ = false;
        thread_.reset(::CreateThread(nullptr, 0, &AsyncHostFinder::WorkerMain, this, 0, nullptr));
        if (!thread_) {
            started_ = true;
            throw std::exception();
        }

        // Wait until the worker has issued its request (or failed to).
        std::unique_ptr<CSocketError> refused;
        for (;;) {
            {
                cs_lock inner(innerLock_);
                if (started_) {
                    refused = std::move(refusal_);
                    break;
                }
            }
            ::SleepEx(5, FALSE);
        }
        if (refused) {
            ::WaitForSingleObject(thread_.get(), INFINITE);
            thread_.reset();
            window_ = nullptr;
            throw CSocketError(*refused);
        }
    } catch (...) {
        Reset();
        throw;
    }
}

// One hostent record inside the result buffer: the struct, the address list,
// the empty alias list, the address and the name, in that order.
void AsyncHostFinder::FillLiteralResult(uint32_t address) {
    char* base = result_.get();
    std::memset(base, 0, kResultSize);
    auto* entry = reinterpret_cast<hostent*>(base);
    size_t offset = sizeof(hostent);
    auto* addressList = reinterpret_cast<char**>(base + offset);
    offset += 2 * sizeof(char*);
    auto* aliasList = reinterpret_cast<char**>(base + offset);
    offset += sizeof(char*);
    char* addressBytes = base + offset;
    offset += sizeof(uint32_t);
    char* name = base + offset;

    std::memcpy(addressBytes, &address, sizeof address);
    addressList[0] = addressBytes;
    addressList[1] = nullptr;
    aliasList[0] = nullptr;
    const size_t nameLength = std::min(host_.size(), kResultSize - offset - 1);
    std::memcpy(name, host_.data(), nameLength);
    name[nameLength] = '\0';

    entry->h_name = name;
    entry->h_aliases = aliasList;
    entry->h_addrtype = AF_INET;
    entry->h_length = sizeof(uint32_t);
    entry->h_addr_list = addressList;
}

DWORD WINAPI AsyncHostFinder::WorkerMain(void* self) {
    static_cast<AsyncHostFinder*>(self)->RunWorker();
    return 0;
}

void AsyncHostFinder::RunWorker() {
    {
        cs_lock inner(innerLock_);
        window_ = ::CreateWindowExA(0, kWindowClass, kWindowTitle, WS_POPUP, -500, -500, 10, 10,
                                    nullptr, nullptr, ::GetModuleHandleA(nullptr), nullptr);
        request_ = nullptr;
        if (window_) {
            ::SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            request_ = ::WSAAsyncGetHostByName(window_, kLookupDoneMessage, host_.c_str(),
                                               result_.get(), static_cast<int>(kResultSize));
        }
        if (!request_) {
            const int code = window_ ? ::WSAGetLastError() : static_cast<int>(::GetLastError());
            refusal_.reset(new CSocketError(code, kLookupFailed));
            if (window_) {
                ::SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
                ::DestroyWindow(window_);
                window_ = nullptr;
            }
            started_ = true;
            return;
        }
        started_ = true;
    }

    // While this thread runs, only it sets resolved_, error_ and cancel_
    // (in HandleMessage), and nothing clears them before Reset has seen it
    // end: once one is set, the loop ends and nothing more is waited for.
    bool signal = false;
    for (;;) {
        MSG message;
        const BOOL got = ::GetMessageA(&message, window_, 0, 0);
        if (got != 0 && got != -1) {
            ::TranslateMessage(&message);
            ::DispatchMessageA(&message);
        }
        cs_lock inner(innerLock_);
        if (got == 0 || got == -1) {
            // The message loop itself broke: report it rather than wait for
            // a completion that can no longer arrive.
            if (!resolved_ && !error_ && !cancel_) {
                error_.reset(new CSocketError(WSANO_RECOVERY, kLookupFailed));
            }
            signal = !cancel_;
            break;
        }
        if (resolved_ || error_ || cancel_) {
            signal = !cancel_;
            break;
        }
    }

    cs_lock inner(innerLock_);
    ::SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
    ::WSACancelAsyncRequest(request_);  // harmless after completion
    if (!lookupDone_) (void)result_.release();  // see result_: the resolver may still write
    request_ = nullptr;
    ::DestroyWindow(window_);
    window_ = nullptr;
    if (signal && completionEvent_) ::SetEvent(completionEvent_);
}

LRESULT CALLBACK AsyncHostFinder::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kLookupDoneMessage || message == kStopMessage || message == WM_QUIT) {
        auto* finder = reinterpret_cast<AsyncHostFinder*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
        if (finder) finder->HandleMessage(message, lParam);
    }
    return ::CallWindowProcA(::DefWindowProcA, window, message, wParam, lParam);
}

void AsyncHostFinder::HandleMessage(UINT message, LPARAM lParam) {
    cs_lock inner(innerLock_);
    if (message == kStopMessage) {
        cancel_ = true;
    } else if (message == kLookupDoneMessage) {
        lookupDone_ = true;
        const int code = WSAGETASYNCERROR(lParam);
        if (code == 0) {
            resolved_ = true;
        } else if (!error_) {
            error_.reset(new CSocketError(code, kLookupFailed));
        }
    }
}

void AsyncHostFinder::StopWorker() {
    if (!thread_) return;
    {
        cs_lock inner(innerLock_);
        if (window_) ::PostMessageA(window_, kStopMessage, 0, 0);
    }
    ::WaitForSingleObject(thread_.get(), INFINITE);
    thread_.reset();
    window_ = nullptr;
}

void AsyncHostFinder::Reset() {
    cs_lock outer(outerLock_);
    StopWorker();
    error_.reset();
    refusal_.reset();
    resolved_ = false;
    completionEvent_ = nullptr;
    cancel_ = false;
}

bool AsyncHostFinder::IsBusy() {
    cs_lock outer(outerLock_);
    if (!thread_) return false;
    cs_lock inner(innerLock_);
    return !resolved_ && !error_;
}

const hostent* AsyncHostFinder::GetResult() {
    cs_lock outer(outerLock_);
    cs_lock inner(innerLock_);
    return resolved_ ? reinterpret_cast<const hostent*>(result_.get()) : nullptr;
}

std::unique_ptr<CSocketError> AsyncHostFinder::GetError() {
    cs_lock outer(outerLock_);
    cs_lock inner(innerLock_);
    return error_ ? std::make_unique<CSocketError>(*error_) : nullptr;
}
