// Link-target addresses: parameter order and escaping of the values, the
// configured base and the channel-state summary.
#include <gtest/gtest.h>

#include "frame/link_target_rules.h"

namespace {

// Parameters follow the base and "/linktarget/?" in a fixed order. Empty facts still appear as
// empty values, and an agent tag comes last. A nonempty extra part is joined with "&" and left
// unescaped.
TEST(ComposeLinkTargetURL, StandardParametersInOrderThenTheExtraPart) {
    LinkTargetFacts facts;
    facts.productId = "P";
    facts.productVersion = "1.0";
    facts.productEdition = "std";
    facts.productLang = "en-us";
    facts.systemLang = "de-de";
    facts.osFamily = "winnt";
    facts.osVersion = "5.1.3.0";
    const std::string expected =
        "http://h/linktarget/?target=buy&product=P&version=1.0&edition=std&lang=en-us&syslang=de-de"
        "&os=winnt&osversion=5.1.3.0&state=&cstat=&agent=velinet-1.50";
    EXPECT_EQ(ComposeLinkTargetURL("http://h", "buy", facts, ""), expected);
    EXPECT_EQ(ComposeLinkTargetURL("http://h", "buy", facts, "a=1&b=2"), expected + "&a=1&b=2");

    // Values are percent-escaped: space becomes %20, '=' %3D and ';' %3B, while '-' stays as it
    // is.
    facts.channelStates = "news=on;tips=-";
    facts.state = "a b";
    const std::string url = ComposeLinkTargetURL("http://h", "x y", facts, "");
    EXPECT_NE(url.find("?target=x%20y&"), std::string::npos);
    EXPECT_NE(url.find("&state=a%20b&cstat=news%3Don%3Btips%3D-&agent="), std::string::npos);
}

// The scheme is accepted only as http or https in any case, and a host must follow "://". Trailing
// slashes are dropped. A space, '?', backslash or leading blank refuses the whole text, and a
// refusal gives the empty string.
TEST(NormalizeLinkTargetBase, OnlyHttpAndHttpsAddressesWithAHost) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"HTTP://Host/sub/", "HTTP://Host/sub"},
        {"http://host///", "http://host"},
        {"https://host", "https://host"},
        {"HTTPS://host:8443/base/", "HTTPS://host:8443/base"},
        {"https://", ""},
        {"https:///path", ""},
        {"httpsx://host", ""},
        {"file://c:/x", ""},
        {"http://", ""},
        {"http:///path", ""},
        {"http://ho st", ""},
        {"http://host?x=1", ""},
        {"http://host\\x", ""},
        {" http://host", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(NormalizeLinkTargetBase(c.in), c.out) << c.in;
}

// Entries are joined as name=value with ';'. Not configured shows as '-', and an empty list gives
// an empty string.
TEST(FormatChannelStatus, OnOffAndNotConfigured) {
    EXPECT_EQ(FormatChannelStatus({}), "");
    EXPECT_EQ(FormatChannelStatus({{"news", ChannelSetting::kOn},
                                   {"-updates-", ChannelSetting::kOff},
                                   {"tips", ChannelSetting::kNotConfigured}}),
              "news=on;-updates-=off;tips=-");
}

}  // namespace
