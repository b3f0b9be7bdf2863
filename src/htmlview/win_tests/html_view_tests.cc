// CHTMLView under Wine: images come from a small HTTP server on loopback
// inside the test process.
#include "htmlview/html_view.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frame/outside_xml.h"
#include "htmlview/tests/gif_test_writer.h"
#include "vedoziro/flow_element.h"

namespace {

// Answers GET requests by path with fixed responses, one thread per
// connection, and counts the requests it has seen for each path.
class LoopbackServer {
public:
    // A fixed reply for one path. Any status other than 200 is sent with the reason "Not Found"
    // and a two-byte placeholder body in place of body.
    struct Response {
        int status = 200;
        std::vector<uint8_t> body;
        bool holdUntilReleased = false;  // answer only once Release() is called
    };

    // Binds to loopback with port 0 so the system picks a free port, then reads the chosen port
    // back with getsockname for Url. The acceptor starts last because AcceptLoop uses the listener
    // and the event.
    LoopbackServer() {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
        listener_.reset(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        int length = sizeof address;
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::listen(listener_.get(), 16);
        // The event is manual-reset and starts unset, so once Release sets it, every held handler
        // goes on, both the waiting ones and any that arrive later.
        release_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }

    // The order matters. stopping_ makes a connection accepted during shutdown close at once.
    // Release frees handlers that are waiting so they can be joined. Closing the listener ends
    // accept. Only after the acceptor is joined is connections_ safe to walk.
    ~LoopbackServer() {
        stopping_ = true;
        Release();
        listener_.reset();  // ends the accept call
        acceptor_.join();
        for (std::thread& t : connections_) t.join();
        ::WSACleanup();
    }

    // The key must equal the request target exactly, so a request made through a proxy is served
    // under its absolute address.
    void Serve(const std::string& path, Response response) {
        std::lock_guard<std::mutex> guard(mutex_);
        responses_[path] = std::move(response);
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // operator[] inserts zero for a path never requested, so that case returns 0.
    int Requests(const std::string& path) {
        std::lock_guard<std::mutex> guard(mutex_);
        return counts_[path];
    }
    void Release() { ::SetEvent(release_.get()); }

private:
    void AcceptLoop() {
        for (;;) {
            SOCKET client = ::accept(listener_.get(), nullptr, nullptr);
            if (client == INVALID_SOCKET) return;
            if (stopping_) {
                ::closesocket(client);
                return;
            }
            // Each connection gets its own thread, so a held response does not block other paths.
            // NewDocumentStopsTheLoader needs /logo.gif answered while /slow.gif is held.
            connections_.emplace_back([this, client] { Handle(unique_socket(client)); });
        }
    }

    // Reads until the blank line that ends the headers and uses only the request line. The path is
    // the text between the first and second spaces, so "GET /logo.gif HTTP/1.1" gives "/logo.gif".
    void Handle(unique_socket client) {
        std::string head;
        char buffer[1024];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const int n = ::recv(client.get(), buffer, sizeof buffer, 0);
            // If the peer closes or fails before the headers are complete, the request is neither
            // counted nor answered.
            if (n <= 0) return;
            head.append(buffer, static_cast<size_t>(n));
        }
        const size_t pathStart = head.find(' ') + 1;
        const std::string path = head.substr(pathStart, head.find(' ', pathStart) - pathStart);
        Response response;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            // The request is counted before any hold, so a test waiting for Requests(...) == 1
            // sees a request that is still held back.
            ++counts_[path];
            auto found = responses_.find(path);
            if (found != responses_.end()) {
                // The response is copied under the lock, so waiting and sending happen without
                // holding the mutex, and Serve and Requests keep working meanwhile.
                response = found->second;
            } else {
                response.status = 404;
            }
        }
        if (response.holdUntilReleased) ::WaitForSingleObject(release_.get(), INFINITE);
        if (response.status != 200) response.body.assign({'n', 'o'});
        std::string text = "HTTP/1.1 " + std::to_string(response.status) +
                           (response.status == 200 ? " OK" : " Not Found") +
                           "\r\nContent-Type: image/gif\r\nContent-Length: " +
                           std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n";
        text.append(response.body.begin(), response.body.end());
        // send may write only part of the buffer, so it loops until all is sent or sending fails.
        size_t sent = 0;
        while (sent < text.size()) {
            const int n = ::send(client.get(), text.data() + sent, static_cast<int>(text.size() - sent), 0);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
        ::shutdown(client.get(), SD_SEND);
        while (::recv(client.get(), buffer, sizeof buffer, 0) > 0) {
        }
    }

    unique_socket listener_;
    uint16_t port_ = 0;
    unique_event release_;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    // Joined in the destructor, after the acceptor.
    std::vector<std::thread> connections_;  // touched by the acceptor only until it is joined
    std::mutex mutex_;
    std::map<std::string, Response> responses_;
    std::map<std::string, int> counts_;
};

// A GIF with a 16-colour global palette whose pixel indices come from giftest::Pattern.
std::vector<uint8_t> SmallGif(uint32_t width, uint32_t height) {
    giftest::GifSpec spec;
    spec.width = width;
    spec.height = height;
    spec.globalBits = 4;
    spec.indices = giftest::Pattern(width, height, 4);
    return giftest::WriteGif(spec);
}

// Noise compresses badly, so this file is well over the first 64 KiB buffer.
std::vector<uint8_t> LargeGif() {
    // 400 x 300 = 120000 pixels with an 8-bit palette. The fixed seed 7 makes the same file on
    // every run. Each index is the state shifted right by 23 and cut to its low 8 bits.
    giftest::GifSpec spec;
    spec.width = 400;
    spec.height = 300;
    spec.globalBits = 8;
    spec.indices.resize(size_t{spec.width} * spec.height);
    uint32_t state = 7;
    for (uint8_t& v : spec.indices) {
        state = state * 1103515245u + 12345u;
        v = static_cast<uint8_t>(state >> 23);
    }
    return giftest::WriteGif(spec);
}

// Each round dispatches every pending message, then waits up to 10 ms for new input and checks
// done again. At the deadline (20 s by default) it returns without failing, so callers assert
// afterwards.
void PumpUntil(const std::function<bool()>& done, DWORD limitMs = 20000) {
    const ULONGLONG deadline = ::GetTickCount64() + limitMs;
    while (!done() && ::GetTickCount64() < deadline) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// Until the thread's queue is empty: posted messages have been handled.
void PumpPosted() {
    // done is true when PM_NOREMOVE finds nothing left in this thread's queue.
    PumpUntil([] {
        MSG message;
        return !::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    });
}

// Elements are visited in document order, so the indices follow the order of the img tags in the
// markup.
std::vector<const vedoziro::CHTMLImage*> Images(const CHTMLView& view) {
    std::vector<const vedoziro::CHTMLImage*> images;
    for (const auto& element : view.Document().Elements()) {
        if (element->Kind() == vedoziro::kKindImage)
            images.push_back(static_cast<const vedoziro::CHTMLImage*>(element.get()));
    }
    return images;
}

// Each test gets a fresh server, parent window and view. server_ is declared first, so it is built
// before SetUp and destroyed after the view.
class HTMLViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = ::DefWindowProcW;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"HTMLViewTestParent";
        ::RegisterClassW(&windowClass);
        parent_.reset(::CreateWindowExW(0, L"HTMLViewTestParent", L"HTML view", WS_OVERLAPPEDWINDOW,
                                        20, 20, 420, 320, nullptr, nullptr, windowClass.hInstance,
                                        nullptr));
        ASSERT_TRUE(parent_);
        ::ShowWindow(parent_.get(), SW_SHOW);
        view_ = std::make_unique<CHTMLView>(parent_.get(), 2);
        RECT client;
        ::GetClientRect(parent_.get(), &client);
        view_->SetBounds(client);
        view_->Show(true);
    }

