// vel_langpack: compiles gettext PO files into language packs of vel_rira,
// turns packs back into PO files, checks translations against the template
// and tells which pack files a folder offers for a language.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lang/language_tag.h"
#include "lang/pack_files.h"
#include "lang/pack_format.h"
#include "langpack.h"
#include "frame/utf8.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace fs = std::filesystem;

namespace {

// Printed after the message of every UsageError on standard error, and on standard output for -h
// and --help.
const char kUsage[] =
    "usage:\n"
    "  vel_langpack compile <in.po> -o <out.velLang>\n"
    "      compile a PO file into a language pack\n"
    "  vel_langpack decompile <in.velLang> [-o <out.po>]\n"
    "      write a pack back as a PO file (to standard output without -o)\n"
    "  vel_langpack check <template.pot> <in.po>... [--strict]\n"
    "      check translations against the template; --strict also fails on untranslated texts\n"
    "  vel_langpack find <folder> <language-code> [--fallback]\n"
    "      list the pack files of folder in the order the library tries them;\n"
    "      --fallback adds those it tries for en-us afterwards\n";

// A separate type so main can exit with status 2 and show the usage for command-line mistakes, and
// with status 1 for every other failure.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// On Windows the UTF-8 name is widened to UTF-16 so names outside the code page open correctly;
// elsewhere the bytes are used unchanged.
fs::path PathOf(const std::string& utf8) {
#ifdef _WIN32
    std::wstring w;
    Utf8ToUtf16(utf8, w);
    return fs::path(w);
#else
    return fs::path(utf8);
#endif
}

std::string ReadFile(const std::string& name) {
    // Binary mode keeps the bytes as they are, with no CR/LF translation, so the PO parser sees
    // every line end.
    std::ifstream in(PathOf(name), std::ios::binary);
    if (!in) throw std::runtime_error(name + ": cannot open file");
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error(name + ": cannot read file");
    return data;
}

void WriteFile(const std::string& name, const void* data, size_t size) {
    // Written beside and renamed over, so a failed run leaves no half file.
    std::string temp = name + ".tmp";
    {
        std::ofstream out(PathOf(temp), std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error(name + ": cannot create file");
        out.write(static_cast<const char*>(data), std::streamsize(size));
        // Closing flushes the buffer, so write errors that only appear at the flush are caught by
        // the check after it.
        out.close();
        if (!out) throw std::runtime_error(name + ": cannot write file");
    }
    std::error_code ec;
    fs::rename(PathOf(temp), PathOf(name), ec);
    if (ec) {
        // The temporary file is removed when the rename fails, and the target is left as it was.
        fs::remove(PathOf(temp), ec);
        throw std::runtime_error(name + ": cannot write file");
    }
}

// Splits "-o file" from the other arguments.
std::vector<std::string> TakeOutput(std::vector<std::string> args, std::string& output) {
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o") {
            if (i + 1 >= args.size()) throw UsageError("-o needs a file name");
            // A later -o replaces an earlier one; {"a.po", "-o", "x"} gives rest {"a.po"} and
            // output "x".
            output = args[++i];
        } else {
            rest.push_back(args[i]);
        }
    }
    return rest;
}

int Compile(const std::vector<std::string>& args) {
    std::string output;
    std::vector<std::string> in = TakeOutput(args, output);
    if (in.size() != 1 || output.empty()) throw UsageError("compile needs one PO file and -o");
    langpack::PackContents contents = CompilePo(ReadFile(in[0]), in[0]);
    std::vector<uint8_t> bytes = langpack::BuildPackFile(contents);
    WriteFile(output, bytes.data(), bytes.size());
    return 0;
}

int Decompile(const std::vector<std::string>& args) {
    std::string output;
    std::vector<std::string> in = TakeOutput(args, output);
    if (in.size() != 1) throw UsageError("decompile needs one pack file");
    std::string bytes = ReadFile(in[0]);
    langpack::PackContents contents;
    try {
        auto walker = langpack::OpenPackBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        langpack::ReadPackContents(*walker, contents);
    } catch (const std::exception& e) {
        // Parse errors of the pack are rethrown with the file name so main reports which input is
        // broken.
        throw std::runtime_error(in[0] + ": not a readable language pack (" + e.what() + ")");
    }
    // Only a warning: the PO text is still produced for a pack with another application id.
    if (contents.applicationId != std::wstring(langpack::kApplicationId))
        std::fprintf(stderr, "%s: warning: the application id is not vel_rira; the library ignores this pack\n",
                     in[0].c_str());
    std::string po = DecompileToPo(contents);
    if (output.empty()) {
        std::fwrite(po.data(), 1, po.size(), stdout);
    } else {
        WriteFile(output, po.data(), po.size());
    }
    return 0;
}

