// Fuzz target: an answer through the door for outside XML, its html element
// through the document builder, the layout at a width taken from the input,
// and hit tests over the result, all on a thread with a 1 MiB stack (what
// most applications' UI threads have), so that recursion the door should
// have refused shows as a crash.
#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "frame/outside_xml.h"
#include "frame/tests/run_on_stack.h"
#include "vedoziro/flow_layout.h"
#include "vedoziro/html_document.h"
#include "vedoziro/tests/fixed_measurer.h"

namespace {

constexpr std::size_t kStackBytes = 1024 * 1024;

// The deepest element nesting of a parsed tree, walked without recursion.
int TreeDepth(const TiXmlNode* root) {
    int deepest = 0;
    std::vector<std::pair<const TiXmlNode*, int>> pending{{root, 0}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (depth > deepest) deepest = depth;
        for (const TiXmlNode* c = node->FirstChild(); c; c = c->NextSibling())
            if (c->ToElement()) pending.emplace_back(c, depth + 1);
    }
    return deepest;
}

void BuildAndLayOut(const uint8_t* data, size_t size) {
    const int width = data[0] * 4;
    TiXmlDocument xml;
    if (ParseOutsideXml(reinterpret_cast<const char*>(data + 1), size - 1, xml) != OutsideXmlResult::kParsed)
        return;
    // The door's nesting scan must never count less than the parser nested
    // (an empty element adds a level to the tree, but no recursion).
    if (TreeDepth(&xml) > kMaxOutsideXmlDepth + 1) std::abort();
    const TiXmlElement* root = xml.RootElement();
    if (!root) return;

    vedoziro::testing::FixedMeasurer measurer;
    vedoziro::HTMLDocument doc(measurer, nullptr);
    if (!doc.Build(root)) return;
    int image = 0;
    doc.SetImage("a", &image, 17, 9);

    vedoziro::FlowLayout layout;
    layout.SetMargins(3, 3);
    vedoziro::LayOutForWindow(layout, doc.First(), width, width, 200, 16, 16);
    // A grid of at most about 100 x 100 probes: pictures can make the
    // content thousands of pixels wide and tall.
    const int stepY = std::max(7, layout.ContentHeight() / 100);
    const int stepX = std::max(13, layout.ContentWidth() / 100);
    for (int y = 0; y < layout.ContentHeight(); y += stepY)
        for (int x = 0; x < layout.ContentWidth(); x += stepX) layout.HitTest(x, y);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kMaxInput = 64 * 1024;
    if (size < 1 || size > kMaxInput) return 0;
    // One thread for every input: starting a thread per input cost more
    // than most inputs take.
    static frame_testing::StackRunner runner(kStackBytes);
    if (!runner.Run([&] { BuildAndLayOut(data, size); })) std::abort();
    return 0;
}
