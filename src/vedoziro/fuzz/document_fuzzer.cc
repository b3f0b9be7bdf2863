// Fuzz target: an answer's html element through the document builder, the
// layout at a width taken from the input, and hit tests over the result.
#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "vedoziro/flow_layout.h"
#include "vedoziro/html_document.h"
#include "vedoziro/tests/fixed_measurer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kMaxInput = 64 * 1024;
    if (size < 1 || size > kMaxInput) return 0;
    const int width = data[0] * 4;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text = vedoziro::PrepareHtmlAnswer(text);

    TiXmlBase::SetCondenseWhiteSpace(false);
    TiXmlDocument xml;
    xml.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    const TiXmlElement* root = xml.RootElement();
    if (!root) return 0;

    vedoziro::testing::FixedMeasurer measurer;
    vedoziro::CHTMLDocument doc(measurer, nullptr);
    if (!doc.Build(root)) return 0;
    int image = 0;
    doc.SetImage("a", &image, 17, 9);

    vedoziro::CFlowLayout layout;
    layout.SetMargins(3, 3);
    vedoziro::LayOutForWindow(layout, doc.First(), width, width, 200, 16, 16);
    // A grid of at most about 100 x 100 probes: pictures can make the
    // content thousands of pixels wide and tall.
    const int stepY = std::max(7, layout.ContentHeight() / 100);
    const int stepX = std::max(13, layout.ContentWidth() / 100);
    for (int y = 0; y < layout.ContentHeight(); y += stepY)
        for (int x = 0; x < layout.ContentWidth(); x += stepX) layout.HitTest(x, y);
    return 0;
}
