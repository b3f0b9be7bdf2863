#include "frame/outside_xml.h"

#include <string>

#include <tinyxml.h>

namespace {

std::string ReplaceNbsp(const char* text, std::size_t length) {
    static const char kNbsp[] = "&nbsp;";
    const std::size_t nbspLength = sizeof kNbsp - 1;
    std::string out;
    out.reserve(length);
    std::size_t i = 0;
    while (i < length) {
        if (length - i >= nbspLength && std::string::traits_type::compare(text + i, kNbsp, nbspLength) == 0) {
            out += "&#160;";
            i += nbspLength;
        } else {
            out += text[i++];
        }
    }
    return out;
}

}  // namespace

OutsideXmlResult ParseOutsideXml(const char* text, std::size_t length, TiXmlDocument& document) {
    document.Clear();
    if (length > kMaxOutsideXmlBytes) return OutsideXmlResult::kTooLarge;
    const std::string prepared = ReplaceNbsp(text, length);
    TiXmlBase::SetCondenseWhiteSpace(false);
    document.Parse(prepared.c_str());
    if (document.Error()) {
        document.Clear();
        return OutsideXmlResult::kUnparsable;
    }
    return OutsideXmlResult::kParsed;
}
