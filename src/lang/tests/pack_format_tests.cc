/*
 * Tests pack reading against packs written byte by byte with Raw, and checks the writer by reading
 * its output back. The parameterized tests run every case through two loaders, one over the plain
 * bytes and one through the chunk-file container, so both readers must agree on the chunk order
 * rules, on malformed input and on where a walk ends. LangResourceFile does the loading and
 * lookup; the tests check its GetText fallbacks and FillMissingText.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "chf/stream.h"
#include "lang/chf_pack_walker.h"
#include "lang/lang_resource_file.h"
#include "lang/pack_format.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Packs spelled out byte by byte, following only the file format, so the
// reader is checked against the format rather than against our writer.
struct Raw {
    // The bytes built so far. Each method appends to them and returns *this, so calls chain.
    Bytes b;
    Raw& U32(uint32_t v) {
        // Low byte first: 0x00430042 becomes 42 00 43 00.
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> 8 * i));
        return *this;
    }
    // The low word goes first, so the whole 64-bit value is little-endian.
    Raw& U64(uint64_t v) { return U32(uint32_t(v)).U32(uint32_t(v >> 32)); }
    // Copies exactly four characters with no terminator, as a chunk tag is stored.
    Raw& Tag(const char* t) {
        b.insert(b.end(), t, t + 4);
        return *this;
    }
    // A text with its terminator; count as the format stores it.
    Raw& Str(const char* ascii) {
        // Each ASCII character becomes one UTF-16LE unit (the byte, then 0). "ab" stores count 3,
        // then 6 bytes of units.
        size_t n = strlen(ascii);
        U32(uint32_t(n + 1));
        for (size_t i = 0; i < n; ++i) b.push_back(uint8_t(ascii[i])), b.push_back(0);
        b.push_back(0), b.push_back(0);
        return *this;
    }
    // Count 0 marks an absent text, unlike Str(""), which stores count 1 and a single zero unit.
    Raw& Absent() { return U32(0); }
    Raw& Bytes_(const Bytes& more) {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
    // Writes the tag, the 64-bit length of data, then the data, which is how the container lays
    // out a chunk.
    Raw& Chunk(const char* tag, const Raw& data) { return Tag(tag).U64(data.b.size()).Bytes_(data.b); }
};

// Writes the 8-byte signature, the area's 64-bit length and then the area. Only the first 8
// characters of signature are copied, so a wrong one can be passed in to test rejection.
Bytes File(const Raw& area, const char* signature = "URESFILE") {
    Raw f;
    f.b.assign(signature, signature + 8);
    f.U64(area.b.size()).Bytes_(area.b);
    return f.b;
}

// The data of an "apid" chunk: the application id, then the application text.
Raw Apid(const char* id = "vel_rira") { return Raw().Str(id).Str("1.0"); }
// The data of a "lang" chunk: the code, the name and the English name.
Raw Lang(const char* code) { return Raw().Str(code).Str("Name").Str("English name"); }
// The record count is written as given, whatever follows, so a test can state a count that the
// chunk cannot hold.
Raw Table(const Raw& records, uint32_t count) { return Raw().Chunk("data", Raw().U32(count).Bytes_(records.b)); }

// Both readers: over the bytes, and through the chunk-file container.
using Loader = std::function<bool(LangResourceFile&, const Bytes&)>;
// Index 0 reads the plain bytes through LoadFromBytes; index 1 wraps them in a memory stream and
// loads through the container classes.
const std::pair<const char*, Loader> kLoaders[] = {
    {"bytes", [](LangResourceFile& f, const Bytes& b) { return f.LoadFromBytes(b.data(), b.size()); }},
    {"chunk file",
     [](LangResourceFile& f, const Bytes& b) {
         chf::RefPtr<chf::MemoryStream> stream(new chf::MemoryStream(b));
         return LoadPackFromStream(f, stream.get());
     }},
};

class PackReading : public ::testing::TestWithParam<int> {
protected:
    // GetParam is 0 or 1 and picks the loader from kLoaders.
    bool Load(LangResourceFile& f, const Bytes& b) { return kLoaders[GetParam()].second(f, b); }
};

INSTANTIATE_TEST_SUITE_P(Readers, PackReading, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "Bytes" : "ChunkFile"; });

TEST_P(PackReading, HandWrittenPackGivesItsTexts) {
    Raw records;
    records.U32(7).Str("k.plain").Str("Text").Str("Source").Str("Note");
    records.U32(8).Str("k.empty").Str("").Str("Source2").Absent();     // count 1: empty text
    records.U32(9).Str("k.absent").Absent().Str("Source3").Absent();   // count 0: no text
    records.U32(10).Str("k.bare").Absent().Absent().Absent();
    // Units after the first zero and the last unit (forced to zero) are not text.
    records.U32(11).Str("k.zero").U32(4).U32(0x00000041).U32(0x00430042).Absent().Absent();
    Raw stmp;
    // An unknown chunk ahead of "data" inside "STMP" is passed over in the search, and the count
    // of 5 matches the five records written.
    stmp.Chunk("xtra", Raw().U32(1)).Bytes_(Table(records, 5).b);
    Raw area;
    // The "RSID" chunk ahead of "lang" is skipped, so "lang" still counts as leading.
    area.Chunk("RSID", Raw().U32(0xDEADBEEF)).Chunk("lang", Lang("de-at")).Chunk("apid", Apid());
    area.Chunk("cmnt", Raw().Str("A comment")).Chunk("STMP", stmp);
    area.Bytes_({1, 2, 3, 4, 5});  // a remainder shorter than a chunk header ends the area

    LangResourceFile f;
    ASSERT_TRUE(Load(f, File(area)));
    EXPECT_EQ(f.tag.Text(), L"de-at");
    EXPECT_EQ(f.tag.PartCount(), 2u);
    EXPECT_EQ(f.languageName, L"Name");
    EXPECT_EQ(f.applicationText, L"1.0");
    EXPECT_EQ(f.comment, L"A comment");
    EXPECT_EQ(f.table.Count(), 5u);
    EXPECT_EQ(f.table.Find(L"k.plain")->id, 7u);
    EXPECT_EQ(f.table.Find(L"k.plain")->note, L"Note");

    // Keys are compared with case, so K.PLAIN gets the default. Without a default, an absent text
    // falls back to its source text, and then to empty.
    struct Case {
        const wchar_t* key;
        const wchar_t* defaultText;
        const wchar_t* expected;
    } cases[] = {
        {L"k.plain", L"Default", L"Text"},
        {L"k.plain", nullptr, L"Text"},
        {L"k.empty", L"Default", L""},  // an empty translation is a translation
        {L"k.absent", L"Default", L"Default"},
        {L"k.absent", nullptr, L"Source3"},
        {L"k.bare", nullptr, L""},
        {L"k.missing", L"Default", L"Default"},
        {L"k.missing", nullptr, L""},
        {L"k.zero", nullptr, L"A"},
        {L"K.PLAIN", L"Default", L"Default"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f.GetText(c.key, c.defaultText), c.expected);
    }
    // With the extra kTitleTextNote argument, the absent text of k.absent still gives the default.
    EXPECT_EQ(f.GetText(L"k.absent", L"Default", kTitleTextNote), L"Default");
}

TEST_P(PackReading, ChunkOrderRules) {
    // Two records for the same key "k" with different texts show which "STMP" table was kept.
    Raw oneRecord = Raw().U32(1).Str("k").Str("one").Absent().Absent();
    Raw otherRecord = Raw().U32(1).Str("k").Str("two").Absent().Absent();
    struct Case {
        const char* name;
        Raw area;
        bool loads;
        const wchar_t* language;
        const wchar_t* text;  // of key "k"
    } cases[] = {
        {"cmnt before lang hides the language",
         Raw().Chunk("cmnt", Raw().Str("c")).Chunk("lang", Lang("de")).Chunk("apid", Apid()).Chunk("STMP", Table(oneRecord, 1)),
         true, L"", L"one"},
        {"of leading lang chunks the last counts",
         Raw().Chunk("lang", Lang("de")).Chunk("RSID", Raw()).Chunk("lang", Lang("fr")).Chunk("apid", Apid()).Chunk("STMP", Table(oneRecord, 1)),
         true, L"fr", L"one"},
        {"RSID chunks may precede lang",
         Raw().Chunk("RSID", Raw()).Chunk("RSID", Raw().U32(5)).Chunk("lang", Lang("fr")).Chunk("apid", Apid()).Chunk("STMP", Table(oneRecord, 1)),
         true, L"fr", L"one"},
        {"apid may come last", Raw().Chunk("lang", Lang("fr")).Chunk("STMP", Table(oneRecord, 1)).Chunk("apid", Apid()),
         true, L"fr", L"one"},
        {"the first apid counts",
         Raw().Chunk("apid", Apid("other")).Chunk("apid", Apid()).Chunk("STMP", Table(oneRecord, 1)), false, L"", L"D"},
        {"the last STMP wins",
         Raw().Chunk("apid", Apid()).Chunk("STMP", Table(oneRecord, 1)).Chunk("STMP", Table(otherRecord, 1)), true, L"",
         L"two"},
        {"an STMP without data keeps the table",
         Raw().Chunk("apid", Apid()).Chunk("STMP", Table(oneRecord, 1)).Chunk("STMP", Raw().Chunk("xtra", Raw())), true,
         L"", L"one"},
        {"no table at all", Raw().Chunk("apid", Apid()), true, L"", L"D"},
        {"wrong application id", Raw().Chunk("lang", Lang("de")).Chunk("apid", Apid("other_app")).Chunk("STMP", Table(oneRecord, 1)),
         false, L"de", L"D"},
        {"application id compared with case",
         Raw().Chunk("apid", Apid("VEL_RIRA")).Chunk("STMP", Table(oneRecord, 1)), false, L"", L"D"},
        {"no apid", Raw().Chunk("lang", Lang("de")).Chunk("STMP", Table(oneRecord, 1)), false, L"de", L"D"},
        {"absent application id", Raw().Chunk("apid", Raw().Absent().Absent()).Chunk("STMP", Table(oneRecord, 1)),
         false, L"", L"D"},
    };
    // A load that fails still keeps the language read from "lang", as "wrong application id" and
    // "no apid" show with "de". A failed load, or one with no table, leaves GetText with the
    // default "D".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LangResourceFile f;
        EXPECT_EQ(Load(f, File(c.area)), c.loads);
        EXPECT_EQ(f.tag.Text(), c.language);
        EXPECT_EQ(f.GetText(L"k", L"D"), c.text);
    }
}

// Each case first loads a good pack into the same object, so a failure must also empty a table
// that is already filled.
TEST_P(PackReading, MalformedPacksAreRejectedWithAnEmptyTable) {
    Raw good = Raw().Chunk("lang", Lang("de")).Chunk("apid", Apid()).Chunk(
        "STMP", Table(Raw().U32(1).Str("k").Str("t").Absent().Absent(), 1));
    Bytes ok = File(good);
    Bytes headerBeyondFile = ok;
    // Byte 8 is the low byte of the area length. Adding 12 declares room for a whole header that
    // the bytes do not hold, so reading that header throws.
    headerBeyondFile[8] += 12;  // room for one more chunk header past the end
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"shorter than the header", Bytes(ok.begin(), ok.begin() + 15)},
        {"wrong signature", File(good, "URESFILX")},
        {"area holding a header past the end of the file", headerBeyondFile},
        {"read chunk longer than its area",
         File(Raw(good).Tag("cmnt").U64(1000).Bytes_(Raw().Str("c").b))},
        {"read chunk length near 2^64", File(Raw(good).Tag("cmnt").U64(~0ull).Bytes_(Raw().Str("c").b))},
        {"container longer than its area", File(Raw().Chunk("apid", Apid()).Tag("STMP").U64(1000).Bytes_(
                                                     Table(Raw().U32(1).Str("k").Str("t").Absent().Absent(), 1).b))},
        {"text count beyond the chunk",
         File(Raw().Chunk("apid", Raw().U32(0xFFFFFFFF)).Chunk("STMP", Table(Raw(), 0)))},
        {"record count beyond the chunk",
         File(Raw().Chunk("apid", Apid()).Chunk("STMP", Table(Raw().U32(1).Str("k").Str("t").Absent().Absent(), 0x7FFFFFFF)))},
        {"record cut inside a text",
         File(Raw().Chunk("apid", Apid()).Chunk("STMP", Table(Raw().U32(1).Str("k").U32(50).U32(0x41), 1)))},
        {"container chunk longer than its data",
         File(Raw().Chunk("apid", Apid()).Chunk("STMP", Raw().Tag("data").U64(64).U32(0)))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LangResourceFile f;
        ASSERT_TRUE(Load(f, ok));  // a loaded table that the failure must clear
        EXPECT_FALSE(Load(f, c.bytes));
        EXPECT_EQ(f.table.Count(), 0u);
        EXPECT_EQ(f.GetText(L"k", L"D"), L"D");
    }
    // Every truncation of a good pack fails cleanly.
    for (size_t n = 0; n < ok.size(); ++n) {
        // n runs from 0 up to one byte short of the whole file, and every one of these cuts is
        // expected to fail.
        LangResourceFile f;
        EXPECT_FALSE(Load(f, Bytes(ok.begin(), ok.begin() + n))) << n;
    }
}

// A chunk's length is checked when the chunk is read: one that claims more
// than its area holds but is passed over only ends the walk.
TEST_P(PackReading, OverlongChunksThatAreNotReadEndTheWalk) {
    // The same good pack as in the malformed test, with extra bytes added after it in each case.
    Raw good = Raw().Chunk("lang", Lang("de")).Chunk("apid", Apid()).Chunk(
        "STMP", Table(Raw().U32(1).Str("k").Str("t").Absent().Absent(), 1));
    Bytes areaPastFile = File(good);
    // Here the walk stops at the real end, because fewer than 12 declared bytes remain past it,
    // and nothing beyond the bytes is read.
    areaPastFile[8] += 11;  // the missing bytes are too few for a header
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"trailing chunk longer than its area", File(Raw(good).Tag("RSID").U64(1000).U32(0))},
        {"trailing chunk length near 2^64", File(Raw(good).Tag("xtra").U64(~0ull).U32(0))},
        {"trailing chunk length 2^32", File(Raw(good).Tag("xtra").U64(1ull << 32).Bytes_(good.b))},
        {"area 11 bytes longer than the file", areaPastFile},
    };
    // In the 2^32 case, the copy of good after the header lies inside the data that header claims.
    // The walk jumps past the area instead of reading that copy as chunks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LangResourceFile f;
        EXPECT_TRUE(Load(f, c.bytes));
        EXPECT_EQ(f.tag.Text(), L"de");
        EXPECT_EQ(f.GetText(L"k", L"D"), L"t");
    }
}

// Reads writer output back through the byte walker. Non-ASCII units, absent texts and empty texts
// must come back as written, and languageEnglishName, never set, comes back absent.
TEST(PackFormat, WrittenPackReadsBack) {
    langpack::PackContents c;
    c.languageCode = L"de-de";
    c.languageName = L"Deutsch";
    c.applicationId = L"vel_rira";
    c.comment = L"Zeile 1\nZeile 2";
    // \x00C4 and \x20AC each fit in one 16-bit unit, so the writer's 16-bit cast keeps them.
    c.records.push_back({1, L"a", std::wstring(L"\x00C4rger \x20AC"), std::wstring(L"Anger"), std::nullopt});
    c.records.push_back({2, L"b", std::nullopt, std::wstring(L"Source"), std::wstring(L"Note")});
    // An empty text (count 1) must stay distinct from an absent one (count 0) after the round
    // trip.
    c.records.push_back({3, L"c", std::wstring(), std::nullopt, std::nullopt});
    Bytes bytes = langpack::BuildPackFile(c);

    langpack::PackContents back;
    auto walker = langpack::OpenPackBytes(bytes.data(), bytes.size());
    langpack::ReadPackContents(*walker, back);
    EXPECT_EQ(back.languageCode, c.languageCode);
    EXPECT_EQ(back.languageName, c.languageName);
    EXPECT_EQ(back.languageEnglishName, std::nullopt);
    EXPECT_EQ(back.comment, c.comment);
    ASSERT_EQ(back.records.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back.records[i].id, c.records[i].id);
        EXPECT_EQ(back.records[i].key, c.records[i].key);
        EXPECT_EQ(back.records[i].text, c.records[i].text);
        EXPECT_EQ(back.records[i].sourceText, c.records[i].sourceText);
        EXPECT_EQ(back.records[i].note, c.records[i].note);
    }
}

// The record count goes past 800, which is 0.8 of StringTable's 1000 initial buckets, so growing
// re-links the chains while the two "k" records sit on either side of that point.
TEST(PackFormat, DuplicateKeysInOneTableGiveTheLaterText) {
    langpack::PackContents c;
    c.applicationId = L"vel_rira";
    c.records.push_back({1, L"k", std::wstring(L"earlier"), std::nullopt, std::nullopt});
    for (uint32_t i = 0; i < 900; ++i)  // enough to make the table grow in between
        c.records.push_back({i + 2, L"n" + std::to_wstring(i), std::wstring(L"x"), std::nullopt, std::nullopt});
    c.records.push_back({999, L"k", std::wstring(L"later"), std::nullopt, std::nullopt});
    Bytes bytes = langpack::BuildPackFile(c);
    LangResourceFile f;
    ASSERT_TRUE(f.LoadFromBytes(bytes.data(), bytes.size()));
    EXPECT_EQ(f.GetText(L"k", L"D"), L"later");
}

// A target that is not empty stays as it is; an empty one is filled from the pack. The TextKey
// form falls back to its defaultText when the key is not in the table.
TEST(LangResourceFile, FillMissingTextKeepsWhatTheApplicationSet) {
    langpack::PackContents c;
    c.applicationId = L"vel_rira";
    c.records.push_back({1, L"title", std::wstring(L"Packed"), std::nullopt, std::nullopt});
    Bytes bytes = langpack::BuildPackFile(c);
    LangResourceFile f;
    ASSERT_TRUE(f.LoadFromBytes(bytes.data(), bytes.size()));
    std::wstring set = L"From the application";
    std::wstring empty;
    // The pack holds "Packed" for "title", so only an empty target reveals whether the pack text
    // is used.
    f.FillMissingText(set, L"title", L"Default");
    f.FillMissingText(empty, L"title", L"Default");
    EXPECT_EQ(set, L"From the application");
    EXPECT_EQ(empty, L"Packed");
    std::wstring fromDefault;
    f.FillMissingText(fromDefault, TextKey{L"other", L"Default"});
    EXPECT_EQ(fromDefault, L"Default");
}

}  // namespace
