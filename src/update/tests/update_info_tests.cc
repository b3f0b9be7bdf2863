// Reading of the update service's answer into entries.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "frame/outside_xml.h"
#include "update/update_info.h"

namespace {

// Keeps each stored state and each id asked about in call order, and reports an id as blocked only
// when it is in blocked.
class FakeStateStore : public IUpdateStateStore {
public:
    void StoreNewState(const std::string& state) override { states.push_back(state); }
    bool IsUpdateBlocked(const std::string& updateId) override {
        asked.push_back(updateId);
        return blocked.count(updateId) != 0;
    }

    std::vector<std::string> states;
    std::set<std::string> blocked;
    std::vector<std::string> asked;
};

// Together these make a complete valid entry body: description with html, download with url,
// signature with text; the cases below leave out one part to reach each failure.
const std::string kDescription = "<description><html><p>New</p></html></description>";
const std::string kDownload = "<download url=\"http://example.test/setup.exe\"/>";
const std::string kSignature = "<signature>SIG</signature>";
const std::string kBody = kDescription + kDownload + kSignature;

std::string Update(const std::string& attributes, const std::string& body = kBody) {
    return "<update " + attributes + ">" + body + "</update>";
}
// rootAttributes goes right after the root name, so it must begin with a space.
std::string Doc(const std::string& inner, const std::string& rootAttributes = "") {
    return "<messagelist" + rootAttributes + ">" + inner + "</messagelist>";
}

// Each case gets a fresh store, so recorded states and ids belong to one reading only.
struct Parsed {
    UpdateInfoResult result;
    UpdateInfo info;
    FakeStateStore store;
};

void Parse(const std::string& text, const UpdateInfoOptions& options, Parsed& p) {
    p.result = ParseUpdateInfo(text.data(), text.size(), options, p.store, p.info);
}

UpdateInfoOptions AutoInstall() {
    UpdateInfoOptions o;
    o.autoInstallDefault = true;
    return o;
}

// Any failure leaves no entries and no document, even when earlier entries were valid. Unknown
// elements are not entries: "a", info, other and "b" give three. Checks run id, description,
// download, signature; a description is required unless the entry ends up automatic, and a present
// one must hold html. An empty or comment-only signature, or an empty signature-sha256 beside a
// good signature, counts as missing text. Entries skipped by the options still need an id. The
// root name is case-sensitive, and the document above the size limit is refused as not XML.
TEST(ParseUpdateInfo, GrammarRules) {
    const UpdateInfoOptions manual;
    UpdateInfoOptions skipUpdates;
    skipUpdates.skipUpdates = true;
    struct Case {
        const char* what;
        std::string text;
        UpdateInfoOptions options;
        UpdateInfoResult result;
        size_t entries;
    } cases[] = {
        {"empty list", Doc(""), manual, UpdateInfoResult::kParsed, 0},
        {"self-closed list", "<messagelist/>", manual, UpdateInfoResult::kParsed, 0},
        {"one update", Doc(Update("id=\"u1\"")), manual, UpdateInfoResult::kParsed, 1},
        {"empty id is an id", Doc(Update("id=\"\"")), manual, UpdateInfoResult::kParsed, 1},
        {"updates, infos and unknown elements", Doc(Update("id=\"a\"") + "<info/><other/>" + Update("id=\"b\"")),
         manual, UpdateInfoResult::kParsed, 3},
        {"&nbsp; in the description",
         Doc(Update("id=\"a\"", "<description><html>a&nbsp;b</html></description>" + kDownload + kSignature)),
         manual, UpdateInfoResult::kParsed, 1},

        {"empty text", "", manual, UpdateInfoResult::kNotXml, 0},
        {"not well-formed", "<messagelist><update id=\"a\">", manual, UpdateInfoResult::kNotXml, 0},
        {"above the size limit", Doc(std::string(kMaxOutsideXmlBytes, ' ')), manual, UpdateInfoResult::kNotXml, 0},
        {"another root", "<newslist/>", manual, UpdateInfoResult::kWrongRoot, 0},
        {"root name with other case", "<MessageList/>", manual, UpdateInfoResult::kWrongRoot, 0},

        {"missing id", Doc(Update("name=\"n\"")), manual, UpdateInfoResult::kMissingId, 0},
        {"description without html", Doc(Update("id=\"a\"", "<description><p/></description>" + kDownload + kSignature)),
         manual, UpdateInfoResult::kMissingDescriptionHtml, 0},
        {"description without html, automatic install",
         Doc(Update("id=\"a\"", "<description/>" + kDownload + kSignature)), AutoInstall(),
         UpdateInfoResult::kMissingDescriptionHtml, 0},
        {"no description, shown to the user", Doc(Update("id=\"a\"", kDownload + kSignature)), manual,
         UpdateInfoResult::kMissingDescription, 0},
        {"no description, automatic install", Doc(Update("id=\"a\"", kDownload + kSignature)), AutoInstall(),
         UpdateInfoResult::kParsed, 1},
        {"no description, automatic install turned off by the entry",
         Doc(Update("id=\"a\" autoinstall=\"false\"", kDownload + kSignature)), AutoInstall(),
         UpdateInfoResult::kMissingDescription, 0},
        {"no description, autoinstall=true cannot make it automatic",
         Doc(Update("id=\"a\" autoinstall=\"true\"", kDownload + kSignature)), manual,
         UpdateInfoResult::kMissingDescription, 0},
        {"no download", Doc(Update("id=\"a\"", kDescription + kSignature)), manual,
         UpdateInfoResult::kMissingDownload, 0},
        {"download without url", Doc(Update("id=\"a\"", kDescription + "<download href=\"x\"/>" + kSignature)), manual,
         UpdateInfoResult::kMissingDownloadUrl, 0},
        {"no signature", Doc(Update("id=\"a\"", kDescription + kDownload)), manual,
         UpdateInfoResult::kMissingSignature, 0},
        {"empty signature", Doc(Update("id=\"a\"", kDescription + kDownload + "<signature/>")), manual,
         UpdateInfoResult::kMissingSignatureText, 0},
        {"signature holding only a comment",
         Doc(Update("id=\"a\"", kDescription + kDownload + "<signature><!-- none --></signature>")), manual,
         UpdateInfoResult::kMissingSignatureText, 0},
        {"empty SHA-256 signature",
         Doc(Update("id=\"a\"", kBody + "<signature-sha256></signature-sha256>")), manual,
         UpdateInfoResult::kMissingSignatureText, 0},
        {"valid first update, second without download",
         Doc(Update("id=\"a\"") + Update("id=\"b\"", kDescription + kSignature)), manual,
         UpdateInfoResult::kMissingDownload, 0},
        {"a bad entry after an info entry", Doc("<info/>" + Update("type=\"update\"")), manual,
         UpdateInfoResult::kMissingId, 0},

        // A skipped entry is not read further, but an id it must have.
        {"skipped entry without download", Doc(Update("id=\"a\"", kDescription)), skipUpdates,
         UpdateInfoResult::kParsed, 0},
        {"skipped entry without id", Doc(Update("")), skipUpdates, UpdateInfoResult::kMissingId, 0},
    };
    // A document is kept exactly when the reading succeeds.
    for (const Case& c : cases) {
        Parsed p;
        Parse(c.text, c.options, p);
        EXPECT_EQ(p.result, c.result) << c.what;
        EXPECT_EQ(p.info.entries.size(), c.entries) << c.what;
        EXPECT_EQ(p.info.document != nullptr, c.result == UpdateInfoResult::kParsed) << c.what;
    }
}

TEST(ParseUpdateInfo, ReadsEveryFieldOfAnEntry) {
    // The literal is split after "\x9F" because a hex escape would otherwise also take the
    // following 'e', itself a hex digit.
    const std::string text = Doc(
        "<update id=\"u-7\" type=\"successor\" name=\"Gr\xC3\xBC\xC3\x9F" "e 2\" installargs=\"/S /D=C:\\\xC3\xA4\""
        " newstate=\"n1\">" + kDescription +
        "<download url=\"http://example.test/a b.exe\"/>"
        "<signature>\n  AbC+/ </signature><signature-sha256>XyZ</signature-sha256></update>"
        "<info newstate=\"\"><title>t</title></info>");
    Parsed p;
    Parse(text, UpdateInfoOptions(), p);
    ASSERT_EQ(p.result, UpdateInfoResult::kParsed);
    ASSERT_EQ(p.info.entries.size(), 2u);

    ASSERT_EQ(p.info.entries[0]->kind, kUpdateEntryKind);
    const auto& u = static_cast<const CUpdateEntry&>(*p.info.entries[0]);
    EXPECT_EQ(u.id, "u-7");
    EXPECT_EQ(u.type, "successor");
    EXPECT_EQ(u.name, "Gr\xC3\xBC\xC3\x9F" "e 2");                 // kept as UTF-8
    // The two UTF-8 bytes at the end of installargs arrive as one wide character, while name keeps
    // its bytes as they are.
    EXPECT_EQ(u.installArgs, (std::wstring{L'/', L'S', L' ', L'/', L'D', L'=', L'C', L':', L'\\', 0xE4}));
    EXPECT_EQ(u.url, "http://example.test/a b.exe");
    EXPECT_EQ(u.signature, "\n  AbC+/ ");                            // not trimmed
    EXPECT_TRUE(u.hasSignatureSha256);
    EXPECT_EQ(u.signatureSha256, "XyZ");
    ASSERT_NE(u.description, nullptr);
    EXPECT_STREQ(u.description->Value(), "html");
    EXPECT_STREQ(u.description->FirstChildElement()->Value(), "p");
    EXPECT_TRUE(u.hasNewState);
    EXPECT_EQ(u.newState, "n1");

    ASSERT_EQ(p.info.entries[1]->kind, kInfoEntryKind);
    const auto& i = static_cast<const CInfoEntry&>(*p.info.entries[1]);
    ASSERT_NE(i.element, nullptr);
    EXPECT_STREQ(i.element->Value(), "info");
    EXPECT_TRUE(i.hasNewState);                                       // present, if empty
    EXPECT_EQ(i.newState, "");

    // Entries' states are stored by whoever reaches the entry, not here.
    EXPECT_TRUE(p.store.states.empty());
}

// An entry without attributes reads as type "update" with empty name and arguments; the has-flags
// tell absent optional parts from empty ones.
TEST(ParseUpdateInfo, DefaultsOfAnEntry) {
    Parsed p;
    Parse(Doc(Update("id=\"a\"") + "<info/>"), UpdateInfoOptions(), p);
    ASSERT_EQ(p.result, UpdateInfoResult::kParsed);
    const auto& u = static_cast<const CUpdateEntry&>(*p.info.entries[0]);
    EXPECT_EQ(u.type, "update");
    EXPECT_EQ(u.name, "");
    EXPECT_EQ(u.installArgs, L"");
    EXPECT_FALSE(u.hasSignatureSha256);
    EXPECT_FALSE(u.hasNewState);
    EXPECT_FALSE(p.info.entries[1]->hasNewState);
}

// autoinstall can only turn the default off, and only with the exact text "false". closeapp takes
// exactly "true" or "false"; any other text keeps the default. Waiting follows the option only
// when the app is not closed: defaults true, true, true give autoInstall and closeApp true,
// waiting false.
TEST(ParseUpdateInfo, AutoInstallCloseAppAndWaitValues) {
    struct Case {
        const char* attributes;
        bool autoInstallDefault, closeAppDefault, waitOption;
        bool autoInstall, closeApp, waitForInstaller;
    } cases[] = {
        {"", false, false, false, false, false, false},
        {"", true, true, true, true, true, false},            // closing the app means no waiting
        {"autoinstall=\"true\"", false, false, false, false, false, false},   // cannot turn it on
        {"autoinstall=\"false\"", true, false, false, false, false, false},
        {"autoinstall=\"FALSE\"", true, false, false, true, false, false},    // exact value only
        {"autoinstall=\"\"", true, false, false, true, false, false},
        {"closeapp=\"true\"", false, false, true, false, true, false},
        {"closeapp=\"false\"", false, true, true, false, false, true},
        {"closeapp=\"TRUE\"", false, false, true, false, false, true},        // other values: default
        {"closeapp=\"yes\"", false, true, false, false, true, false},
    };
    for (const Case& c : cases) {
        UpdateInfoOptions o;
        o.autoInstallDefault = c.autoInstallDefault;
        o.closeAppDefault = c.closeAppDefault;
        o.waitForInstaller = c.waitOption;
        Parsed p;
        Parse(Doc(Update(std::string("id=\"a\" ") + c.attributes)), o, p);
        ASSERT_EQ(p.result, UpdateInfoResult::kParsed) << c.attributes;
        const auto& u = static_cast<const CUpdateEntry&>(*p.info.entries[0]);
        EXPECT_EQ(u.autoInstall, c.autoInstall) << c.attributes;
        EXPECT_EQ(u.closeApp, c.closeApp) << c.attributes;
        EXPECT_EQ(u.waitForInstaller, c.waitForInstaller) << c.attributes;
    }
}

// A missing or empty type counts as "update". Type matching is case-sensitive, so "Successor" and
// "upgrade" belong to neither kind and neither bit removes them.
TEST(ParseUpdateInfo, SkipBitsLeaveOutUpdatesOrSuccessors) {
    struct Case {
        const char* type;  // attribute text
        bool skipUpdates, skipSuccessors;
        bool offered;
    } cases[] = {
        {"", true, false, false},
        {"type=\"\"", true, false, false},
        {"type=\"update\"", true, false, false},
        {"type=\"update\"", false, true, true},
        {"type=\"successor\"", false, true, false},
        {"type=\"successor\"", true, false, true},
        {"type=\"Successor\"", true, true, true},   // neither kind: the bits do not apply
        {"type=\"upgrade\"", true, true, true},
    };
    for (const Case& c : cases) {
        UpdateInfoOptions o;
        o.skipUpdates = c.skipUpdates;
        o.skipSuccessors = c.skipSuccessors;
        Parsed p;
        Parse(Doc(Update(std::string("id=\"a\" newstate=\"x\" ") + c.type)), o, p);
        ASSERT_EQ(p.result, UpdateInfoResult::kParsed) << c.type;
        EXPECT_EQ(p.info.entries.size(), c.offered ? 1u : 0u) << c.type << c.skipUpdates << c.skipSuccessors;
    }
}

// With includeBlocked set the store is never asked; otherwise it is asked for every id in document
// order, unblocked ones included, and only "old" is dropped. The value name joins component and id
// with a dash even when the component is empty.
TEST(ParseUpdateInfo, BlockedUpdatesAreLeftOutUnlessIncluded) {
    const std::string text = Doc(Update("id=\"old\" newstate=\"s-old\"") + Update("id=\"new\""));
    for (bool include : {false, true}) {
        UpdateInfoOptions o;
        o.includeBlocked = include;
        Parsed p;
        p.store.blocked = {"old"};
        Parse(text, o, p);
        ASSERT_EQ(p.result, UpdateInfoResult::kParsed);
        ASSERT_EQ(p.info.entries.size(), include ? 2u : 1u);
        EXPECT_EQ(static_cast<const CUpdateEntry&>(*p.info.entries.back()).id, "new");
        EXPECT_EQ(p.store.asked, include ? std::vector<std::string>{} : (std::vector<std::string>{"old", "new"}));
    }
    EXPECT_EQ(BlockedUpdateValueName("", "u1"), "-u1");
    EXPECT_EQ(BlockedUpdateValueName("plugin", "u1"), "plugin-u1");
}

// Being blocked does not spare an entry from validation; its missing download still fails the
// whole reading.
TEST(ParseUpdateInfo, BlockedEntryMustStillBeValid) {
    Parsed p;
    p.store.blocked = {"a"};
    Parse(Doc(Update("id=\"a\"", kDescription + kSignature)), UpdateInfoOptions(), p);
    EXPECT_EQ(p.result, UpdateInfoResult::kMissingDownload);
}

// The root's newstate is stored once, before any entry is read, so a later failing entry does not
// undo it. An empty state is stored as "", an absent one not at all, and a wrong root stores
// nothing.
TEST(ParseUpdateInfo, RootStateIsStoredBeforeTheEntriesAreRead) {
    struct Case {
        const char* what;
        std::string text;
        UpdateInfoResult result;
        std::vector<std::string> stored;
    } cases[] = {
        {"valid document", Doc(Update("id=\"a\""), " newstate=\"s1\""), UpdateInfoResult::kParsed, {"s1"}},
        {"later failure", Doc(Update("id=\"a\"") + Update(""), " newstate=\"s2\""), UpdateInfoResult::kMissingId,
         {"s2"}},
        {"empty state", Doc("", " newstate=\"\""), UpdateInfoResult::kParsed, {""}},
        {"no state", Doc(""), UpdateInfoResult::kParsed, {}},
        {"another root keeps its state", "<other newstate=\"s3\"/>", UpdateInfoResult::kWrongRoot, {}},
    };
    for (const Case& c : cases) {
        Parsed p;
        Parse(c.text, UpdateInfoOptions(), p);
        EXPECT_EQ(p.result, c.result) << c.what;
        EXPECT_EQ(p.store.states, c.stored) << c.what;
    }
}

// The second, failing reading clears the entries and the document left by the first, so no stale
// result survives.
TEST(ParseUpdateInfo, ANewReadingReplacesThePreviousOne) {
    FakeStateStore store;
    UpdateInfo info;
    const std::string good = Doc(Update("id=\"a\""));
    ASSERT_EQ(ParseUpdateInfo(good.data(), good.size(), UpdateInfoOptions(), store, info), UpdateInfoResult::kParsed);
    ASSERT_EQ(info.entries.size(), 1u);
    const std::string bad = "<messagelist>";
    EXPECT_EQ(ParseUpdateInfo(bad.data(), bad.size(), UpdateInfoOptions(), store, info), UpdateInfoResult::kNotXml);
    EXPECT_TRUE(info.entries.empty());
    EXPECT_EQ(info.document, nullptr);
}

}  // namespace

