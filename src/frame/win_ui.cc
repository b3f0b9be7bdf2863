/*
 * Implements the frame's window helpers over plain Win32 calls: centring a window, sending the
 * stock GUI font, reading and writing window text as wide strings, showing a message box, and
 * handling rich-edit link clicks. A link click flows from OpenClickedLink, which checks that a
 * WM_NOTIFY is an EN_LINK left-button-up from the expected control, through ClickedLinkText, which
 * asks the control for the clicked characters, to the shell, which gets the text only when
 * IsWebAddress accepts it. No function keeps state between calls.
 */
#include "frame/win_ui.h"

#include <richedit.h>
#include <shellapi.h>

#include <vector>

#include "frame/text_rules.h"

void CenterWindow(HWND window, bool clamp) {
    RECT rect{}, reference{}, work{};
    if (!::GetWindowRect(window, &rect)) return;
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    HWND parent = ::GetParent(window);
    // Without a parent, or if its rectangle cannot be read, the window is centred on the work
    // area.
    if (!parent || !::GetWindowRect(parent, &reference)) reference = work;

    const LONG width = rect.right - rect.left;
    const LONG height = rect.bottom - rect.top;
    // Integer division truncates: a 400-wide parent at 100 and a 101-wide window give left = 100 +
    // 299 / 2 = 249.
    LONG left = reference.left + ((reference.right - reference.left) - width) / 2;
    LONG top = reference.top + ((reference.bottom - reference.top) - height) / 2;
    if (clamp) {
        // The right and bottom edges are clamped first, so a window larger than the work area ends
        // up at the work area's left and top.
        if (left + width > work.right) left = work.right - width;
        if (left < work.left) left = work.left;
        if (top + height > work.bottom) top = work.bottom - height;
        if (top < work.top) top = work.top;
    }
    ::SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {
BOOL CALLBACK SetFontOnChild(HWND child, LPARAM font) {
    ::SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(font), TRUE);
    // TRUE keeps the enumeration going through every remaining descendant.
    return TRUE;
}
}  // namespace

void SetDefaultGuiFont(HWND window, bool recursive) {
    HGDIOBJ font = ::GetStockObject(DEFAULT_GUI_FONT);
    ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    // EnumChildWindows already walks all descendants.
    if (recursive) ::EnumChildWindows(window, SetFontOnChild, reinterpret_cast<LPARAM>(font));
}

void SetWindowTextString(HWND window, const std::wstring& text) { ::SetWindowTextW(window, text.c_str()); }

std::wstring GetWindowTextString(HWND window) {
    int length = ::GetWindowTextLengthW(window);
    // Empty text returns at once, without calling GetWindowTextW.
    if (length <= 0) return std::wstring();
    std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1, L'\0');
    int got = ::GetWindowTextW(window, buffer.data(), length + 1);
    // The count actually copied is used, since it can be smaller than the length reported before.
    return std::wstring(buffer.data(), got > 0 ? static_cast<size_t>(got) : 0);
}

int ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT style) {
    return ::MessageBoxW(owner, text.c_str(), caption.c_str(), style);
}

std::wstring ClickedLinkText(HWND control, const CHARRANGE& range) {
    // The range counts a paragraph break as one character, while the
    // control's window text has "\r\n" there: ask the control for the range
    // itself, or every link below the first line would come out shifted.
    if (range.cpMin < 0 || range.cpMax <= range.cpMin) return std::wstring();
    // One slot per character plus the terminator: the range 15..36 gives 22 slots.
    std::vector<wchar_t> buffer(static_cast<size_t>(range.cpMax - range.cpMin) + 1, L'\0');
    TEXTRANGEW request{};
    request.chrg = range;
    request.lpstrText = buffer.data();
    const LRESULT got = ::SendMessageW(control, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&request));
    if (got <= 0) return std::wstring();
    const size_t length = static_cast<size_t>(got);
    // The count reported by the control is capped below the buffer size, so the terminator slot
    // never becomes part of the string.
    return std::wstring(buffer.data(), length < buffer.size() ? length : buffer.size() - 1);
}

bool OpenClickedLink(int controlId, UINT message, WPARAM, LPARAM lParam) {
    if (message != WM_NOTIFY || !lParam) return false;
    const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
    if (static_cast<int>(header->idFrom) != controlId || header->code != EN_LINK) return false;
    const ENLINK* link = reinterpret_cast<const ENLINK*>(lParam);
    // Other mouse messages of the link notification are not treated as clicks.
    if (link->msg != WM_LBUTTONUP) return false;

    const std::wstring target = ClickedLinkText(header->hwndFrom, link->chrg);
    // The text comes from a server answer: only web addresses reach the shell.
    if (IsWebAddress(target))
        ::ShellExecuteW(nullptr, nullptr, target.c_str(), nullptr, nullptr, SW_SHOWDEFAULT);
    // True even when the text is not a web address: the click was this control's and counts as
    // handled.
    return true;
}