int Check(const std::vector<std::string>& args) {
    bool strict = false;
    std::vector<std::string> files;
    // --strict may stand anywhere; the first other argument is the template and all after it are
    // translations.
    for (const std::string& a : args) {
        if (a == "--strict")
            strict = true;
        else
            files.push_back(a);
    }
    if (files.size() < 2) throw UsageError("check needs the template and at least one PO file");
    std::string templateText = ReadFile(files[0]);
    size_t problems = 0;
    for (size_t i = 1; i < files.size(); ++i) {
        // The template text is read once and checked against each translation; a file that cannot
        // be read ends the run with status 1 after the problems found so far are printed.
        for (const std::string& p : CheckAgainstTemplate(templateText, files[0], ReadFile(files[i]), files[i], strict)) {
            std::fprintf(stderr, "%s\n", p.c_str());
            ++problems;
        }
    }
    // Status 1 when any problem was printed, so scripts can fail on drift.
    return problems ? 1 : 0;
}

void PrintPacks(const std::string& folder, const std::wstring& code) {
    std::vector<std::wstring> names;
    std::error_code ec;
    // Listing stops at the first error, and the error is then reported for the whole folder.
    for (fs::directory_iterator it(PathOf(folder), ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
#ifdef _WIN32
        names.push_back(it->path().filename().wstring());
#else
        std::wstring w;
        // On other systems names that are not valid UTF-8 cannot be given to the ordering code and
        // are skipped.
        if (Utf8ToUtf16(it->path().filename().string(), w)) names.push_back(w);
#endif
    }
    if (ec) throw std::runtime_error(folder + ": cannot list folder");
    LanguageTag tag(code);
    std::wstring wideFolder;
    Utf8ToUtf16(folder, wideFolder);
    for (const PackFileEntry& e : OrderPackFiles(wideFolder, kPackPrefix, kPackExtension, tag, names)) {
        std::string path = (PathOf(folder) / PathOf(Utf16ToUtf8(e.fileName))).u8string();
        // One tab-separated line per file: full path, the requested language code and the score
        // OrderPackFiles gave the file.
        std::printf("%s\t%s\t%zu\n", path.c_str(), Utf16ToUtf8(code).c_str(), e.score);
    }
}

int Find(const std::vector<std::string>& args) {
    bool fallback = false;
    std::vector<std::string> rest;
    for (const std::string& a : args) {
        if (a == "--fallback")
            fallback = true;
        else
            rest.push_back(a);
    }
    if (rest.size() != 2) throw UsageError("find needs a folder and a language code");
    std::wstring code;
    // The code is checked here, so PrintPacks receives a valid UTF-16 code.
    if (!Utf8ToUtf16(rest[1], code)) throw UsageError("the language code is not valid UTF-8");
    PrintPacks(rest[0], code);
    // The second list uses the same folder and only the code differs.
    if (fallback) PrintPacks(rest[0], L"en-us");
    return 0;
}

std::vector<std::string> Arguments(int argc, char** argv) {
    std::vector<std::string> args;
#ifdef _WIN32
    // The 8-bit arguments lose characters outside the code page.
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide) {
        // Index 0 is the program name and is skipped, as argv[0] is in the fallback below.
        for (int i = 1; i < count; ++i) args.push_back(Utf16ToUtf8(wide[i]));
        ::LocalFree(wide);
        return args;
    }
#endif
    // Used on other systems, and on Windows only when CommandLineToArgvW fails.
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    return args;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args = Arguments(argc, argv);
    // Only the first argument is checked for help; with no arguments the usage goes to standard
    // error and the status is 2.
    if (args.empty() || args[0] == "-h" || args[0] == "--help") {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    std::string command = args[0];
    // The command name is removed so every handler sees only its own arguments.
    args.erase(args.begin());
    try {
        if (command == "compile") return Compile(args);
        if (command == "decompile") return Decompile(args);
        if (command == "check") return Check(args);
        if (command == "find") return Find(args);
        throw UsageError("unknown command '" + command + "'");
    } catch (const UsageError& e) {
        std::fprintf(stderr, "vel_langpack: %s\n%s", e.what(), kUsage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vel_langpack: %s\n", e.what());
        return 1;
    }
}
