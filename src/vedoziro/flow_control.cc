/*
 * Hosts a document's flow elements in a child window of its own: the layout places them, the
 * window paints them off-screen and passes scroll, wheel, mouse-move and click messages on to
 * them. Every message goes through SharedWindowProc, which finds the object in the window's user
 * data; that data is set after creation and cleared before destruction. Layout must run again
 * after the elements or the size change. It measures the size the window would have without scroll
 * bars, lets the layout choose the bars, and UpdateScrollBars then keeps scrollX_ and scrollY_
 * equal to minus the bar positions, which painting and hit testing both use.
 */
#include "vedoziro/flow_control.h"

#include <windowsx.h>

#include "vedoziro/gdi_measurer.h"

namespace vedoziro {

namespace {

constexpr wchar_t kClassName[] = L"vedoziro.CFlowControl";
// Margin in pixels that the layout keeps inside a thin or sunken border; a borderless control gets
// no margin here.
constexpr int kBorderMargin = 3;

// The module that holds this code: the class must name it, so that a class
// left behind by an earlier load of the library never points at code that
// is gone.
HINSTANCE CodeModule() {
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&CodeModule), &module);
    return module ? module : ::GetModuleHandleW(nullptr);
}

// Turns a scroll-bar notification code into the request that ScrollPosition takes. Both thumb
// codes become one request, because the track position is passed beside it. Any other code, such
// as the end of a scroll, becomes kScrollNone, which OnScroll ignores.
ScrollRequest RequestFromCode(int code) {
    switch (code) {
    case SB_LINEUP: return kScrollLineBack;
    case SB_LINEDOWN: return kScrollLineForward;
    case SB_PAGEUP: return kScrollPageBack;
    case SB_PAGEDOWN: return kScrollPageForward;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: return kScrollThumb;
    case SB_TOP: return kScrollToStart;
    case SB_BOTTOM: return kScrollToEnd;
    default: return kScrollNone;
    }
}

}  // namespace

// The window is created hidden and zero-sized, since WS_VISIBLE is not set; SetBounds and Show
// place and reveal it. The brush is made before the window, so the first paint already has it.
CFlowControl::CFlowControl(HWND parent, int borderStyle) {
    const HINSTANCE instance = CodeModule();
    WNDCLASSW wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = SharedWindowProc;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kClassName;
    ::RegisterClassW(&wc);  // fails harmlessly when the class exists

    DWORD style = WS_CHILD;
    DWORD exStyle = 0;
    if (borderStyle == kBorderThin) {
        style |= WS_BORDER;
        // A border lies on both sides, hence twice the metric: with SM_CXBORDER at 1, a thin
        // border takes 2 pixels off an explicit width given to Layout.
        borderWidth_ = 2 * ::GetSystemMetrics(SM_CXBORDER);
        borderHeight_ = 2 * ::GetSystemMetrics(SM_CYBORDER);
    } else if (borderStyle == kBorderSunken) {
        exStyle |= WS_EX_CLIENTEDGE;
        borderWidth_ = 2 * ::GetSystemMetrics(SM_CXEDGE);
        borderHeight_ = 2 * ::GetSystemMetrics(SM_CYEDGE);
    }
    if (borderStyle == kBorderThin || borderStyle == kBorderSunken)
        layout_.SetMargins(kBorderMargin, kBorderMargin);

    backgroundBrush_.reset(::CreateSolidBrush(background_));
    window_ = ::CreateWindowExW(exStyle, kClassName, L"", style, 0, 0, 0, 0, parent, nullptr,
                                instance, nullptr);
    // Attached only now: messages of the creation go to the default procedure.
    if (window_) ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

// The user data is cleared first, so messages sent while the window is destroyed reach only the
// default procedure and never this object as it is torn down.
CFlowControl::~CFlowControl() {
    if (window_) {
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
        window_ = nullptr;
    }
}

// All windows of the class share this procedure. Before the object is attached, and after it is
// detached, the user data is null and the default procedure answers.
LRESULT CALLBACK CFlowControl::SharedWindowProc(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam) {
    auto* control = reinterpret_cast<CFlowControl*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!control) return ::DefWindowProcW(window, message, wParam, lParam);
    try {
        return control->WindowProc(message, wParam, lParam);
    } catch (...) {
        // Nothing may unwind into the system's message dispatch.
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT CFlowControl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Kept in a local because WM_DESTROY clears window_, while the default procedure at the end
    // still needs the handle.
    const HWND window = window_;
    switch (message) {
    case WM_PAINT:
        OnPaint();
        return 0;
    // Reports the background as erased: PaintTo fills the whole area itself, so an erase here
    // would only cause flicker.
    case WM_ERASEBKGND:
        return 1;
    case WM_HSCROLL:
        OnScroll(SB_HORZ, LOWORD(wParam));
        break;
    case WM_VSCROLL:
        OnScroll(SB_VERT, LOWORD(wParam));
        break;
    case WM_MOUSEWHEEL:
        OnMouseWheel(GET_WHEEL_DELTA_WPARAM(wParam));
        return 0;  // handled here; not passed on to the parent
    // Lets the element under the pointer react, for example a link showing the hand cursor; the
    // message still goes on to the default procedure.
    case WM_MOUSEMOVE:
        if (CFlowElement* e = ElementAtClientPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)))
            e->MouseOver();
        break;
    // Each of the three buttons gives this window the focus, both when pressed and when released.
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        ::SetFocus(window);
        break;
    // Only a release clicks the element under the pointer, after focus is taken.
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        ::SetFocus(window);
        if (CFlowElement* e = ElementAtClientPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)))
            e->Click();
        break;
    // From here on, SetBounds, Show, Invalidate and Layout see a null handle and leave the window
    // alone.
    case WM_DESTROY:
        window_ = nullptr;
        break;
    default:
        break;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// Converts the rectangle's corners into the position and size that SetWindowPos takes; the z-order
