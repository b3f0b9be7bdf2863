// The dialog in which the user switches news channels on and off. A click
// on a row's check-box icon is stored at once; opening the dialog stores
// the state of every channel, which is how channels become configured.
#include "news/info_check.h"

#include <commctrl.h>

#include "frame/diagnostic_log.h"
#include "frame/win_ui.h"
#include "news/news_resource_ids.h"

namespace {
constexpr int kImageOff = 0;  // icon 106, an empty check box
constexpr int kImageOn = 1;   // icon 105, a ticked check box

// Each row's image index is the only record of its channel's on/off state while the dialog is
// open, so this reads back just that index; ToggleChannel and StoreChannelStates read the state
// this way.
int RowImage(HWND list, int row) {
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    ::SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return item.iImage;
}
}  // namespace

// Runs a modal dialog and returns only when it closes. initMissingStuff comes first so that
// channels and the language pack are loaded before they are tested; with either missing nothing is
// shown. The checker travels to WM_INITDIALOG as the dialog's init parameter.
void InfoCheck::DoConfig(HWND parent) {
    LogLine("doConfig Begin");
    initMissingStuff();
    if (channels_.empty() || !languagePackLoaded_) {
        LogLine("No channels or no langpack. Not displaying config.");
        return;
    }
    LogLine("Showing config dialog");
    ::DialogBoxParamW(module_, MAKEINTRESOURCEW(IDD_NEWS_CONFIG), parent, ConfigDialogProc,
                      reinterpret_cast<LPARAM>(this));
    LogLine("Config dialog finished");
    LogLine("doConfig End");
}

// Row i is built from channels_[i], and StoreChannelStates and ToggleChannel depend on that same
// row-to-channel order. Column 0 holds the name and the stored on/off icon; column 1 holds the
// description, set after the row exists.
void InfoCheck::FillChannelList(HWND list) {
    for (size_t i = 0; i < channels_.size(); ++i) {
        const ChannelInfo& channel = channels_[i];
        const bool enabled = store_.IsChannelEnabled(channel.id);
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE;
        item.iItem = static_cast<int>(i);
        item.pszText = const_cast<wchar_t*>(channel.name.c_str());
        item.iImage = enabled ? kImageOn : kImageOff;
        ::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        LVITEMW sub{};
        sub.mask = LVIF_TEXT;
        sub.iItem = static_cast<int>(i);
        sub.iSubItem = 1;
        sub.pszText = const_cast<wchar_t*>(channel.description.c_str());
        ::SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&sub));
    }
}

// Writes every channel on each call, not only the one that changed, so each call leaves all
// channels stored. It assumes one row per channel, in the order of channels_.
void InfoCheck::StoreChannelStates(HWND list) {
    for (size_t i = 0; i < channels_.size(); ++i)
        store_.SetChannelEnabled(channels_[i].id, RowImage(list, static_cast<int>(i)) != kImageOff);
}

// Flips the row's icon and then stores all states at once, so a click is persisted immediately.
// Closing with Cancel does not undo it.
void InfoCheck::ToggleChannel(HWND list, int row) {
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    item.iImage = RowImage(list, row) == kImageOff ? kImageOn : kImageOff;
    ::SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    StoreChannelStates(list);
}

// The user-data pointer is set first because ConfigDialogProc ignores every message until it is
// present. That includes the list notifications that inserting rows below produces.
void InfoCheck::OnConfigDialogInit(HWND window) {
    LogLine("ConfigDialog init begin");
    LogLine("Initializing user data");
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

    LogLine("Initializing texts");
    SetWindowTextString(window, GetWindowText(Text::kConfigTitle));
    SetWindowTextString(::GetDlgItem(window, IDC_NEWS_CONFIG_TEXT), GetWindowText(Text::kConfigText));
    SetWindowTextString(::GetDlgItem(window, IDOK), GetWindowText(Text::kOkButton));
    // The Cancel button is optional in the template and is relabelled only if it exists.
    if (HWND cancel = ::GetDlgItem(window, IDCANCEL)) SetWindowTextString(cancel, GetWindowText(Text::kCancelButton));

    LogLine("Initializing channel list");
    HWND list = ::GetDlgItem(window, IDC_NEWS_CHANNEL_LIST);
    // The list owns the image list (no shared-image-list style) and frees it.
    HIMAGELIST images = ::ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 0, 2);
    // Icons are added in image-index order: off gives 0 and on gives 1, matching kImageOff and
    // kImageOn.
    for (int icon : {IDI_CHANNEL_OFF, IDI_CHANNEL_ON}) {
        unique_hicon handle(static_cast<HICON>(
            ::LoadImageW(module_, MAKEINTRESOURCEW(icon), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR)));
        ::ImageList_AddIcon(images, handle.get());
    }
    ::SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
    // Two columns, name and description, both with empty headers.
    for (int column = 0; column < 2; ++column) {
        LVCOLUMNW info{};
        info.mask = LVCF_TEXT;
        info.pszText = const_cast<wchar_t*>(L"");
        ::SendMessageW(list, LVM_INSERTCOLUMNW, column, reinterpret_cast<LPARAM>(&info));
    }

    LogLine("Loading configuration");
    FillChannelList(list);
    // Nothing has been clicked yet, so this writes back the states just read from the store, for
    // every channel.
    StoreChannelStates(list);

    LogLine("Setting column width");
    for (int column = 0; column < 2; ++column) ::SendMessageW(list, LVM_SETCOLUMNWIDTH, column, 65535);

    LogLine("Centering window");
    CenterWindow(window, true);
    LogLine("Fixing fonts");
    SetDefaultGuiFont(window, true);
    LogLine("ConfigDialog init end");
}

// WM_INITDIALOG receives the checker in lParam from DialogBoxParamW. Later messages find it in the
// window's user data, and until it is set they get FALSE, meaning default handling.
INT_PTR CALLBACK InfoCheck::ConfigDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        reinterpret_cast<InfoCheck*>(lParam)->OnConfigDialogInit(window);
        return TRUE;
    }
    InfoCheck* self = reinterpret_cast<InfoCheck*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return FALSE;
    switch (message) {
    case WM_NOTIFY: {
        const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->idFrom != IDC_NEWS_CHANNEL_LIST) break;
        if (header->code == NM_CLICK) {
            // Only a click on the check-box icon switches a channel.
            LVHITTESTINFO hit{};
            ::GetCursorPos(&hit.pt);
            ::ScreenToClient(header->hwndFrom, &hit.pt);
            ::SendMessageW(header->hwndFrom, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
            // The hit test uses the cursor position at the time the notification is handled,
            // converted to list coordinates. A click on the label or on empty space toggles
            // nothing.
            if ((hit.flags & LVHT_ONITEMICON) && hit.iItem >= 0) self->ToggleChannel(header->hwndFrom, hit.iItem);
        } else if (header->code == LVN_ITEMCHANGED) {
            // No row ever stays selected: the icon is the only state shown.
            const NMLISTVIEW* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
            // Selection is cleared as soon as it is set.
            if ((change->uChanged & LVIF_STATE) && (change->uNewState & LVIS_SELECTED)) {
                LVITEMW item{};
                item.stateMask = LVIS_SELECTED;
                item.state = 0;
                ::SendMessageW(header->hwndFrom, LVM_SETITEMSTATE, change->iItem, reinterpret_cast<LPARAM>(&item));
            }
        }
        break;
    }
    case WM_COMMAND:
        // OK and Cancel both just close the dialog with 0, since every toggle has already been
        // stored.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            ::EndDialog(window, 0);
            return TRUE;
        }
        break;
    }
    return FALSE;
}
