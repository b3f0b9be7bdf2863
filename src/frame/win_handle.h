// RAII owners for the Win32 handle kinds the library uses.
//
// One move-only template; the invalid value and the close call are part of
// each alias, so a HANDLE from CreateFile (INVALID_HANDLE_VALUE) and one from
// CreateEvent (null) cannot be confused.
#pragma once

#include <winsock2.h>
#include <windows.h>
// winhttp.h and wininet.h cannot stand in one file: a file that includes
// winhttp.h first gets the WinINet close call declared here instead.
#ifdef __WINE_WINHTTP_H
extern "C" __declspec(dllimport) BOOL WINAPI InternetCloseHandle(HINTERNET);
#else
#include <wininet.h>
extern "C" BOOL WINAPI WinHttpCloseHandle(HINTERNET);
#endif
#include <bcrypt.h>

#include <utility>

// Traits give the handle type, its invalid value and how it is released.
template <typename Traits>
class unique_any {
public:
    using pointer = typename Traits::type;

    unique_any() noexcept = default;
    explicit unique_any(pointer value) noexcept : value_(value) {}
    ~unique_any() { reset(); }

    unique_any(const unique_any&) = delete;
    unique_any& operator=(const unique_any&) = delete;
    unique_any(unique_any&& other) noexcept : value_(other.release()) {}
    unique_any& operator=(unique_any&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    pointer get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != Traits::invalid(); }

    void reset(pointer value = Traits::invalid()) noexcept {
        pointer old = std::exchange(value_, value);
        if (old != Traits::invalid()) Traits::close(old);
    }
    pointer release() noexcept { return std::exchange(value_, Traits::invalid()); }

    // For out-parameters: frees the current value first.
    pointer* put() noexcept {
        reset();
        return &value_;
    }

private:
    pointer value_ = Traits::invalid();
};

namespace win_handle_detail {
template <typename T, void (*Close)(T)>
struct null_traits {
    using type = T;
    static T invalid() noexcept { return nullptr; }
    static void close(T v) noexcept { Close(v); }
};

inline void close_handle(HANDLE h) { ::CloseHandle(h); }
inline void find_close(HANDLE h) { ::FindClose(h); }
inline void destroy_window(HWND w) { ::DestroyWindow(w); }
inline void delete_dc(HDC dc) { ::DeleteDC(dc); }
template <typename G> void delete_object(G o) { ::DeleteObject(o); }
inline void reg_close_key(HKEY k) { ::RegCloseKey(k); }
inline void internet_close(HINTERNET h) { ::InternetCloseHandle(h); }
inline void winhttp_close(HINTERNET h) { ::WinHttpCloseHandle(h); }
inline void global_free(HGLOBAL h) { ::GlobalFree(h); }
inline void local_free(HLOCAL h) { ::LocalFree(h); }
inline void destroy_icon(HICON i) { ::DestroyIcon(i); }
inline void free_library(HMODULE m) { ::FreeLibrary(m); }
inline void wsa_close_event(WSAEVENT e) { ::WSACloseEvent(e); }
inline void bcrypt_close_algorithm(BCRYPT_ALG_HANDLE a) { ::BCryptCloseAlgorithmProvider(a, 0); }
inline void bcrypt_destroy_key(BCRYPT_KEY_HANDLE k) { ::BCryptDestroyKey(k); }
inline void bcrypt_destroy_hash(BCRYPT_HASH_HANDLE h) { ::BCryptDestroyHash(h); }

struct file_traits {  // CreateFile and FindFirstFile answer INVALID_HANDLE_VALUE
    using type = HANDLE;
    static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) noexcept { ::CloseHandle(h); }
};
struct find_traits {
    using type = HANDLE;
    static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) noexcept { ::FindClose(h); }
};
struct socket_traits {
    using type = SOCKET;
    static SOCKET invalid() noexcept { return INVALID_SOCKET; }
    static void close(SOCKET s) noexcept { ::closesocket(s); }
};
}  // namespace win_handle_detail

