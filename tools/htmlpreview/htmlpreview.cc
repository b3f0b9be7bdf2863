// htmlpreview: shows how the library will render a news message or an update
// description. Reads an XML file that holds an `html` element, lays it out in
// an HTML control of the given width exactly as the library's view does, and
// writes a BMP picture of the whole document and, on request, a listing of
// the laid-out elements.
//
//   htmlpreview FILE.xml WIDTH [--height H] [--border none|thin|sunken]
//               [--out PICTURE.bmp] [--list LISTING.txt|-] [--images FOLDER]
//
// WIDTH and H are the outer size of the view window (the message window's
// view is 359 x 173 dialog units). Without --height the window is as tall as
// the document, so no vertical scroll bar narrows it. Pictures of img
// elements are looked up by their file name in the images folder (by default
// the folder of FILE.xml) and decoded as GIF files.
#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frame/outside_xml.h"
#include "frame/text_rules.h"
#include "frame/utf8.h"
#include "frame/win_handle.h"
#include "vedoziro/html_control.h"
#ifdef HTMLPREVIEW_HAVE_GIF
#include "htmlview/gif_decoder.h"
#endif

namespace {

using vedoziro::CFlowElement;

// Height given to the window and to the control's bounds when --height is absent, so layout runs
// against this much room; the picture's height then comes from the laid-out content instead.
constexpr int kUnlimitedHeight = 30000;

// Filled by ParseArgs. A height of 0 means as tall as the document, an empty list means no
// listing, and an empty images folder is replaced by the folder of the input file.
struct Options {
    std::string file;
    int width = 0;
    int height = 0;  // 0: as tall as the document
    int border = vedoziro::kBorderSunken;
    std::string out = "preview.bmp";
    std::string list;
    std::string images;
};

// Returns 2 so bad arguments end with a different exit status from run failures, which return 1.
int Usage() {
    std::fprintf(stderr,
                 "usage: htmlpreview FILE.xml WIDTH [--height H] [--border none|thin|sunken]\n"
                 "                   [--out PICTURE.bmp] [--list LISTING.txt|-] [--images FOLDER]\n");
    return 2;
}

// Reads in binary mode so no line endings are translated. Fails only when the file cannot be
// opened; an empty file yields empty bytes and true.
bool ReadFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Cuts at the last forward or back slash, so "pics\news.xml" gives "pics" and a bare "news.xml"
// gives ".".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Compares without regard to ASCII case, so HTML and Html match too; a null name never matches.
bool IsHtml(const char* name) { return name && EqualsIgnoreAsciiCase(name, "html"); }

// The first element named html, the root included, in document order.
const TiXmlElement* FindHtml(const TiXmlElement* root) {
    // Depth-first with an explicit stack. Children are pushed in reverse so the first child is
    // popped first, which keeps document order. For <a><b/><html/></a>: a is popped, html and b
    // are pushed, b is popped, then html is found.
    std::vector<const TiXmlElement*> pending{root};
    while (!pending.empty()) {
        const TiXmlElement* e = pending.back();
        pending.pop_back();
        if (IsHtml(e->Value())) return e;
        std::vector<const TiXmlElement*> children;
        for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement())
            children.push_back(c);
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return nullptr;
}

// Local files in place of the downloads the library's view would make.
class LocalImages : public vedoziro::CHTMLControl::IImageManager {
public:
    explicit LocalImages(std::string folder) : folder_(std::move(folder)) {}

