#include "vedoziro/html_control.h"

#include <shellapi.h>

#include "frame/text_rules.h"

namespace vedoziro {

CHTMLControl::CHTMLControl(HWND parent, int borderStyle)
    : CFlowControl(parent, borderStyle), document_(measurer_, this) {
    document_.SetImageRequester(this);
}

CHTMLControl::~CHTMLControl() {
    // The image manager is the owner deriving from us and is already gone:
    // it cancelled its loading itself.
    SetElements(nullptr);
}

void CHTMLControl::Layout(int width) {
    if (document_.Building()) return;
    CFlowControl::Layout(width);
}

bool CHTMLControl::SetDocument(const TiXmlElement* html) {
    SetElements(nullptr);
    ResetScroll();
    const bool built = document_.Build(html);  // clears the old document first
    SetBackground(document_.Background());
    SetElements(document_.First());
    Layout(-1);
    Invalidate();
    return built;
}

void CHTMLControl::Clear() {
    SetElements(nullptr);
    ResetScroll();
    document_.Clear();
    SetBackground(document_.Background());
}

void CHTMLControl::SetImage(const std::string& url, HBITMAP bitmap) {
    BITMAP info{};
    if (!bitmap || !::GetObjectW(bitmap, sizeof(info), &info)) return;
    if (document_.SetImage(url, bitmap, info.bmWidth, info.bmHeight)) Layout(-1);
}

bool CHTMLControl::OpenLink(const std::string& url, const std::string& target) {
    // Copies: the handler may replace the document that holds the texts.
    const std::string address = url;
    const std::string frame = target;
    if (linkHandler_) {
        linkHandler_(this, address, frame);
        return true;
    }
    // An answer fetched over plain HTTP must not be able to start a program.
    if (!IsWebAddress(address)) return false;
    ShellOpen(address);
    return true;
}

void CHTMLControl::ShellOpen(const std::string& url) {
    ::ShellExecuteA(Window(), "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CHTMLControl::ShowLinkCursor() {
    ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
}

void CHTMLControl::RequestImage(const std::string& url) {
    if (imageManager_) imageManager_->RequestImage(this, url);
}

void CHTMLControl::CancelImageLoading() {
    if (imageManager_) imageManager_->CancelImageLoading(this);
}

}  // namespace vedoziro