namespace whd = win_handle_detail;
// Kernel handles whose failure value is null (events, threads, processes, mutexes).
using unique_handle = unique_any<whd::null_traits<HANDLE, whd::close_handle>>;
using unique_event = unique_handle;
using unique_hfile = unique_any<whd::file_traits>;
using unique_find = unique_any<whd::find_traits>;
using unique_socket = unique_any<whd::socket_traits>;
using unique_wsa_event = unique_any<whd::null_traits<WSAEVENT, whd::wsa_close_event>>;
using unique_hwnd = unique_any<whd::null_traits<HWND, whd::destroy_window>>;
using unique_hdc = unique_any<whd::null_traits<HDC, whd::delete_dc>>;  // CreateCompatibleDC
using unique_gdiobj = unique_any<whd::null_traits<HGDIOBJ, whd::delete_object<HGDIOBJ>>>;
using unique_hfont = unique_any<whd::null_traits<HFONT, whd::delete_object<HFONT>>>;
using unique_hbitmap = unique_any<whd::null_traits<HBITMAP, whd::delete_object<HBITMAP>>>;
using unique_hbrush = unique_any<whd::null_traits<HBRUSH, whd::delete_object<HBRUSH>>>;
using unique_hkey = unique_any<whd::null_traits<HKEY, whd::reg_close_key>>;
using unique_hglobal = unique_any<whd::null_traits<HGLOBAL, whd::global_free>>;
using unique_hlocal = unique_any<whd::null_traits<HLOCAL, whd::local_free>>;  // LocalAlloc and the calls that allocate with it
using unique_hinternet = unique_any<whd::null_traits<HINTERNET, whd::internet_close>>;
using unique_winhttp = unique_any<whd::null_traits<HINTERNET, whd::winhttp_close>>;  // WinHttpOpen
using unique_hicon = unique_any<whd::null_traits<HICON, whd::destroy_icon>>;
using unique_hmodule = unique_any<whd::null_traits<HMODULE, whd::free_library>>;
// CNG: algorithm providers, keys and hash objects.
using unique_bcrypt_algorithm = unique_any<whd::null_traits<BCRYPT_ALG_HANDLE, whd::bcrypt_close_algorithm>>;
using unique_bcrypt_key = unique_any<whd::null_traits<BCRYPT_KEY_HANDLE, whd::bcrypt_destroy_key>>;
using unique_bcrypt_hash = unique_any<whd::null_traits<BCRYPT_HASH_HANDLE, whd::bcrypt_destroy_hash>>;

// GetDC/ReleaseDC pair.
class window_dc {
public:
    explicit window_dc(HWND window) noexcept : window_(window), dc_(::GetDC(window)) {}
    ~window_dc() { if (dc_) ::ReleaseDC(window_, dc_); }
    window_dc(const window_dc&) = delete;
    window_dc& operator=(const window_dc&) = delete;
    HDC get() const noexcept { return dc_; }
private:
    HWND window_;
    HDC dc_;
};

// SelectObject, undone when the scope ends.
class select_object_scope {
public:
    select_object_scope(HDC dc, HGDIOBJ object) noexcept
        : dc_(dc), previous_(object ? ::SelectObject(dc, object) : nullptr) {}
    ~select_object_scope() { if (previous_) ::SelectObject(dc_, previous_); }
    select_object_scope(const select_object_scope&) = delete;
    select_object_scope& operator=(const select_object_scope&) = delete;
private:
    HDC dc_;
    HGDIOBJ previous_;
};

// BeginPaint/EndPaint as one object.
class paint_scope {
public:
    explicit paint_scope(HWND window) noexcept : window_(window) { dc_ = ::BeginPaint(window, &ps_); }
    ~paint_scope() { ::EndPaint(window_, &ps_); }
    paint_scope(const paint_scope&) = delete;
    paint_scope& operator=(const paint_scope&) = delete;
    HDC dc() const noexcept { return dc_; }
    const PAINTSTRUCT& info() const noexcept { return ps_; }
private:
    HWND window_;
    PAINTSTRUCT ps_{};
    HDC dc_ = nullptr;
};

// Critical section with its lifetime, and a scoped lock on it.
class critical_section {
public:
    critical_section() noexcept { ::InitializeCriticalSection(&cs_); }
    ~critical_section() { ::DeleteCriticalSection(&cs_); }
    critical_section(const critical_section&) = delete;
    critical_section& operator=(const critical_section&) = delete;
    void lock() noexcept { ::EnterCriticalSection(&cs_); }
    void unlock() noexcept { ::LeaveCriticalSection(&cs_); }
private:
    CRITICAL_SECTION cs_;
};

class cs_lock {
public:
    explicit cs_lock(critical_section& cs) noexcept : cs_(cs) { cs_.lock(); }
    ~cs_lock() { cs_.unlock(); }
    cs_lock(const cs_lock&) = delete;
    cs_lock& operator=(const cs_lock&) = delete;
private:
    critical_section& cs_;
};
