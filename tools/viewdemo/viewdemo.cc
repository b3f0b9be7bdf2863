// viewdemo: an HTML view window whose picture comes from a web server, as in a
// news message or the update dialog; pumps messages for a few seconds and
// prints "viewdemo: picture shown" once the picture has arrived and been drawn.
// Usage: viewdemo PORT [SECONDS]  (serve logo.gif first: cd tools/htmlpreview/samples && python3 -m http.server PORT --bind 127.0.0.1)
#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "frame/outside_xml.h"
#include "frame/win_handle.h"
#include "htmlview/html_view.h"

// The library is linked in statically here, so its exports are plain calls.
#define VINET_API
#include "vel_rira.h"

namespace {

LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::atoi(argv[1]) <= 0 || std::atoi(argv[1]) > 65535) {
        std::fprintf(stderr, "usage: viewdemo PORT [SECONDS]\n");
        return 2;
    }
    const std::string port = argv[1];
    const DWORD seconds = argc > 2 ? static_cast<DWORD>(std::atoi(argv[2])) : 8;

    // As every host does first: starts Windows Sockets and the common controls.
    vinet_Init();

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = FrameProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = L"VelViewDemo";
    ::RegisterClassW(&windowClass);
    unique_hwnd frame(::CreateWindowExW(0, L"VelViewDemo", L"HTML view demo", WS_OVERLAPPEDWINDOW,
                                        40, 40, 480, 300, nullptr, nullptr, windowClass.hInstance,
                                        nullptr));
    if (!frame) {
        std::fprintf(stderr, "viewdemo: no window (error %lu)\n", ::GetLastError());
        return 1;
    }

    auto view = std::make_unique<CHTMLView>(frame.get(), 2);
    RECT client;
    ::GetClientRect(frame.get(), &client);
    ::InflateRect(&client, -8, -8);
    view->SetBounds(client);

    const std::string html =
        "<html><body><p><img src=\"http://127.0.0.1:" + port +
        "/logo.gif\" align=\"left\"/><b>A new version is ready.</b> The picture on the left "
        "comes from the web server on port " + port +
        "; the text flows around it once it has arrived.</p><p>Read the <a "
        "href=\"http://127.0.0.1:" + port + "/\">release notes</a>.</p></body></html>";
    TiXmlDocument document;
    if (ParseOutsideXml(html.data(), html.size(), document) != OutsideXmlResult::kParsed ||
        !view->SetDocument(document.RootElement())) {
        std::fprintf(stderr, "viewdemo: the document was refused\n");
        return 1;
    }
    view->Show(true);
    ::ShowWindow(frame.get(), SW_SHOW);
    ::UpdateWindow(frame.get());
    std::printf("viewdemo: window shown for %lu seconds\n", static_cast<unsigned long>(seconds));
    std::fflush(stdout);

    const ULONGLONG deadline = ::GetTickCount64() + ULONGLONG{seconds} * 1000;
    bool pictureShown = false;
    for (;;) {
        // Once the loader is done the picture is in the view: paint it now and
        // say so, for whoever waits to take a screenshot.
        if (!pictureShown && !view->IsLoading()) {
            ::RedrawWindow(frame.get(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            ::GdiFlush();
            std::printf("viewdemo: picture shown\n");
            std::fflush(stdout);
            pictureShown = true;
        }
        const ULONGLONG now = ::GetTickCount64();
        if (now >= deadline) break;
        // Wakes for messages, and at least every 100 ms to look at the loader.
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 100)),
                                    QS_ALLINPUT);
        MSG message;
        bool quit = false;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) quit = true;
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        if (quit) break;
    }
    std::printf("viewdemo: image loading %s\n", view->IsLoading() ? "still running" : "finished");
    view.reset();
    return 0;
}
