// The window that shows a new message: the channel line, the message body
// in an HTML view, and buttons for the message's page, the channel
// settings and closing. Showing a message marks it as seen.
#include "news/info_check.h"

#include <shellapi.h>

#include <ctime>

#include "frame/text_rules.h"
#include "frame/win_ui.h"
#include "htmlview/html_view.h"
#include "news/news_resource_ids.h"
#include "news/news_rules.h"
#include "news/news_state_registry.h"

bool InfoCheck::CanShow() {
    if (!HasFinished() || !reply_.hasNewInfo) return false;
    // An application that only checks and shows has loaded no texts yet:
    // without this the window would have no title, line or button texts.
    initMissingStuff();
    return true;
}

void InfoCheck::MarkMessageShown() {
    SetLastMsg(reply_.messageNumber);
    context_.WriteUserDword(std::wstring(), kLastShowTimeValue, static_cast<uint32_t>(std::time(nullptr)));
}

bool InfoCheck::ShowInfo() {
    if (!CanShow()) return false;
    if (messageWindow_) messageWindow_.reset();  // at most one message window
    messageModal_ = false;
    HWND window = ::CreateDialogParamW(module_, MAKEINTRESOURCEW(IDD_NEWS_MESSAGE), parentWindow_,
                                       MessageWindowProc, reinterpret_cast<LPARAM>(this));
    if (!window) return false;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    MarkMessageShown();
    ::ShowWindow(window, SW_SHOW);
    return true;
}

bool InfoCheck::ShowInfoModal() {
    if (!CanShow()) return false;
    if (messageWindow_) messageWindow_.reset();
    MarkMessageShown();
    messageModal_ = true;
    ::DialogBoxParamW(module_, MAKEINTRESOURCEW(IDD_NEWS_MESSAGE), parentWindow_, MessageWindowProc,
                      reinterpret_cast<LPARAM>(this));
    messageModal_ = false;
    return true;
}

void InfoCheck::SetMessageTexts(HWND window) {
    SetWindowTextString(window, GetWindowText(Text::kWindowTitle));
    std::wstring name;
    for (const ChannelInfo& channel : channels_) {
        if (channel.id == currentChannelId_) {
            name = channel.name;
            break;
        }
    }
    SetWindowTextString(::GetDlgItem(window, IDC_NEWS_TOP_TEXT), ReplaceChannelName(GetWindowText(Text::kTopText), name));
    SetWindowTextString(::GetDlgItem(window, IDC_NEWS_SETTINGS), GetWindowText(Text::kSettingsButton));
    SetWindowTextString(::GetDlgItem(window, IDC_NEWS_MORE_INFO), GetWindowText(Text::kMoreInfoButton));
    SetWindowTextString(::GetDlgItem(window, IDCANCEL), GetWindowText(Text::kCloseButton));
}

void InfoCheck::OnMessageWindowInit(HWND window) {
    // The handle is owned from here on; WM_DESTROY gives it up again.
    if (!messageModal_) messageWindow_.reset(window);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

    HWND place = ::GetDlgItem(window, IDC_NEWS_HTML_PLACE);
    htmlView_ = std::make_unique<CHTMLView>(place, 2);
    RECT area{};
    ::GetClientRect(place, &area);
    htmlView_->SetBounds(area);
    htmlView_->proxySettings = proxySettings_;
    if (reply_.html) htmlView_->SetDocument(reply_.html);
    htmlView_->Show(true);

    SetMessageTexts(window);
    CenterWindow(window, true);
    SetDefaultGuiFont(window, true);
}

INT_PTR CALLBACK InfoCheck::MessageWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    InfoCheck* self = reinterpret_cast<InfoCheck*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_INITDIALOG) {
        reinterpret_cast<InfoCheck*>(lParam)->OnMessageWindowInit(window);
        return TRUE;
    }
    if (!self) return FALSE;
    switch (message) {
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_NEWS_MORE_INFO:
            // The address comes from the server: only a web address is
            // handed to the shell, never a program or a local file.
            if (IsWebAddress(self->reply_.messageUrl)) {
                ::ShellExecuteA(nullptr, "open", self->reply_.messageUrl.c_str(), nullptr, nullptr, SW_SHOW);
            }
            return TRUE;
        case IDC_NEWS_SETTINGS:
            self->DoConfig(window);
            return TRUE;
        case IDCANCEL:
            if (self->messageModal_) {
                ::EndDialog(window, IDCANCEL);
            } else {
                self->messageWindow_.reset();
            }
            return TRUE;
        }
        break;
    case WM_DESTROY:
        self->htmlView_.reset();
        if (self->messageWindow_.get() == window) self->messageWindow_.release();
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        return FALSE;
    }
    return OpenClickedLink(1001, message, wParam, lParam) ? TRUE : FALSE;
}