    // The view is destroyed before the window it lives in.
    void TearDown() override {
        view_.reset();
        parent_.reset();
    }

    // Wraps body in html and body tags and parses it into document_. If parsing fails it returns
    // false without calling the view.
    bool SetDocument(const std::string& body) {
        document_ = std::make_unique<TiXmlDocument>();
        const std::string text = "<html><body>" + body + "</body></html>";
        if (ParseOutsideXml(text.data(), text.size(), *document_) != OutsideXmlResult::kParsed) return false;
        return view_->SetDocument(document_->RootElement());
    }

    // extra is inserted as it stands before "/>", so it needs its own leading space.
    std::string Img(const std::string& path, const std::string& extra = {}) {
        return "<img src=\"" + server_.Url(path) + "\"" + extra + "/>";
    }

    LoopbackServer server_;
    unique_hwnd parent_;
    std::unique_ptr<CHTMLView> view_;
    std::unique_ptr<TiXmlDocument> document_;
};

}  // namespace

// 0x485 = 0x400 + 0x85, that is WM_USER (0x400) plus 133.
TEST(ImageLoadedMessage, IsWmUserPlus133) {
    EXPECT_EQ(CHTMLView::kImageLoadedMessage, 0x485u);
}

// Both images of one source get the bitmap; the one whose server answers
// 404 gets none and keeps its given size.
TEST_F(HTMLViewTest, SameSourceTwiceAndA404) {
    server_.Serve("/logo.gif", {200, SmallGif(24, 16)});
    ASSERT_TRUE(SetDocument("<p>Logo " + Img("/logo.gif") + " and again " + Img("/logo.gif") +
                            "</p>" + Img("/missing.gif", " width=\"20\" height=\"10\"")));
    auto images = Images(*view_);
    ASSERT_EQ(images.size(), 3u);
    // Idle means every download is done and its message handled.
    PumpUntil([&] { return !view_->IsLoading(); });

    ASSERT_NE(images[0]->bitmap, nullptr);
    EXPECT_EQ(images[0]->bitmap, images[1]->bitmap);
    EXPECT_EQ(images[0]->naturalWidth, 24);
    EXPECT_EQ(images[0]->naturalHeight, 16);
    // No width attribute is given, so the width follows the natural width of 24.
    EXPECT_EQ(images[0]->width, 24);
    EXPECT_EQ(images[2]->bitmap, nullptr);
    EXPECT_EQ(images[2]->width, 20);
    EXPECT_EQ(images[2]->height, 10);
    EXPECT_EQ(server_.Requests("/missing.gif"), 1);
    const int logoDownloads = server_.Requests("/logo.gif");
    // Only at least one download is demanded, not a single shared one.
    EXPECT_GE(logoDownloads, 1);

    // A new document: the loaded image is reused at once without a download,
    // the failed one is asked for again.
    ASSERT_TRUE(SetDocument(Img("/missing.gif") + Img("/logo.gif")));
    images = Images(*view_);
    ASSERT_EQ(images.size(), 2u);
    // This is checked before any pumping, so the reuse must happen inside SetDocument itself.
    EXPECT_NE(images[1]->bitmap, nullptr);
    PumpUntil([&] { return !view_->IsLoading(); });
    EXPECT_EQ(server_.Requests("/missing.gif"), 2);
    EXPECT_EQ(server_.Requests("/logo.gif"), logoDownloads);
    EXPECT_EQ(images[0]->bitmap, nullptr);
}

