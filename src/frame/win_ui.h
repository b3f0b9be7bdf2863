// Window operations for the library's dialogs and windows.
#pragma once

#include <windows.h>
#include <richedit.h>

#include <string>

// Centres over the parent, or the work area without one; with `clamp`, keeps
// the window inside the work area. Only the position changes.
void CenterWindow(HWND window, bool clamp);

// Sends the default GUI font to the window (and, with `recursive`, to all
// its descendants) with a redraw request.
void SetDefaultGuiFont(HWND window, bool recursive);

void SetWindowTextString(HWND window, const std::wstring& text);
std::wstring GetWindowTextString(HWND window);

int ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT style);

// The characters of `range` in a rich-edit control, as its link
// notifications count them.
std::wstring ClickedLinkText(HWND control, const CHARRANGE& range);

// Handler for a rich-edit link notification (WM_NOTIFY / EN_LINK / left
// button up) from control `controlId`: opens the clicked text when it is a
// web address. Returns true when the message was such a click.
bool OpenClickedLink(int controlId, UINT message, WPARAM wParam, LPARAM lParam);
