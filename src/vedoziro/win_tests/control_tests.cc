// The GDI side under Wine: a control painted into a memory context, GDI
// measuring, scroll bars, and which links reach the shell.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>
#include <vector>

#include "frame/outside_xml.h"
#include "frame/win_handle.h"
#include "vedoziro/html_control.h"

namespace vedoziro {
namespace {

// Parses a whole HTML text into its own TiXmlDocument and fails the current test, with TinyXML's
// error text, when ParseOutsideXml answers anything but kParsed; Html() hands out the root
// element, which doc keeps owning.
struct Parsed {
    explicit Parsed(const std::string& text) {
        EXPECT_EQ(ParseOutsideXml(text.data(), text.size(), doc), OutsideXmlResult::kParsed)
            << doc.ErrorDesc();
    }
    const TiXmlElement* Html() const { return doc.RootElement(); }
    TiXmlDocument doc;
};

// Each control needs a parent window: a 400 x 300 STATIC popup created without WS_VISIBLE, so it
// is never shown, held by unique_hwnd for the whole test.
class Parent {
public:
    Parent()
        : window_(::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr)) {}
    HWND get() const { return window_.get(); }

private:
    unique_hwnd window_;
};

// A top-down 32-bit picture the control paints into.
class Canvas {
public:
    // The negative biHeight makes the section top-down, so row y starts at bits_[y * width];
    // selecting it into the memory DC makes the control's painting land in bits_.
    Canvas(int width, int height) : width_(width), height_(height), dc_(::CreateCompatibleDC(nullptr)) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap_.reset(::CreateDIBSection(dc_.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        bits_ = static_cast<uint32_t*>(bits);
        previous_ = ::SelectObject(dc_.get(), bitmap_.get());
    }
    // Puts the DC's first bitmap back, so bitmap_ is no longer selected when the members release
    // their handles after this body.
    ~Canvas() { ::SelectObject(dc_.get(), previous_); }
    HDC dc() const { return dc_.get(); }
    // 0x00RRGGBB
    uint32_t At(int x, int y) const {
        ::GdiFlush();
        // GdiFlush above makes batched GDI drawing reach the bits before they are read; the mask
        // drops the unused top byte. x and y must lie inside the canvas.
        return bits_[y * width_ + x] & 0xFFFFFF;
    }
    // Counts matching pixels in the half-open box [x0, x1) x [y0, y1); the box is cut off at the
    // right and bottom edges, so x0 and y0 must not be negative.
    int Count(int x0, int y0, int x1, int y1, bool (*match)(uint32_t)) const {
        int n = 0;
        for (int y = y0; y < y1 && y < height_; ++y)
            for (int x = x0; x < x1 && x < width_; ++x) n += match(At(x, y)) ? 1 : 0;
        return n;
    }

private:
    int width_, height_;
    unique_hdc dc_;
    unique_hbitmap bitmap_;
    uint32_t* bits_ = nullptr;
    HGDIOBJ previous_ = nullptr;
};

// A solid red picture, answered at once when the control asks for "red".
class RedImages : public CHTMLControl::IImageManager {
public:
    // Builds one 4 x 4 bitmap compatible with the screen and fills it red through a memory DC;
    // every "red" request is answered with this same bitmap.
    RedImages() {
        window_dc screen(nullptr);
        bitmap_.reset(::CreateCompatibleBitmap(screen.get(), 4, 4));
        unique_hdc dc(::CreateCompatibleDC(screen.get()));
        select_object_scope select(dc.get(), bitmap_.get());
        RECT all{0, 0, 4, 4};
        unique_hbrush red(::CreateSolidBrush(RGB(255, 0, 0)));
        ::FillRect(dc.get(), &all, red.get());
    }
    // Records every address asked for; only "red" gets a picture, and at once, from inside the
    // call, so "missing" below stays without one.
    void RequestImage(CHTMLControl* control, const std::string& url) override {
        requested.push_back(url);
        if (url == "red") control->SetImage(url, bitmap_.get());
    }
    // RefusedDocumentLeavesTheControlEmpty reads this count.
    void CancelImageLoading(CHTMLControl*) override { ++cancelled; }
    std::vector<std::string> requested;
    int cancelled = 0;

private:
    unique_hbitmap bitmap_;
};

// Takes the first text element whose text equals text exactly; when none does it records a
// non-fatal failure and returns nullptr, so callers must check before using it.
const CHTMLText* WordOf(const CHTMLControl& control, const wchar_t* text) {
    for (const auto& e : control.Document().Elements())
        if (e->Kind() == kKindText && static_cast<CHTMLText*>(e.get())->text == text)
            return static_cast<CHTMLText*>(e.get());
    ADD_FAILURE() << "word not found";
    return nullptr;
}

TEST(HtmlControl, PaintsBackgroundTextAndPictures) {
    Parent parent;
    CHTMLControl control(parent.get(), kBorderNone);
    RedImages images;
    control.SetImageManager(&images);
    control.SetBounds(RECT{0, 0, 200, 100});
    Parsed html("<html><body bgcolor='#00FF00' text='#0000FF'>HELLO "
                "<img src='red' width='20' height='10'/><img src='missing' width='8' height='8'/>"
                "</body></html>");
    ASSERT_TRUE(control.SetDocument(html.Html()));
    // Both images are requested during SetDocument, in document order, before any painting.
    EXPECT_EQ(images.requested, (std::vector<std::string>{"red", "missing"}));

    Canvas canvas(200, 100);
    control.PaintTo(canvas.dc(), 200, 100);
    // The far corner lies beyond the content, so the body's green bgcolor must fill the whole
    // canvas.
    EXPECT_EQ(canvas.At(199, 99), 0x00FF00u);  // background

    const CHTMLText* word = WordOf(control, L"HELLO");
    ASSERT_NE(word, nullptr);
    // Strong blue (low byte above 150) with weak green (middle byte below 100) picks out letter
    // pixels in the text colour, while the green background never matches.
    const int blue = canvas.Count(word->x, word->y, word->x + word->width, word->y + word->height,
                                  [](uint32_t c) { return (c & 0xFF) > 150 && (c >> 8 & 0xFF) < 100; });
    EXPECT_GT(blue, 10);  // the letters, in the text colour
    // Nothing in the text colour may appear from 30 pixels right of the word to the edge, so the
    // blue counted above belongs to the word.
    EXPECT_EQ(canvas.Count(word->x + word->width + 30, 0, 200, 100,
                           [](uint32_t c) { return (c & 0xFF) > 150 && (c >> 8 & 0xFF) < 100; }),
              0);

    // The first image element is the one for "red", the document's first img.
    const CHTMLImage* red = nullptr;
    for (const auto& e : control.Document().Elements())
        if (e->Kind() == kKindImage && !red) red = static_cast<CHTMLImage*>(e.get());
    ASSERT_NE(red, nullptr);
    // The bitmap is 4 pixels wide while the img asks for 20 x 10; red at (10, 5) and at (19, 9),
    // the box's last pixel, shows it is stretched over the whole box.
    EXPECT_EQ(red->naturalWidth, 4);
    EXPECT_EQ(canvas.At(red->x + 10, red->y + 5), 0xFF0000u);  // stretched over 20 x 10
    EXPECT_EQ(canvas.At(red->x + 19, red->y + 9), 0xFF0000u);
}

TEST(HtmlControl, GdiMeasuringFollowsTheFont) {
    Parent parent;
    CHTMLControl control(parent.get(), kBorderSunken);
    control.SetBounds(RECT{0, 0, 300, 200});
    Parsed html("<html><body>Wide <b>Wide</b> <font size='7'>Wide</font> "
                "<font face='NoSuchFaceAnywhere'>Wide</font></body></html>");
    ASSERT_TRUE(control.SetDocument(html.Html()));
    std::vector<const CHTMLText*> words;
    for (const auto& e : control.Document().Elements())
        if (e->Kind() == kKindText && !static_cast<CHTMLText*>(e.get())->isSpace)
            words.push_back(static_cast<CHTMLText*>(e.get()));
    ASSERT_EQ(words.size(), 4u);
    EXPECT_GT(words[0]->width, 0);
    // Bold type may only widen the same word, never narrow it.
    EXPECT_GE(words[1]->width, words[0]->width);
    // Font size 7 must more than double the height of the default size.
    EXPECT_GT(words[2]->height, 2 * words[0]->height);
    EXPECT_EQ(words[3]->font, words[0]->font);  // an unknown face changes nothing
    EXPECT_EQ(words[0]->x, 3);                  // the margin of a bordered control
}

TEST(HtmlControl, ScrollBarsBarAndWheel) {
    Parent parent;
    CHTMLControl control(parent.get(), kBorderNone);
    control.SetBounds(RECT{0, 0, 120, 60});
    std::string body;
    // Twenty hard-broken lines make the content far taller than the 60-pixel client, so
    // SetDocument turns on the vertical bar only.
    for (int i = 0; i < 20; ++i) body += "line<br/>";
    Parsed html("<html><body>" + body + "</body></html>");
    ASSERT_TRUE(control.SetDocument(html.Html()));
    const HWND w = control.Window();
    EXPECT_TRUE(::GetWindowLongW(w, GWL_STYLE) & WS_VSCROLL);
    EXPECT_FALSE(::GetWindowLongW(w, GWL_STYLE) & WS_HSCROLL);

    ::SendMessageW(w, WM_VSCROLL, SB_PAGEDOWN, 0);
    // A page is the 60-pixel client height (no border); scrolled offsets are negative.
    EXPECT_EQ(control.ScrollY(), -60);
    ::SendMessageW(w, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
    // One notch up moves 40 pixels, from -60 to -20; the next notch would reach +20 and is held at
    // the top, 0.
    EXPECT_EQ(control.ScrollY(), -20);
    ::SendMessageW(w, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
    EXPECT_EQ(control.ScrollY(), 0);

    ::SendMessageW(w, WM_VSCROLL, SB_BOTTOM, 0);
    const int last = control.ScrollY();
    // SB_BOTTOM leaves the last page showing: offset = -(content height - 60).
    EXPECT_EQ(-last, control.LayoutResult().ContentHeight() - 60);
    ::SendMessageW(w, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
    EXPECT_EQ(control.ScrollY(), last);  // never beyond the last page

    // Painting a scrolled view shows the lines further down.
    Canvas canvas(120, 60);
    control.PaintTo(canvas.dc(), 120, 60);
    // At the last page some pixels differ from the white default, so the lower lines are painted.
    EXPECT_GT(canvas.Count(0, 0, 120, 60, [](uint32_t c) { return c != 0xFFFFFF; }), 0);

    // A short document removes the bar again.
    Parsed shortHtml("<html><body>one line</body></html>");
    // Replacing the document puts the offset back to 0 and drops the bar, since one line fits.
    control.SetDocument(shortHtml.Html());
    EXPECT_FALSE(::GetWindowLongW(w, GWL_STYLE) & WS_VSCROLL);
    EXPECT_EQ(control.ScrollY(), 0);
}

// ShellOpen is overridden to record the addresses that would be handed to the shell.
class RecordingControl : public CHTMLControl {
public:
    using CHTMLControl::CHTMLControl;
    std::vector<std::string> shell;

protected:
    void ShellOpen(const std::string& url) override { shell.push_back(url); }
};

TEST(HtmlControl, OnlyWebAddressesReachTheShell) {
    Parent parent;
    RecordingControl control(parent.get(), kBorderNone);
    control.SetBounds(RECT{0, 0, 400, 100});
    Parsed html("<html><body><a href='http://example.com/'>web</a> "
                "<a href='c:\\windows\\notepad.exe'>file</a> "
                "<a href='\\\\server\\share\\setup.exe'>unc</a> "
                "<a href='mailto:news@example.com'>mail</a> plain</body></html>");
    ASSERT_TRUE(control.SetDocument(html.Html()));
    auto click = [&](const wchar_t* text, UINT message) {
        const CHTMLText* word = WordOf(control, text);
        if (!word) return;
        // MAKELPARAM packs the word's centre as client x in the low word and y in the high word,
        // the form button messages carry.
        const LPARAM at = MAKELPARAM(word->x + word->width / 2, word->y + word->height / 2);
        ::SendMessageW(control.Window(), message, 0, at);
    };
    for (const wchar_t* word : {L"web", L"file", L"unc", L"mail", L"plain"}) click(word, WM_LBUTTONUP);
    click(L"web", WM_RBUTTONUP);  // a right click opens too
    // Only the http and mailto addresses reach ShellOpen; the drive path, UNC path and plain word
    // send nothing, and the right click on "web" adds its second copy.
    EXPECT_EQ(control.shell, (std::vector<std::string>{"http://example.com/", "mailto:news@example.com",
                                                        "http://example.com/"}));

    // A file: address is refused with false, while https with the _blank target returns true and
    // goes to the shell.
    EXPECT_FALSE(control.OpenLink("file:///c:/windows/system32/calc.exe", ""));
    EXPECT_TRUE(control.OpenLink("https://example.com/", "_blank"));
    EXPECT_EQ(control.shell.back(), "https://example.com/");
}

// The handler is a plain function with no context argument, so its calls are kept in this global,
// which the test clears before use.
std::vector<std::string> handled;
void RecordLink(CHTMLControl*, const std::string& url, const std::string& target) {
    handled.push_back(url + "|" + target);
}

TEST(HtmlControl, ALinkHandlerTakesEveryLink) {
    Parent parent;
    RecordingControl control(parent.get(), kBorderNone);
    control.SetLinkHandler(RecordLink);
    handled.clear();
    EXPECT_TRUE(control.OpenLink("page.html", "main"));
    // With a handler set, even a relative address goes to it with its target and counts as
    // handled, and ShellOpen is never reached.
    EXPECT_EQ(handled, std::vector<std::string>{"page.html|main"});
    EXPECT_TRUE(control.shell.empty());
}

TEST(HtmlControl, RefusedDocumentLeavesTheControlEmpty) {
    Parent parent;
    CHTMLControl control(parent.get(), kBorderNone);
    RedImages images;
    control.SetImageManager(&images);
    control.SetBounds(RECT{0, 0, 50, 50});
    Parsed good("<html><body bgcolor='#000000'>x</body></html>");
    ASSERT_TRUE(control.SetDocument(good.Html()));
    // The root element is "answer", not html, so the control refuses this document.
    Parsed bad("<answer><body>x</body></answer>");
    EXPECT_FALSE(control.SetDocument(bad.Html()));
    // The refusal also drops the elements of the document accepted before.
    EXPECT_EQ(control.Document().First(), nullptr);
    // Across the two SetDocument calls the image manager must be told to cancel at least twice.
    EXPECT_GE(images.cancelled, 2);
    Canvas canvas(50, 50);
    control.PaintTo(canvas.dc(), 50, 50);
    // The earlier black background no longer paints; the empty control shows white.
    EXPECT_EQ(canvas.At(25, 25), 0xFFFFFFu);
}

}  // namespace
}  // namespace vedoziro
