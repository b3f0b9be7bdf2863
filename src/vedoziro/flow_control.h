// CFlowControl: the scrollable child window that lays out a flow-element
// list, paints it and routes mouse movement and clicks to its elements.
#pragma once

#include "frame/win_handle.h"
#include "vedoziro/flow_layout.h"

namespace vedoziro {

enum BorderStyle { kBorderNone = 0, kBorderThin = 1, kBorderSunken = 2 };

class CFlowControl {
public:
    CFlowControl(HWND parent, int borderStyle);
    virtual ~CFlowControl();
    CFlowControl(const CFlowControl&) = delete;
    CFlowControl& operator=(const CFlowControl&) = delete;

    // Lays the elements out for `width` (-1: the window's width), sets up
    // the scroll bars and repaints.
    virtual void Layout(int width = -1);
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    void SetBounds(const RECT& bounds);  // parent coordinates
    void Show(bool show);
    void SetBackground(COLORREF colour);
    void Invalidate();  // whole window, updated at once

    HWND Window() const { return window_; }
    const FlowLayout& LayoutResult() const { return layout_; }
    int ScrollX() const { return scrollX_; }
    int ScrollY() const { return scrollY_; }

    // Paints the document into any device context: `width` x `height`
    // pixels of it, starting at the current scroll position. WM_PAINT uses
    // it with an off-screen bitmap; so can tests and tools.
    void PaintTo(HDC dc, int width, int height) const;

    // The element under a client-area point, or null.
    CFlowElement* ElementAtClientPoint(int x, int y) const;

protected:
    void SetElements(CFlowElement* first) { elements_ = first; }
    CFlowElement* Elements() const { return elements_; }
    void ResetScroll() { scrollX_ = scrollY_ = 0; }

private:
    static LRESULT CALLBACK SharedWindowProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam);
    void UpdateScrollBars(int width, int height);
    void OnScroll(int bar, int request);
    void OnMouseWheel(int delta);
    void OnPaint();

    HWND window_ = nullptr;
    CFlowElement* elements_ = nullptr;
    COLORREF background_ = 0xFFFFFF;
    unique_hbrush backgroundBrush_;
    FlowLayout layout_;
    int scrollX_ = 0;  // drawing offsets: minus the scroll positions
    int scrollY_ = 0;
    int borderWidth_ = 0;
    int borderHeight_ = 0;
};

}  // namespace vedoziro
