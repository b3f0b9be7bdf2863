#include "htmlview/html_view.h"

#include <cstring>
#include <exception>
#include <utility>

#include "net/http_stream.h"

namespace {

// A bitmap-info header followed by a colour table of up to 256 entries.
struct BitmapInfo256 {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
};

}  // namespace

unique_hbitmap MakeScreenBitmap(const GifImage& image) {
    if (image.width == 0 || image.height == 0 || image.pixels.empty()) return {};
    if (image.width > static_cast<uint32_t>(INT32_MAX) || image.height > static_cast<uint32_t>(INT32_MAX))
        return {};
    const size_t tableSize = size_t{1} << image.bitsPerPixel;
    if (image.palette.size() > tableSize || image.bitsPerPixel > 8) return {};

    BitmapInfo256 info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = static_cast<LONG>(image.width);
    info.header.biHeight = -static_cast<LONG>(image.height);  // rows top-down
    info.header.biPlanes = 1;
    info.header.biBitCount = image.bitsPerPixel;
    info.header.biCompression = BI_RGB;
    info.header.biClrUsed = static_cast<DWORD>(image.palette.size());
    // The colour table is padded with zero entries up to the depth's size.
    static_assert(sizeof(GifPaletteEntry) == sizeof(RGBQUAD), "same layout");
    std::memcpy(info.colours, image.palette.data(), image.palette.size() * sizeof(RGBQUAD));

    window_dc screen(nullptr);
    if (!screen.get()) return {};
    return unique_hbitmap(::CreateDIBitmap(screen.get(), &info.header, CBM_INIT, image.pixels.data(),
                                           reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS));
}

CHTMLView::CHTMLView(HWND parent, int borderStyle)
    : vedoziro::CHTMLControl(parent, borderStyle),
      notifyWindow_(Window()),
      stopEvent_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    SetImageManager(this);
}

CHTMLView::~CHTMLView() {
    // The control's own destruction would ask its image manager to cancel
    // once more, when this part of the object is already gone: detach first.
    CancelImageLoading(this);
    Clear();
    SetImageManager(nullptr);
    // The document no longer refers to the bitmaps; the list releases them.
    images_.clear();
}

void CHTMLView::RequestImage(vedoziro::CHTMLControl* control, const std::string& url) {
    HBITMAP ready = nullptr;
    {
        cs_lock lock(lock_);
        for (const ImageEntry& entry : images_) {
            if (entry.url == url && entry.bitmap) {
                ready = entry.bitmap.get();
                break;
            }
        }
        if (!ready) {
            images_.push_front(ImageEntry{url, {}, false});
            if (!loaderRunning_) StartLoaderLocked();
        }
    }
    if (ready && control) control->SetImage(url, ready);
}

void CHTMLView::StartLoaderLocked() {
    if (!stopEvent_) return;
    // A loader that ended on its own may not have left its thread yet; it
    // holds no lock on the way out, so this wait is short.
    if (loaderThread_) {
        ::WaitForSingleObject(loaderThread_.get(), INFINITE);
        loaderThread_.reset();
    }
    loaderProxy_ = proxySettings;
    loaderRunning_ = true;
    loaderThread_.reset(::CreateThread(nullptr, 0, &CHTMLView::LoaderMain, this, 0, nullptr));
    if (!loaderThread_) loaderRunning_ = false;  // the entries stay pending for the next request
}

void CHTMLView::CancelImageLoading(vedoziro::CHTMLControl*) {
    if (!loaderThread_) return;
    ::SetEvent(stopEvent_.get());
    ::WaitForSingleObject(loaderThread_.get(), INFINITE);
    ::ResetEvent(stopEvent_.get());
    loaderThread_.reset();
    cs_lock lock(lock_);
    loaderRunning_ = false;
}

bool CHTMLView::IsLoading() {
    cs_lock lock(lock_);
    return loaderRunning_ || imagesInFlight_ > 0;
}

DWORD WINAPI CHTMLView::LoaderMain(void* self) {
    static_cast<CHTMLView*>(self)->RunLoader();
    return 0;
}

bool CHTMLView::StopRequested() const {
    return ::WaitForSingleObject(stopEvent_.get(), 0) == WAIT_OBJECT_0;
}

void CHTMLView::RunLoader() {
    for (;;) {
        ImageEntry* entry = nullptr;
        std::string url;
        ProxySettings settings;
        {
            cs_lock lock(lock_);
            for (ImageEntry& candidate : images_) {
                if (!candidate.done) {
                    entry = &candidate;
                    break;
                }
            }
            if (!entry) {
                loaderRunning_ = false;
                return;
            }
            url = entry->url;
            settings = loaderProxy_;
        }

        unique_hbitmap bitmap;
        try {
            bitmap = LoadImage(url, settings);
        } catch (const std::exception&) {
            bitmap.reset();
        }

        cs_lock lock(lock_);
        if (StopRequested()) {
            // The entry stays pending; a later loader fetches it again.
            loaderRunning_ = false;
            return;
        }
        entry->done = true;
        entry->bitmap = std::move(bitmap);
        if (notifyWindow_ &&
            ::PostMessageW(notifyWindow_, kImageLoadedMessage, 0, reinterpret_cast<LPARAM>(entry)))
            ++imagesInFlight_;
    }
}

bool CHTMLView::DownloadImage(const std::string& url, const ProxySettings& settings,
                              std::vector<uint8_t>& body) {
    body.clear();
    WholeBody whole;
    try {
        CHTTPStream stream;
        // The stream waits on the socket and wakes at once when the view stops.
        stream.SetStopEvent(stopEvent_.get());
        if (!stream.Open(url, settings)) return false;
        whole = ReadWholeBody(stream, kMaxDownloadSize, stopEvent_.get());
        stream.Close();
    } catch (const std::exception&) {
        return false;
    }
    if (whole.result != BodyResult::kComplete) return false;
    body.assign(whole.bytes.begin(), whole.bytes.end());
    return true;
}

unique_hbitmap CHTMLView::LoadImage(const std::string& url, const ProxySettings& settings) {
    std::vector<uint8_t> body;
    if (!DownloadImage(url, settings, body)) return {};
    GifImage image;
    if (!DecodeGif(body.data(), body.size(), image, [this] { return StopRequested(); })) return {};
    body = {};  // the file is not needed while the bitmap is made
    return MakeScreenBitmap(image);
}

void CHTMLView::OnImageLoaded(LPARAM entryParam) {
    std::string url;
    HBITMAP bitmap = nullptr;
    {
        cs_lock lock(lock_);
        // Only entries of this view are taken: the message number is public
        // to anything that can post to the window.
        for (const ImageEntry& entry : images_) {
            if (reinterpret_cast<LPARAM>(&entry) == entryParam) {
                if (imagesInFlight_ > 0) --imagesInFlight_;
                if (entry.bitmap) {
                    url = entry.url;
                    bitmap = entry.bitmap.get();
                }
                break;
            }
        }
    }
    if (bitmap) {
        // SetImage gives the bitmap to every image of this source and lays
        // the document out again at full width.
        SetImage(url, bitmap);
        Invalidate();
    }
}

LRESULT CHTMLView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kImageLoadedMessage) OnImageLoaded(lParam);
    return vedoziro::CHTMLControl::WindowProc(message, wParam, lParam);
}