    // Each URL is loaded at most once. A failed load is cached as an empty bitmap, so a missing
    // file is reported once and never handed to the control. The bitmaps stay owned by loaded_;
    // the control gets only the handle.
    void RequestImage(vedoziro::CHTMLControl* control, const std::string& url) override {
        auto found = loaded_.find(url);
        if (found == loaded_.end()) found = loaded_.emplace(url, Load(url)).first;
        if (found->second) control->SetImage(url, found->second.get());
    }
    // Nothing to cancel: RequestImage finishes each load before it returns.
    void CancelImageLoading(vedoziro::CHTMLControl*) override {}

private:
    unique_hbitmap Load(const std::string& url) {
        // Drops any query or fragment and keeps only the last path part, so
        // "pics/logo.gif?v=2#top" is looked up as logo.gif in the images folder.
        std::string name = url.substr(0, url.find_first_of("?#"));
        const size_t slash = name.find_last_of("/\\");
        if (slash != std::string::npos) name = name.substr(slash + 1);
        const std::string path = folder_ + "/" + name;
        std::string bytes;
        // The name is empty when the URL ends in a slash or starts with ? or #.
        if (name.empty() || !ReadFile(path, bytes)) {
            std::fprintf(stderr, "htmlpreview: no local file for image %s (looked for %s)\n",
                         url.c_str(), path.c_str());
            return unique_hbitmap();
        }
#ifdef HTMLPREVIEW_HAVE_GIF
        GifImage gif;
        if (!DecodeGif(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), gif)) {
            std::fprintf(stderr, "htmlpreview: %s is not a GIF the library can show\n", path.c_str());
            return unique_hbitmap();
        }
        // Laid out as BITMAPINFO expects: the header, then up to 256 palette entries. The empty
        // braces zero any unused entries.
        struct {
            BITMAPINFOHEADER header;
            RGBQUAD colours[256];
        } info{};
        info.header.biSize = sizeof(info.header);
        info.header.biWidth = static_cast<LONG>(gif.width);
        // A negative height declares a top-down DIB, so the first row in gif.pixels is the top row
        // of the picture.
        info.header.biHeight = -static_cast<LONG>(gif.height);
        info.header.biPlanes = 1;
        info.header.biBitCount = gif.bitsPerPixel;
        info.header.biCompression = BI_RGB;
        // Capped at 256 so the memcpy below cannot write past colours.
        info.header.biClrUsed = static_cast<DWORD>(std::min<size_t>(gif.palette.size(), 256));
        std::memcpy(info.colours, gif.palette.data(), info.header.biClrUsed * sizeof(RGBQUAD));
        // Built against the screen DC, so the result is a device-dependent bitmap that matches the
        // screen.
        window_dc screen(nullptr);
        return unique_hbitmap(::CreateDIBitmap(screen.get(), &info.header, CBM_INIT,
                                               gif.pixels.data(),
                                               reinterpret_cast<BITMAPINFO*>(&info),
                                               DIB_RGB_COLORS));
#else
        std::fprintf(stderr, "htmlpreview: built without the GIF decoder; %s not shown\n", path.c_str());
        return unique_hbitmap();
#endif
    }

    std::string folder_;
    std::map<std::string, unique_hbitmap> loaded_;
};

// Kinds not listed here are printed as "?".
const char* KindName(int kind) {
    switch (kind) {
    case vedoziro::kKindText: return "text";
    case vedoziro::kKindImage: return "image";
    case vedoziro::kKindLineBreak: return "break";
    case vedoziro::kKindEndOfItem: return "item-end";
    case vedoziro::kKindListMarker: return "marker";
    default: return "?";
    }
}

// First maps each element of each laid-out line to that line's index, walking next from the line's
// first element through its last. It then writes one tab-separated row per document element, in
// document order. Elements found on no line get -1 in the line column.
void WriteListing(const vedoziro::CHTMLControl& control, FILE* out) {
    std::map<const CFlowElement*, int> lineOf;
    const auto& lines = control.LayoutResult().Lines();
    for (size_t i = 0; i < lines.size(); ++i)
        for (const CFlowElement* e = lines[i].first;; e = e->next) {
            lineOf[e] = static_cast<int>(i);
            if (e == lines[i].last) break;
        }
    std::fprintf(out, "kind\ttext\tx\ty\twidth\theight\tline\n");
    for (const CFlowElement* e = control.Document().First(); e; e = e->next) {
        std::string text;
        // The text column holds the text, the marker text, the image source, or soft/hard for
        // breaks; it is empty for other kinds.
        if (e->Kind() == vedoziro::kKindText)
            text = Utf16ToUtf8(static_cast<const vedoziro::CHTMLText*>(e)->text);
        else if (e->Kind() == vedoziro::kKindListMarker)
            text = Utf16ToUtf8(static_cast<const vedoziro::CHTMLListItemSymbol*>(e)->markerText);
        else if (e->Kind() == vedoziro::kKindImage)
            text = static_cast<const vedoziro::CHTMLImage*>(e)->source;
        else if (e->Kind() == vedoziro::kKindLineBreak)
            text = static_cast<const vedoziro::CHTMLLineBreak*>(e)->soft ? "soft" : "hard";
        const auto line = lineOf.find(e);
        std::fprintf(out, "%s\t\"%s\"\t%d\t%d\t%d\t%d\t%d\n", KindName(e->Kind()), text.c_str(), e->x,
                     e->y, e->Width(), e->Height(), line == lineOf.end() ? -1 : line->second);
    }
}

