#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "lang/lang_resource_file.h"
#include "lang/pack_format.h"
#include "langpack.h"
#include "po_file.h"
#include "frame/utf8.h"

namespace {

std::string ReadSource(const std::string& name) {
    // Files come from the folder VEL_LANG_SOURCE_DIR names; a missing file is a non-fatal failure
    // and yields empty text.
    std::ifstream in(std::string(VEL_LANG_SOURCE_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const char kHeader[] =
    "# Test pack\n"
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Project-Id-Version: vel_rira 1.50\\n\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Language: de_DE\\n\"\n"
    "\"X-Language-Name: Deutsch\\n\"\n";

LangResourceFile Load(const langpack::PackContents& c) {
    std::vector<uint8_t> bytes = langpack::BuildPackFile(c);
    LangResourceFile f;
    // A non-fatal check: a pack that fails to load still returns the object, and the text
    // comparisons after it fail too.
    EXPECT_TRUE(f.LoadFromBytes(bytes.data(), bytes.size()));
    return f;
}

TEST(Langpack, CompilesEntriesIntoRecords) {
    std::string po = std::string(kHeader) +
                     "\n#. Title of the window\n#. second note line\n"
                     "msgctxt \"k.title\"\nmsgid \"New message\"\nmsgstr \"Neue \"\n\"Nachricht\"\n"
                     "\nmsgctxt \"k.untranslated\"\nmsgid \"Close\"\nmsgstr \"\"\n"
                     "\n#, fuzzy\nmsgctxt \"k.fuzzy\"\nmsgid \"Settings\"\nmsgstr \"Einstellungen?\"\n"
                     "\nmsgctxt \"k.escapes\"\nmsgid \"a\"\nmsgstr \"\\\"\\u00fc\\\"\\t\\n\\101 \xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80\"\n";
    // \u is no PO escape: replace it before parsing.
    po.replace(po.find("\\u00fc"), 6, "x");
    langpack::PackContents c = CompilePo(po, "t.po");
    EXPECT_EQ(c.languageCode, L"de-de");
    EXPECT_EQ(c.languageName, L"Deutsch");
    // The header has no field for the English language name, so none is stored.
    EXPECT_EQ(c.languageEnglishName, std::nullopt);
    EXPECT_EQ(c.applicationId, L"vel_rira");
    EXPECT_EQ(c.applicationText, L"vel_rira 1.50");
    EXPECT_EQ(c.comment, L"Test pack");
    // All four entries become records, including the untranslated and the fuzzy one.
    ASSERT_EQ(c.records.size(), 4u);
    // The two "#." lines of one entry are joined with a newline.
    EXPECT_EQ(c.records[0].note, L"Title of the window\nsecond note line");

    LangResourceFile f = Load(c);
    EXPECT_EQ(f.GetText(L"k.title", L"D"), L"Neue Nachricht");
    // An empty msgstr gives the caller's default, and without a default the msgid source text.
    EXPECT_EQ(f.GetText(L"k.untranslated", L"Close (default)"), L"Close (default)");
    EXPECT_EQ(f.GetText(L"k.untranslated"), L"Close");  // no default: the source text
    // A fuzzy translation is treated like a missing one, so the default is returned.
    EXPECT_EQ(f.GetText(L"k.fuzzy", L"D"), L"D");
    EXPECT_EQ(f.GetText(L"k.escapes", L"D"),
              std::wstring(L"\"x\"\t\nA \x00FC \x20AC ") + wchar_t(0xD83D) + wchar_t(0xDE00));
}

TEST(Langpack, ErrorsNameFileAndLine) {
    std::string h = kHeader;  // 7 lines
    struct Case {
        std::string po;
        std::string error;
    } cases[] = {
        {h + "\nmsgid \"no key\"\nmsgstr \"x\"\n", "t.po:9: entry has no msgctxt"},
        {h + "\nmsgctxt \"k\"\nmsgid \"a\"\nmsgstr \"x\"\n\nmsgctxt \"k\"\nmsgid \"b\"\nmsgstr \"y\"\n",
         "t.po:14: text key k already defined at line 10"},
        {h + "\nmsgctxt \"k\"\nmsgid \"a\"\n", "t.po:10: entry has no msgstr"},
        {h + "\nmsgctxt \"k\"\nmsgid \"a\nmsgstr \"x\"\n", "t.po:10: expected a quoted string"},
        {h + "\nmsgctxt \"k\"\nmsgid \"a\"\nmsgstr \"\\q\"\n", "t.po:11: unknown escape \\q"},
        {h + "\nmsgctxt \"k\"\nmsgid \"a\"\nmsgid_plural \"as\"\n", "t.po:11: plural forms"},
        {h + "\n\"orphan\"\n", "t.po:9: string continuation without a keyword"},
        {h + "\nmsgctxt \"k\"\nmsgid \"a\"\nmsgstr \"\xC3\x28\"\n", "t.po:10: text is not valid UTF-8"},
        {h + "\nmsgtxt \"k\"\n", "t.po:9: unknown keyword 'msgtxt'"},
        {"msgctxt \"k\"\nmsgid \"a\"\nmsgstr \"x\"\n", "t.po:1: no header entry"},
        {"msgid \"\"\nmsgstr \"Language: \\n\"\n", "t.po:1: the header names no Language"},
        {"msgid \"\"\nmsgstr \"Language: de\\nContent-Type: text/plain; charset=ISO-8859-1\\n\"\n",
         "t.po:1: charset must be UTF-8"},
    };
    for (const Case& c : cases) {
        try {
            CompilePo(c.po, "t.po");
            // Reached only when CompilePo returns; an exception other than PoError escapes and
            // fails the test.
            ADD_FAILURE() << "no error for: " << c.po;
        } catch (const PoError& e) {
            // rfind(..., 0) == 0 is a prefix test, so "t.po:11: plural forms" matches the full
            // message.
            EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
        }
    }
}

// The shipped translations survive PO → pack → PO unchanged, and their
// packs hold every key of the template.
TEST(Langpack, ShippedTranslationsRoundTrip) {
    PoFile pot = ParsePo(ReadSource("vel_rira.pot"), "vel_rira.pot");
    ASSERT_FALSE(pot.entries.empty());
    for (const char* name : {"en-us.po", "de-de.po"}) {
        SCOPED_TRACE(name);
        std::string po = ReadSource(name);
        langpack::PackContents c = CompilePo(po, name);
        std::vector<uint8_t> bytes = langpack::BuildPackFile(c);

        langpack::PackContents back;
        auto walker = langpack::OpenPackBytes(bytes.data(), bytes.size());
        langpack::ReadPackContents(*walker, back);
        EXPECT_EQ(DecompileToPo(back), po);

        LangResourceFile f;
        ASSERT_TRUE(f.LoadFromBytes(bytes.data(), bytes.size()));
        for (const PoEntry& e : pot.entries) {
            std::wstring key;
            ASSERT_TRUE(Utf8ToUtf16(e.context, key));
            // The sentinel default L"\x1" is returned unless the pack gives its own text, so every
            // template key must be present and used in both shipped packs.
            EXPECT_NE(f.GetText(key, L"\x1"), L"\x1") << e.context;
        }
    }
}

TEST(Langpack, CheckFindsDriftFromTheTemplate) {
    std::string pot = std::string(kHeader) +
                      "\nmsgctxt \"a\"\nmsgid \"Hello %NAME%\"\nmsgstr \"\"\n"
                      "\nmsgctxt \"b\"\nmsgid \"Bye\"\nmsgstr \"\"\n";
    struct Case {
        std::string po;
        bool strict;
        std::vector<std::string> problems;
    } cases[] = {
        {std::string(kHeader) + "\nmsgctxt \"a\"\nmsgid \"Hello %NAME%\"\nmsgstr \"Hallo %NAME%\"\n"
                                "\nmsgctxt \"b\"\nmsgid \"Bye\"\nmsgstr \"\"\n",
         false, {}},
        {std::string(kHeader) + "\nmsgctxt \"a\"\nmsgid \"Hello %NAME%\"\nmsgstr \"Hallo %NAME%\"\n"
                                "\nmsgctxt \"b\"\nmsgid \"Bye\"\nmsgstr \"\"\n",
         true, {"de.po:14: text key b is not translated"}},
        {std::string(kHeader) + "\nmsgctxt \"a\"\nmsgid \"Hello %NAME%\"\nmsgstr \"Hallo %NAMEN%\"\n"
                                "\nmsgctxt \"c\"\nmsgid \"Bye\"\nmsgstr \"Tschüss\"\n",
         false,
         {"de.po:10: translation of a does not keep the placeholders of its source",
          "de.po:14: text key c is not in the template", "de.po:1: text key b of the template (line 14) is missing"}},
        {std::string(kHeader) + "\nmsgctxt \"a\"\nmsgid \"Hello\"\nmsgstr \"Hallo\"\n"
                                "\nmsgctxt \"b\"\nmsgid \"Bye\"\nmsgstr \"Tschüss\"\n",
         true, {"de.po:10: source text of a differs from the template (line 10)"}},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckAgainstTemplate(pot, "t.pot", c.po, "de.po", c.strict), c.problems);
}

TEST(Langpack, Utf8Conversion) {
    struct Case {
        std::string utf8;
        bool valid;
        std::wstring utf16;
    } cases[] = {
        {"abc", true, L"abc"},
        {"\xC3\xA4\xE2\x82\xAC", true, L"\x00E4\x20AC"},
        {"\xF0\x9F\x98\x80", true, std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}},
        {"\xC0\x80", false, L""},          // overlong
        {"\xED\xA0\x80", false, L""},      // surrogate
        {"\xE2\x82", false, L""},          // cut short
        {"\xF4\x90\x80\x80", false, L""},  // past U+10FFFF
        {"\x80", false, L""},
    };
    for (const Case& c : cases) {
        std::wstring out;
        EXPECT_EQ(Utf8ToUtf16(c.utf8, out), c.valid);
        // Output is only compared for valid input; for invalid input the bool result alone is
        // tested.
        if (c.valid) {
            EXPECT_EQ(out, c.utf16);
            EXPECT_EQ(Utf16ToUtf8(out), c.utf8);
        }
    }
    // A lone high surrogate becomes U+FFFD (EF BF BD) instead of failing, and the following
    // character is kept.
    EXPECT_EQ(Utf16ToUtf8(std::wstring{wchar_t(0xD800), L'a'}), "\xEF\xBF\xBD" "a");
    EXPECT_EQ(NormalizeLanguageCode("de_DE"), "de-de");
}

}  // namespace