// Addresses that are not http, and bodies that are not GIF images, leave
// their images empty without disturbing the others.
TEST_F(HTMLViewTest, UnusableSourcesStayEmpty) {
    server_.Serve("/logo.gif", {200, SmallGif(5, 5)});
    server_.Serve("/text.gif", {200, {'h', 'e', 'l', 'l', 'o'}});
    ASSERT_TRUE(SetDocument(Img("/logo.gif") + "<img src=\"ftp://127.0.0.1/x.gif\"/>" +
                            "<img src=\"relative.gif\"/>" + Img("/text.gif")));
    auto images = Images(*view_);
    ASSERT_EQ(images.size(), 4u);
    // The loop ends once the usable image has its bitmap, and the other three are checked at that
    // point.
    PumpUntil([&] { return images[0]->bitmap != nullptr; });
    EXPECT_NE(images[0]->bitmap, nullptr);
    EXPECT_EQ(server_.Requests("/text.gif"), 1);
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(images[i]->bitmap, nullptr) << i;
}

// The owner's proxy settings carry the image requests: the loopback server
// stands in for the proxy and sees the absolute address.
TEST_F(HTMLViewTest, ImagesGoThroughTheOwnersProxy) {
    // The .invalid name never resolves, so the request can arrive only through the proxy.
    const std::string url = "http://images.example.invalid/logo.gif";
    // A request through a proxy carries the absolute address in its request line, so the response
    // is registered under the full URL.
    server_.Serve(url, {200, SmallGif(7, 3)});
    const std::string proxy = server_.Url("");  // http://127.0.0.1:port
    view_->proxySettings.host = "127.0.0.1";
    view_->proxySettings.port = static_cast<uint32_t>(std::stoul(proxy.substr(proxy.rfind(':') + 1)));
    view_->proxySettings.preResolve = false;  // the host name exists for the proxy only
    view_->proxySettings.set = true;
    ASSERT_TRUE(SetDocument("<img src=\"" + url + "\"/>"));
    auto images = Images(*view_);
    ASSERT_EQ(images.size(), 1u);
    PumpUntil([&] { return images[0]->bitmap != nullptr; });
    EXPECT_NE(images[0]->bitmap, nullptr);
    EXPECT_EQ(server_.Requests(url), 1);
}

// A body larger than the first buffer arrives whole.
TEST_F(HTMLViewTest, LargeGifGrowsTheBuffer) {
    const std::vector<uint8_t> large = LargeGif();
    // More than twice the initial size means the buffer must grow at least twice.
    ASSERT_GT(large.size(), 2 * CHTMLView::kInitialDownloadSize);
    server_.Serve("/large.gif", {200, large});
    ASSERT_TRUE(SetDocument(Img("/large.gif")));
    auto images = Images(*view_);
    ASSERT_EQ(images.size(), 1u);
    PumpUntil([&] { return images[0]->bitmap != nullptr; });
    ASSERT_NE(images[0]->bitmap, nullptr);
    EXPECT_EQ(images[0]->naturalWidth, 400);
    EXPECT_EQ(images[0]->naturalHeight, 300);
}

