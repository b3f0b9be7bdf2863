// CHTMLControl: a CFlowControl that shows an `html` element of a server
// answer, opens its links and takes its images from an image manager.
#pragma once

#include <memory>
#include <string>

#include "frame/win_handle.h"
#include "vedoziro/flow_control.h"
#include "vedoziro/gdi_measurer.h"
#include "vedoziro/html_document.h"

class TiXmlElement;

namespace vedoziro {

class CHTMLControl : public CFlowControl, private IElementHost, private IDocumentImages {
public:
    // Fetches the pictures of `img` elements for a control.
    class IImageManager {
    public:
        virtual ~IImageManager() = default;
        // Called while the document is built; may answer at once with SetImage.
        virtual void RequestImage(CHTMLControl* control, const std::string& url) = 0;
        virtual void CancelImageLoading(CHTMLControl* control) = 0;
    };

    // Called instead of the shell when set.
    using LinkHandler = void (*)(CHTMLControl* control, const std::string& url,
                                 const std::string& target);

    CHTMLControl(HWND parent, int borderStyle);
    ~CHTMLControl() override;

    void Layout(int width = -1) override;  // ignored while a document is built

    bool SetDocument(const TiXmlElement* html);
    void Clear();
    // Every image whose source equals `url` gets the bitmap (owned by the
    // image manager); the document is laid out again.
    void SetImage(const std::string& url, HBITMAP bitmap);
    void SetImageManager(IImageManager* manager) { imageManager_ = manager; }
    void SetLinkHandler(LinkHandler handler) { linkHandler_ = handler; }

    // Opens a link: the link handler if one is set, otherwise the shell's
    // "open" verb for web addresses (http, https, mailto) only. Returns
    // whether the address was handed on.
    bool OpenLink(const std::string& url, const std::string& target) override;

    const HTMLDocument& Document() const { return document_; }

protected:
    // The shell call itself; a seam for tests.
    virtual void ShellOpen(const std::string& url);

private:
    void ShowLinkCursor() override;
    void RequestImage(const std::string& url) override;
    void CancelImageLoading() override;

    GdiMeasurer measurer_;
    HTMLDocument document_;
    IImageManager* imageManager_ = nullptr;
    LinkHandler linkHandler_ = nullptr;
};

}  // namespace vedoziro
