// CHTMLView: the child window that shows the HTML part of a server answer.
//
// An HTML control that is also its own image manager: every `img` source the
// document asks for is downloaded over HTTP on a loader thread, decoded as a
// GIF, turned into a screen bitmap and handed back to the control through a
// posted message, after which the document is laid out again.
#pragma once

#include <cstdint>
#include <forward_list>
#include <string>
#include <vector>

#include "frame/proxy_rules.h"
#include "frame/win_handle.h"
#include "htmlview/gif_decoder.h"
#include "net/body_reader.h"
#include "vedoziro/html_control.h"

// A device-dependent bitmap for the screen from a decoded GIF; null when
// the system refuses it.
unique_hbitmap MakeScreenBitmap(const GifImage& image);

class CHTMLView : public vedoziro::CHTMLControl, public vedoziro::CHTMLControl::IImageManager {
public:
    // Posted by the loader: wParam 0, lParam the finished image entry.
    static constexpr UINT kImageLoadedMessage = WM_USER + 133;  // 0x485
    // First capacity of the download buffer; it doubles as the body grows.
    static constexpr size_t kInitialDownloadSize = kFirstBodyCapacity;
    // An image body larger than this is abandoned.
    static constexpr size_t kMaxDownloadSize = size_t{32} << 20;

    CHTMLView(HWND parent, int borderStyle);
    ~CHTMLView() override;

    // The owner's proxy settings, copied in before the document is set.
    ProxySettings proxySettings;

    // IImageManager.
    void RequestImage(vedoziro::CHTMLControl* control, const std::string& url) override;
    void CancelImageLoading(vedoziro::CHTMLControl* control) override;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // A loader thread is working through pending images, or an image it
    // finished has not yet reached the control (its message is still queued).
    bool IsLoading();

    // The HTTP body of an image, read to the end; false when the transfer
    // failed, was refused or was stopped. Used by the loader; public for tests.
    bool DownloadImage(const std::string& url, const ProxySettings& settings,
                       std::vector<uint8_t>& body);

private:
    struct ImageEntry {
        std::string url;          // the `src` value exactly as in the document
        unique_hbitmap bitmap;    // null while pending or when loading failed
        bool done = false;        // the loader has processed the entry
    };

    static DWORD WINAPI LoaderMain(void* self);
    void RunLoader();
    unique_hbitmap LoadImage(const std::string& url, const ProxySettings& settings);
    bool StopRequested() const;
    void StartLoaderLocked();
    void OnImageLoaded(LPARAM entryParam);

    // Guards the image list, loader running, the images in flight and the
    // loader's copy of the proxy settings.
    critical_section lock_;
    // Newest first; entries stay put until the view is destroyed, so the
    // loader and the posted messages can refer to them.
    std::forward_list<ImageEntry> images_;
    // The window the loader posts to, taken once: the control clears its own
    // field on WM_DESTROY, which the loader must not race with.
    const HWND notifyWindow_;
    unique_handle loaderThread_;
    unique_event stopEvent_;  // manual reset: tells the loader to stop
    bool loaderRunning_ = false;
    int imagesInFlight_ = 0;  // image messages posted and not yet handled
    ProxySettings loaderProxy_;  // the settings in force when the loader started
};