// Writes a 24-bit bottom-up BMP. GetDIBits converts the bitmap into the format the header
// describes, whatever the bitmap's own format is.
bool WriteBmp(const std::string& path, HDC dc, HBITMAP bitmap, int width, int height) {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = width;
    header.biHeight = height;  // bottom-up, as BMP files usually are
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    // Each row is padded to a multiple of 4 bytes: a width of 10 needs 30 bytes, which rounds up
    // to 32.
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
    std::vector<uint8_t> pixels(stride * height);
    if (!::GetDIBits(dc, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&header),
                     DIB_RGB_COLORS))
        return false;
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    // Pixels follow the two headers directly; a 24-bit BMP carries no palette.
    file.bfOffBits = sizeof(file) + sizeof(header);
    file.bfSize = static_cast<DWORD>(file.bfOffBits + pixels.size());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof(file));
    out.write(reinterpret_cast<const char*>(&header), sizeof(header));
    out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    // False if the file could not be opened or any write failed.
    return static_cast<bool>(out);
}

// Options may come before, between or after the two plain arguments. An option without a following
// value, an unknown option, or a lone "-" makes parsing fail.
bool ParseArgs(int argc, char** argv, Options& o) {
    std::vector<std::string> plain;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--height") {
            if (!value(v)) return false;
            // atoi yields 0 for non-numeric text, which means "as tall as the document". A
            // negative value is rejected at the end.
            o.height = std::atoi(v.c_str());
        } else if (a == "--border") {
            if (!value(v)) return false;
            if (v == "none") o.border = vedoziro::kBorderNone;
            else if (v == "thin") o.border = vedoziro::kBorderThin;
            else if (v == "sunken") o.border = vedoziro::kBorderSunken;
            else return false;
        } else if (a == "--out") {
            if (!value(o.out)) return false;
        } else if (a == "--list") {
            if (!value(o.list)) return false;
        } else if (a == "--images") {
            if (!value(o.images)) return false;
        } else if (!a.empty() && a[0] == '-') {
            return false;
        } else {
            plain.push_back(a);
        }
    }
    // Exactly FILE and WIDTH are required. A non-numeric or zero width becomes 0 and fails the
    // width > 0 check.
    if (plain.size() != 2) return false;
    o.file = plain[0];
    o.width = std::atoi(plain[1].c_str());
    // Defaulted only after the loop, so --images wins wherever it appears.
    if (o.images.empty()) o.images = FolderOf(o.file);
    return o.width > 0 && o.height >= 0;
}