// and activation are left as they are.
void CFlowControl::SetBounds(const RECT& bounds) {
    if (!window_) return;
    ::SetWindowPos(window_, nullptr, bounds.left, bounds.top, bounds.right - bounds.left,
                   bounds.bottom - bounds.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CFlowControl::Show(bool show) {
    if (window_) ::ShowWindow(window_, show ? SW_SHOW : SW_HIDE);
}

void CFlowControl::SetBackground(COLORREF colour) {
    background_ = colour;
    backgroundBrush_.reset(::CreateSolidBrush(colour));
}

// FALSE means nothing is erased, and UpdateWindow paints at once rather than waiting for the
// message queue.
void CFlowControl::Invalidate() {
    if (!window_) return;
    ::InvalidateRect(window_, nullptr, FALSE);
    ::UpdateWindow(window_);
}

// Without a window both sizes stay 0, and UpdateScrollBars then only resets the offsets.
void CFlowControl::Layout(int width) {
    int clientWidth = 0;
    int clientHeight = 0;
    if (window_) {
        RECT client{};
        ::GetClientRect(window_, &client);
        clientWidth = client.right;
        clientHeight = client.bottom;
        // The size the client area would have without the bars shown now.
        const LONG style = ::GetWindowLongW(window_, GWL_STYLE);
        if (style & WS_VSCROLL) clientWidth += ::GetSystemMetrics(SM_CXVSCROLL);
        if (style & WS_HSCROLL) clientHeight += ::GetSystemMetrics(SM_CYHSCROLL);
    }
    // An explicit width includes the border. With a sunken border and SM_CXEDGE at 2, borderWidth_
    // is 4, so Layout(300) lays out for 296 pixels. A width of -1 takes the bar-free client width
    // as measured.
    const int layoutWidth = width == -1 ? clientWidth : width - borderWidth_;
    LayOutForWindow(layout_, elements_, layoutWidth, clientWidth, clientHeight,
                    ::GetSystemMetrics(SM_CXVSCROLL), ::GetSystemMetrics(SM_CYHSCROLL));
    // The bar-free size is passed, not the current client size, so a bar shown for earlier content
    // cannot shrink the space the new content is judged against.
    UpdateScrollBars(clientWidth, clientHeight);
}

// The layout's content size decides which bars are needed; the vertical bar is handled before the
// horizontal one.
void CFlowControl::UpdateScrollBars(int width, int height) {
    const ScrollBarChoice bars =
        ChooseScrollBars(layout_.ContentWidth(), layout_.ContentHeight(), width, height,
                         ::GetSystemMetrics(SM_CXVSCROLL), ::GetSystemMetrics(SM_CYHSCROLL));
    if (!window_) {
        scrollX_ = scrollY_ = 0;
        return;
    }
    LONG style = ::GetWindowLongW(window_, GWL_STYLE);
    struct Bar {
        int bar;
        LONG styleBit;
        bool needed;
        int content;
        int page;
        int* offset;
    } list[] = {
        {SB_VERT, WS_VSCROLL, bars.vertical, layout_.ContentHeight(), bars.pageHeight, &scrollY_},
        {SB_HORZ, WS_HSCROLL, bars.horizontal, layout_.ContentWidth(), bars.pageWidth, &scrollX_},
    };
    for (Bar& b : list) {
        if (!b.needed) {
            style &= ~b.styleBit;
            *b.offset = 0;
            continue;
        }
        style |= b.styleBit;
        // The view stays where it was as far as the new content allows; bar
        // and drawing offset always agree.
        const int position = ClampScrollPosition(-*b.offset, b.page, b.content);
        *b.offset = -position;
        // The range runs from 0 to the content size, with the page as the visible part. The style
        // is written before each bar's information, so the window already carries that bar's bit.
        SCROLLINFO si{sizeof(si), SIF_RANGE | SIF_PAGE | SIF_POS, 0, b.content,
                      static_cast<UINT>(b.page), position, 0};
        ::SetWindowLongW(window_, GWL_STYLE, style);
        ::SetScrollInfo(window_, b.bar, &si, FALSE);
    }
    ::SetWindowLongW(window_, GWL_STYLE, style);
    ::SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    ::InvalidateRect(window_, nullptr, FALSE);
}

// Reads the bar's current state, asks ScrollPosition for the new position, and stores it both as
// the bar position and, negated, as the drawing offset. If the read fails, everything stays
// unchanged.
void CFlowControl::OnScroll(int bar, int code) {
    const ScrollRequest request = RequestFromCode(code);
    if (request == kScrollNone) return;
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    si.fMask = SIF_ALL;
    if (!::GetScrollInfo(window_, bar, &si)) return;
    const int position =
        ScrollPosition(request, si.nPos, static_cast<int>(si.nPage), si.nMax, si.nTrackPos);
    (bar == SB_HORZ ? scrollX_ : scrollY_) = -position;
    ::SetScrollPos(window_, bar, position, TRUE);
    Invalidate();
}

void CFlowControl::OnMouseWheel(int delta) {
    // The wheel scrolls only vertically, and only while the vertical bar is shown.
    if (!(::GetWindowLongW(window_, GWL_STYLE) & WS_VSCROLL)) return;
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    si.fMask = SIF_ALL;
    if (!::GetScrollInfo(window_, SB_VERT, &si)) return;
    const int position = WheelPosition(si.nPos, delta, static_cast<int>(si.nPage), si.nMax);
    scrollY_ = -position;
    ::SetScrollPos(window_, SB_VERT, position, TRUE);
    Invalidate();
}

void CFlowControl::OnPaint() {
    // Nothing is drawn when there is no device context, nothing to repaint, or a client area of
    // zero size.
    paint_scope paint(window_);
    if (!paint.dc() || ::IsRectEmpty(&paint.info().rcPaint)) return;
    RECT client{};
    ::GetClientRect(window_, &client);
    const int width = client.right;
    const int height = client.bottom;
    if (width <= 0 || height <= 0) return;
    // Drawn off-screen first, so that a repaint never flickers.
    unique_hdc memory(::CreateCompatibleDC(paint.dc()));
    unique_hbitmap bitmap(::CreateCompatibleBitmap(paint.dc(), width, height));
    // If the off-screen context or bitmap cannot be made, the control paints straight to the
    // screen rather than not at all.
    if (!memory || !bitmap) {
        PaintTo(paint.dc(), width, height);
        return;
    }
    select_object_scope select(memory.get(), bitmap.get());
    PaintTo(memory.get(), width, height);
    ::BitBlt(paint.dc(), 0, 0, width, height, memory.get(), 0, 0, SRCCOPY);
}

// Moving the window origin to the scroll position lets every element paint at its document
// coordinates. With position 120, scrollY_ is -120, and an element at y 150 lands on device row
// 30.
void CFlowControl::PaintTo(HDC dc, int width, int height) const {
    ::SetBkMode(dc, TRANSPARENT);
    ::SetMapMode(dc, MM_TEXT);
    // The fill uses device coordinates, because the origin is moved only afterwards; the white
    // stock brush is used when the brush could not be created.
    RECT area{0, 0, width, height};
    ::FillRect(dc, &area, backgroundBrush_ ? backgroundBrush_.get()
                                           : static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    // The previous origin is saved, so the caller's context is given back as it came.
    POINT origin{};
    ::SetWindowOrgEx(dc, -scrollX_, -scrollY_, &origin);
    unique_hdc imageDc(::CreateCompatibleDC(dc));
    GdiPainter painter(dc, imageDc.get());
    // The visible band of the document: with scrollY_ at -120 and a height of 200, it covers rows
    // 120 to 320. An element ending above row 120 or starting at row 320 or below is skipped, as
    // is a hidden one.
    const int top = -scrollY_;
    const int bottom = top + height;
    for (CFlowElement* e = elements_; e; e = e->next) {
        if (e->hidden) continue;
        if (e->y >= bottom || e->y + e->Height() < top) continue;  // not in view
        e->Paint(painter);
    }
    ::SetWindowOrgEx(dc, origin.x, origin.y, nullptr);
}

// Client points become document points by subtracting the offsets, the reverse of painting: with
// scrollY_ at -120, client row 30 hits the element at document row 150.
CFlowElement* CFlowControl::ElementAtClientPoint(int x, int y) const {
    return layout_.HitTest(x - scrollX_, y - scrollY_);
}

}  // namespace vedoziro