namespace {

// The digest is 64 upper-case hex digits; the reading below expects it back in lower case.
const std::string kFacts = "version=\"2.0\" size=\"1234\" sha256=\"" + std::string(64, 'A') + "\"";

// now is fixed, so expires values in the cases read relative to it: 1800003600 is one hour ahead,
// 1700000000 long past.
UpdateInfoOptions Signed(const std::string& installed = "1.5") {
    UpdateInfoOptions o;
    o.signedAnswer = true;
    o.now = 1'800'000'000;
    o.installedVersion = installed;
    return o;
}

// An expired or missing expires gives kStale before the root state is stored. Otherwise the state
// is stored first, then a version not newer than the installed one drops the entry without
// failing. A non-numeric version, a size of 2^40 + 1 or a 63-digit digest fails with
// kMissingInstallerFacts. An unsigned reading checks none of this.
TEST(ParseUpdateInfo, SignedAnswerRules) {
    const std::string fresh = " expires=\"1800003600\" newstate=\"s1\"";
    struct Case {
        const char* what;
        std::string text;
        UpdateInfoOptions options;
        UpdateInfoResult result;
        size_t entries;
        size_t statesStored;
    } cases[] = {
        {"fresh, newer", Doc(Update("id=\"u\" " + kFacts), fresh), Signed(), UpdateInfoResult::kParsed, 1, 1},
        {"expired", Doc(Update("id=\"u\" " + kFacts), " expires=\"1700000000\" newstate=\"s1\""), Signed(),
         UpdateInfoResult::kStale, 0, 0},
        {"no expires", Doc(Update("id=\"u\" " + kFacts), " newstate=\"s1\""), Signed(), UpdateInfoResult::kStale,
         0, 0},
        {"same version as installed", Doc(Update("id=\"u\" " + kFacts), fresh), Signed("2.0"),
         UpdateInfoResult::kParsed, 0, 1},
        {"older than installed", Doc(Update("id=\"u\" " + kFacts), fresh), Signed("2.0.1"),
         UpdateInfoResult::kParsed, 0, 1},
        {"numbers, not text: 2.0 after 1.10", Doc(Update("id=\"u\" " + kFacts), fresh), Signed("1.10"),
         UpdateInfoResult::kParsed, 1, 1},
        {"no version", Doc(Update("id=\"u\" size=\"1\" sha256=\"" + std::string(64, 'a') + "\""), fresh), Signed(),
         UpdateInfoResult::kMissingInstallerFacts, 0, 1},
        {"version not numbers", Doc(Update("id=\"u\" version=\"2.0-beta\" size=\"1\" sha256=\"" +
                                           std::string(64, 'a') + "\""), fresh),
         Signed(), UpdateInfoResult::kMissingInstallerFacts, 0, 1},
        {"size past the limit", Doc(Update("id=\"u\" version=\"2\" size=\"1099511627777\" sha256=\"" +
                                           std::string(64, 'a') + "\""), fresh),
         Signed(), UpdateInfoResult::kMissingInstallerFacts, 0, 1},
        {"sha256 one digit short", Doc(Update("id=\"u\" version=\"2\" size=\"1\" sha256=\"" +
                                              std::string(63, 'a') + "\""), fresh),
         Signed(), UpdateInfoResult::kMissingInstallerFacts, 0, 1},
        {"unsigned reading ignores all of it", Doc(Update("id=\"u\"")), UpdateInfoOptions(),
         UpdateInfoResult::kParsed, 1, 0},
    };
    for (const Case& c : cases) {
        Parsed p;
        Parse(c.text, c.options, p);
        EXPECT_EQ(p.result, c.result) << c.what;
        EXPECT_EQ(p.info.entries.size(), c.entries) << c.what;
        EXPECT_EQ(p.store.states.size(), c.statesStored) << c.what;
    }
}

// The version is kept as text, the size read as a number, and the digest lowered from "A..." to
// "a...".
TEST(ParseUpdateInfo, SignedAnswerFactsAreRead) {
    Parsed p;
    Parse(Doc(Update("id=\"u\" " + kFacts), " expires=\"1800003600\""), Signed(), p);
    ASSERT_EQ(p.result, UpdateInfoResult::kParsed);
    ASSERT_EQ(p.info.entries.size(), 1u);
    const auto& entry = static_cast<const CUpdateEntry&>(*p.info.entries[0]);
    EXPECT_EQ(entry.version, "2.0");
    EXPECT_TRUE(entry.hasSize);
    EXPECT_EQ(entry.size, 1234u);
    EXPECT_EQ(entry.sha256Hex, std::string(64, 'a'));
}

}  // namespace