int Run(const Options& o) {
    std::string bytes;
    if (!ReadFile(o.file, bytes)) {
        std::fprintf(stderr, "htmlpreview: cannot read %s\n", o.file.c_str());
        return 1;
    }
    // Through the library's door for outside XML, as an answer would be.
    TiXmlDocument xml;
    // Goes through the same size and depth limits as XML from outside. Each refusal ends the run
    // with status 1.
    switch (ParseOutsideXml(bytes.data(), bytes.size(), xml)) {
    case OutsideXmlResult::kParsed: break;
    case OutsideXmlResult::kTooLarge:
        std::fprintf(stderr, "htmlpreview: %s: larger than %zu bytes\n", o.file.c_str(), kMaxOutsideXmlBytes);
        return 1;
    case OutsideXmlResult::kTooDeep:
        std::fprintf(stderr, "htmlpreview: %s: nested deeper than %d elements\n", o.file.c_str(),
                     kMaxOutsideXmlDepth);
        return 1;
    case OutsideXmlResult::kUnparsable:
        std::fprintf(stderr, "htmlpreview: %s: XML error: %s (line %d, column %d)\n", o.file.c_str(),
                     xml.ErrorDesc(), xml.ErrorRow(), xml.ErrorCol());
        return 1;
    }
    if (!xml.RootElement()) {
        std::fprintf(stderr, "htmlpreview: %s holds no element\n", o.file.c_str());
        return 1;
    }
    const TiXmlElement* html = FindHtml(xml.RootElement());
    if (!html) {
        std::fprintf(stderr, "htmlpreview: %s holds no html element\n", o.file.c_str());
        return 1;
    }

    // A popup that is never shown, sized like the view window. The control is created inside it.
    unique_hwnd parent(::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, o.width,
                                         o.height ? o.height : kUnlimitedHeight, nullptr, nullptr,
                                         ::GetModuleHandleW(nullptr), nullptr));
    // Declared before the control so it is destroyed after it, because the control keeps a pointer
    // to it and handles to its bitmaps.
    LocalImages images(o.images);
    vedoziro::CHTMLControl control(parent.get(), o.border);
    // Installed before SetDocument so the control can already request pictures when it is handed
    // the document.
    control.SetImageManager(&images);
    control.SetBounds(RECT{0, 0, o.width, o.height ? o.height : kUnlimitedHeight});
    // A false return is reported as a missing body.
    if (!control.SetDocument(html)) {
        std::fprintf(stderr, "htmlpreview: the html element has no body\n");
        return 1;
    }

    const auto& layout = control.LayoutResult();
    RECT client{};
    ::GetClientRect(control.Window(), &client);
    // At least the client width, wider when content such as a wide picture overflows it, so
    // nothing is cut off.
    const int width = std::max<int>(layout.ContentWidth(), client.right);
    // With --height the picture covers at least the client area; without it, exactly the content
    // height. It is at least 1 so an empty document still gets a valid bitmap.
    const int height = o.height ? std::max<int>(layout.ContentHeight(), client.bottom)
                                : std::max(layout.ContentHeight(), 1);

    unique_hdc dc(::CreateCompatibleDC(nullptr));
    window_dc screen(nullptr);
    // Made from the screen DC rather than the memory DC, because a fresh memory DC holds only a
    // 1x1 monochrome bitmap and a bitmap compatible with it would be monochrome.
    unique_hbitmap picture(::CreateCompatibleBitmap(screen.get(), width, height));
    {
        // The scope ends before WriteBmp because GetDIBits requires the bitmap not to be selected
        // into a DC.
        select_object_scope select(dc.get(), picture.get());
        control.PaintTo(dc.get(), width, height);
    }
    if (!WriteBmp(o.out, dc.get(), picture.get(), width, height)) {
        std::fprintf(stderr, "htmlpreview: cannot write %s\n", o.out.c_str());
        return 1;
    }
    // Also reports whether the control gave its window a vertical scroll bar, that is, whether the
    // content did not fit the given height.
    std::printf("%s: %d x %d, %zu lines%s\n", o.out.c_str(), width, height, layout.Lines().size(),
                (::GetWindowLongW(control.Window(), GWL_STYLE) & WS_VSCROLL) ? ", vertical scroll bar"
                                                                               : "");
    if (!o.list.empty()) {
        // "-" sends the listing to stdout, which is then left open.
        FILE* out = o.list == "-" ? stdout : std::fopen(o.list.c_str(), "w");
        if (!out) {
            std::fprintf(stderr, "htmlpreview: cannot write %s\n", o.list.c_str());
            return 1;
        }
        WriteListing(control, out);
        if (out != stdout) std::fclose(out);
    }
    return 0;
}

}  // namespace

// Argument errors exit with 2 and print the usage text. Exceptions thrown during the run are
// printed and exit with 1.
int main(int argc, char** argv) {
    Options options;
    if (!ParseArgs(argc, argv, options)) return Usage();
    try {
        return Run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "htmlpreview: %s\n", e.what());
        return 1;
    }
}
