// Window helpers of the frame on real Wine windows.
#include <gtest/gtest.h>

#include "frame/win_handle.h"
#include "frame/win_ui.h"

namespace {

unique_hwnd MakeWindow(HWND parent, int x, int y, int w, int h) {
    return unique_hwnd(::CreateWindowExW(0, L"STATIC", L"", parent ? WS_POPUP : WS_OVERLAPPED, x, y, w, h, parent,
                                         nullptr, ::GetModuleHandleW(nullptr), nullptr));
}

RECT WindowRect(HWND w) {
    RECT r{};
    ::GetWindowRect(w, &r);
    return r;
}

TEST(CenterWindow, OverTheParent) {
    unique_hwnd parent = MakeWindow(nullptr, 100, 100, 400, 300);
    unique_hwnd child = MakeWindow(parent.get(), 0, 0, 101, 51);
    ASSERT_TRUE(parent && child);
    CenterWindow(child.get(), false);
    RECT r = WindowRect(child.get());
    EXPECT_EQ(r.left, 100 + (400 - 101) / 2);
    EXPECT_EQ(r.top, 100 + (300 - 51) / 2);
    EXPECT_EQ(r.right - r.left, 101);  // size unchanged
    EXPECT_EQ(r.bottom - r.top, 51);
}

TEST(CenterWindow, ClampedIntoTheWorkArea) {
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int workW = work.right - work.left, workH = work.bottom - work.top;

    // A parent hanging off the bottom right: the child is pulled back in.
    unique_hwnd parent = MakeWindow(nullptr, work.right - 50, work.bottom - 50, 400, 300);
    unique_hwnd child = MakeWindow(parent.get(), 0, 0, 200, 100);
    CenterWindow(child.get(), true);
    RECT r = WindowRect(child.get());
    EXPECT_EQ(r.right, work.right);
    EXPECT_EQ(r.bottom, work.bottom);

    // Larger than the work area: it starts at the work area's left and top.
    unique_hwnd big = MakeWindow(nullptr, 0, 0, workW + 200, workH + 100);
    CenterWindow(big.get(), true);
    r = WindowRect(big.get());
    EXPECT_EQ(r.left, work.left);
    EXPECT_EQ(r.top, work.top);
}

TEST(WindowText, RoundTripAndFont) {
    unique_hwnd w = MakeWindow(nullptr, 0, 0, 100, 20);
    const std::wstring text = L"Gr\u00fc\u00dfe \u20ac";
    SetWindowTextString(w.get(), text);
    EXPECT_EQ(GetWindowTextString(w.get()), text);
    SetWindowTextString(w.get(), L"");
    EXPECT_EQ(GetWindowTextString(w.get()), L"");

    unique_hwnd child(::CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 10, 10, w.get(), nullptr,
                                        ::GetModuleHandleW(nullptr), nullptr));
    ASSERT_TRUE(child);
    SetDefaultGuiFont(w.get(), true);
    HGDIOBJ font = ::GetStockObject(DEFAULT_GUI_FONT);
    EXPECT_EQ(reinterpret_cast<HGDIOBJ>(::SendMessageW(child.get(), WM_GETFONT, 0, 0)), font);
}

// The link of a click notification is read with the control's own
// character count, in which a paragraph break is one character.
TEST(ClickedLink, TextBelowTheFirstLine) {
    unique_hmodule richEdit(::LoadLibraryW(L"riched20.dll"));
    ASSERT_TRUE(richEdit);
    unique_hwnd edit(::CreateWindowExW(0, RICHEDIT_CLASSW, L"", WS_POPUP | ES_MULTILINE, 0, 0, 300, 100, nullptr,
                                       nullptr, ::GetModuleHandleW(nullptr), nullptr));
    ASSERT_TRUE(edit);
    SetWindowTextString(edit.get(), L"first line\r\nsee http://example.test/a now");
    const LONG start = 11 + 4;  // "first line" and its break, then "see "
    struct Case {
        CHARRANGE range;
        const wchar_t* text;
    } cases[] = {
        {{start, start + 21}, L"http://example.test/a"},
        {{0, 5}, L"first"},
        {{start, start}, L""},          // empty range
        {{-1, 3}, L""},                 // negative start
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClickedLinkText(edit.get(), c.range), c.text) << c.range.cpMin << ".." << c.range.cpMax;
}

}  // namespace