// A new document while an image is still on its way stops the loader; the
// new document's images load, and the stalled one is fetched anew later.
TEST_F(HTMLViewTest, NewDocumentStopsTheLoader) {
    // The third field, holdUntilReleased, keeps this response back until Release.
    LoopbackServer::Response stalled{200, SmallGif(8, 8), true};
    server_.Serve("/slow.gif", stalled);
    server_.Serve("/logo.gif", {200, SmallGif(6, 6)});
    ASSERT_TRUE(SetDocument(Img("/slow.gif")));
    // Waits until the held request has reached the server, so the loader is blocked in the middle
    // of a download.
    PumpUntil([&] { return server_.Requests("/slow.gif") == 1; });
    ASSERT_EQ(server_.Requests("/slow.gif"), 1);

    ASSERT_TRUE(SetDocument(Img("/logo.gif")));  // returns although the server still holds back
    auto images = Images(*view_);
    PumpUntil([&] { return images[0]->bitmap != nullptr; });
    EXPECT_NE(images[0]->bitmap, nullptr);

    server_.Release();
    // The event stays set after Release, so this new request for /slow.gif is answered at once.
    ASSERT_TRUE(SetDocument(Img("/slow.gif")));
    images = Images(*view_);
    PumpUntil([&] { return images[0]->bitmap != nullptr; });
    EXPECT_NE(images[0]->bitmap, nullptr);
}

// Destroying a view while its loader waits for a server returns.
TEST_F(HTMLViewTest, DestroyWhileLoading) {
    server_.Serve("/slow.gif", {200, SmallGif(8, 8), true});
    ASSERT_TRUE(SetDocument(Img("/slow.gif")));
    PumpUntil([&] { return server_.Requests("/slow.gif") == 1; });
    // The server still holds the response here, and it is released only later by the server's
    // destructor.
    view_.reset();
    // Reaching this line is the check.
    SUCCEED();
}

// A posted image message that names no entry of the view is ignored.
TEST_F(HTMLViewTest, ForeignImageMessageIsIgnored) {
    // One message carries the address of a local int and the other an arbitrary value, and the
    // view must treat neither as one of its entries.
    int notAnEntry = 0;
    ::PostMessageW(view_->Window(), CHTMLView::kImageLoadedMessage, 0,
                   reinterpret_cast<LPARAM>(&notAnEntry));
    ::PostMessageW(view_->Window(), CHTMLView::kImageLoadedMessage, 0, 0x1234);
    PumpPosted();
    EXPECT_FALSE(view_->IsLoading());
}

// The screen bitmap shows the palette colour of every pixel, for each depth
// the decoder produces.
TEST(ScreenBitmap, ShowsPaletteColours) {
    for (int bits : {1, 2, 4, 8}) {
        SCOPED_TRACE("bits " + std::to_string(bits));
        giftest::GifSpec spec;
        spec.width = 11;
        spec.height = 3;
        spec.globalBits = bits;
        spec.indices = giftest::Pattern(spec.width, spec.height, bits);
        const std::vector<uint8_t> file = giftest::WriteGif(spec);
        GifImage image;
        ASSERT_TRUE(DecodeGif(file.data(), file.size(), image));
        unique_hbitmap bitmap = MakeScreenBitmap(image);
        ASSERT_TRUE(bitmap);

        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = 11;
        // A negative height asks for top-down rows, so pixels[i] runs row by row from the top, in
        // the same order as spec.indices.
        info.bmiHeader.biHeight = -3;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        // 11 x 3 = 33 pixels, each read as 32 bits.
        std::vector<uint32_t> pixels(33);
        window_dc screen(nullptr);
        ASSERT_EQ(::GetDIBits(screen.get(), bitmap.get(), 0, 3, pixels.data(), &info, DIB_RGB_COLORS), 3);

        const auto colours = giftest::MakeColours(bits);
        for (size_t i = 0; i < pixels.size(); ++i) {
            const giftest::Rgb& c = colours[spec.indices[i]];
            // BI_RGB 32-bit pixels read as 0x00RRGGBB, so red 0x12, green 0x34 and blue 0x56 give
            // 0x123456. The top byte is masked off in the comparison below.
            const uint32_t expected = uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue;
            EXPECT_EQ(pixels[i] & 0xFFFFFF, expected) << "pixel " << i;
        }
    }
}
