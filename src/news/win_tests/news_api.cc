/*
 * Gives the Windows tests the library's exports and a private installation to run them in.
 * Installation copies the library from the program folder into a temporary folder, writes its ini
 * and a language pack there, and then loads that copy, so each test sees the library's own file
 * layout. NewsApi resolves every export by name into its typed function pointer and calls init
 * only when all were found. FindProcessWindow and SaveWindowShot let tests find the windows the
 * library opens and save a picture of them.
 */
#include "news_api.h"

#include "lang/pack_format.h"

using namespace testing_support;

namespace newstest {

namespace {
// Only the first missing export is recorded, because error is written only while empty; the result
// is returned but Load checks error once at the end instead.
template <typename F>
bool Take(HMODULE module, const char* name, F& function, std::string& error) {
    function = reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    if (!function && error.empty()) error = std::string("missing export ") + name;
    return function != nullptr;
}
}  // namespace

bool NewsApi::Load(const std::wstring& dllPath, std::string& error) {
    // The module stays loaded even when exports are missing later on; the destructor frees it.
    module = ::LoadLibraryW(dllPath.c_str());
    if (!module) {
        error = "cannot load the library";
        return false;
    }
    Take(module, "vinet_Init", init, error);
    Take(module, "vinet_InfoCheckCreate", create, error);
    Take(module, "vinet_InfoCheckDestroy", destroy, error);
    Take(module, "vinet_InfoCheckSetChannelID", setChannelID, error);
    Take(module, "vinet_InfoCheckSetURL", setURL, error);
    Take(module, "vinet_InfoCheckSetProduct", setProduct, error);
    Take(module, "vinet_InfoCheckSetProductLang", setProductLang, error);
    Take(module, "vinet_InfoCheckSetBaseFolder", setBaseFolder, error);
    Take(module, "vinet_InfoCheckSetParentWindow", setParentWindow, error);
    Take(module, "vinet_InfoCheckDoConfig", doConfig, error);
    Take(module, "vinet_InfoCheckSetCallbackWindow", setCallbackWindow, error);
    Take(module, "vinet_InfoCheckSetWindowTitle", setWindowTitle, error);
    Take(module, "vinet_InfoCheckSetTopText", setTopText, error);
    Take(module, "vinet_InfoCheckSetMoreInfoButtonText", setMoreInfoButtonText, error);
    Take(module, "vinet_InfoCheckSetCloseButtonText", setCloseButtonText, error);
    Take(module, "vinet_InfoCheckSetSettingsButtonText", setSettingsButtonText, error);
    Take(module, "vinet_InfoCheckSetOKButtonText", setOKButtonText, error);
    Take(module, "vinet_InfoCheckSetCancelButtonText", setCancelButtonText, error);
    Take(module, "vinet_InfoCheckSetConfigTitle", setConfigTitle, error);
    Take(module, "vinet_InfoCheckSetConfigText", setConfigText, error);
    Take(module, "vinet_InfoCheckSetRegistryKey", setRegistryKey, error);
    Take(module, "vinet_InfoCheckSetUserRegistryKey", setUserRegistryKey, error);
    Take(module, "vinet_InfoCheckSetMinTimeBetweenShows", setMinTimeBetweenShows, error);
    Take(module, "vinet_InfoCheckAddChannelInfo", addChannelInfo, error);
    Take(module, "vinet_InfoCheckGetConfigureChannelsText", getConfigureChannelsText, error);
    Take(module, "vinet_InfoCheckHasChannels", hasChannels, error);
    Take(module, "vinet_InfoCheckHasMinTimeBetweenShowsExpired", hasMinTimeBetweenShowsExpired, error);
    Take(module, "vinet_InfoCheckStart", start, error);
    Take(module, "vinet_InfoCheckHasFinished", hasFinished, error);
    Take(module, "vinet_InfoCheckHasNewInfo", hasNewInfo, error);
    Take(module, "vinet_InfoCheckShowInfo", showInfo, error);
    Take(module, "vinet_InfoCheckAbort", abort, error);
    Take(module, "vinet_InfoCheckStartAllAuto", startAllAuto, error);
    Take(module, "vinet_MakeLinkTargetURL", makeLinkTargetURL, error);
    // init runs only when every export was found, so a partly loaded library is never initialised.
    if (!error.empty()) return false;
    init();
    return true;
}

NewsApi::~NewsApi() {
    if (module) ::FreeLibrary(module);
}

// The steps run in order: copy, ini, lang folder, pack, then load. A failed copy stops there with
// error_ set, and Load reports its own failure into error_ through the reference, so ok() covers
// both.
Installation::Installation(const std::string& linkTargetBase, const PackEntries& pack)
    : linkTargetBase_(linkTargetBase) {
    const std::wstring dll = dir_.File(L"vel_rira.dll");
    // FALSE as the last argument lets the copy overwrite an existing file.
    if (!::CopyFileW((ProgramFolder() + L"\\vel_rira.dll").c_str(), dll.c_str(), FALSE)) {
        error_ = "cannot copy the library";
        return;
    }
    WriteIni("");
    ::CreateDirectoryW(dir_.File(L"lang").c_str(), nullptr);
    SetPack(pack);
    api_.Load(dll, error_);
}

void Installation::WriteIni(const std::string& iniLines) {
    // The whole file is rewritten each time: the config section with LinkTargetBase first, then
    // the given lines, which must supply their own CRLF endings.
    WriteWholeFile(dir_.File(L"vel_rira.ini"), "[config]\r\nLinkTargetBase=" + linkTargetBase_ + "\r\n" + iniLines);
}

static std::wstring PackPath(const TempDir& dir) { return dir.File(L"lang\\vel_rira-en-us.velLang"); }

// Record ids count up from 0 in the order of the entries; the pack is always en-us with the
// library's application id.
void Installation::SetPack(const PackEntries& pack) {
    langpack::PackContents contents;
    contents.languageCode = std::wstring(L"en-us");
    contents.applicationId = std::wstring(langpack::kApplicationId);
    uint32_t id = 0;
    for (const auto& entry : pack) {
        langpack::PackRecord record;
        record.id = id++;
        record.key = entry.first;
        record.sourceText = entry.second;
        contents.records.push_back(record);
    }
    const std::vector<uint8_t> bytes = langpack::BuildPackFile(contents);
    WriteWholeFile(PackPath(dir_), std::string(bytes.begin(), bytes.end()));
}

void Installation::RemovePack() { ::DeleteFileW(PackPath(dir_).c_str()); }

namespace {
struct WindowSearch {
    const std::wstring* title;
    HWND found;
};

// Returning TRUE lets EnumWindows go on and FALSE stops it, so the search ends at the first
// visible window of this process whose title matches. The title is read into 256 characters, so a
// longer title never matches.
BOOL CALLBACK MatchWindow(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    if (process != ::GetCurrentProcessId() || !::IsWindowVisible(window)) return TRUE;
    wchar_t text[256] = {};
    ::GetWindowTextW(window, text, 256);
    if (*search->title != text) return TRUE;
    search->found = window;
    return FALSE;
}
}  // namespace

// EnumWindows visits top-level windows only, so child windows are never found.
HWND FindProcessWindow(const std::wstring& title) {
    WindowSearch search{&title, nullptr};
    ::EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The window is redrawn first so the copy shows its current content; the pixels are taken from the
// screen inside the window's rectangle.
std::wstring SaveWindowShot(HWND window, const std::wstring& name) {
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    RECT r{};
    ::GetWindowRect(window, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    // A window with zero or negative size gives an empty path and writes nothing.
    if (width <= 0 || height <= 0) return std::wstring();
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    ::SelectObject(memory, old);

    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    // A positive height makes the rows bottom-up, the order in which the file stores them.
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    // Each 24-bit row is padded to a multiple of 4 bytes: a width of 101 gives 303 bytes, rounded
    // up to 304.
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    std::string pixels(stride * static_cast<DWORD>(height), '\0');
    ::GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), &pixels[0], reinterpret_cast<BITMAPINFO*>(&info),
                DIB_RGB_COLORS);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);

    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    // The pixels follow straight after the two headers, and the file size adds their length.
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
    bytes.append(reinterpret_cast<const char*>(&info), sizeof info);
    bytes += pixels;
    const std::wstring folder = ProgramFolder() + L"\\screenshots";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring path = folder + L"\\" + name + L".bmp";
    // An empty path also reports a failed write.
    return WriteWholeFile(path, bytes) ? path : std::wstring();
}

}  // namespace newstest
