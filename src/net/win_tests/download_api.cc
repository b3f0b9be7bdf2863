/*
 * Fills DownloadApi's function pointers by loading the library and looking up each export by name
 * with GetProcAddress. Load without a path builds the library's path from the running program's
 * folder and hands it to the path overload. The lookups stop at the first missing export, whose
 * name is left in error. The destructor frees the module whenever one was loaded, even after a
 * failed lookup.
 */
#include "download_api.h"

namespace nettest {

namespace {
// Casts the GetProcAddress result through void* into F; a null result puts the export's name in
// error.
template <typename F>
bool Take(HMODULE module, const char* name, F& target, std::string& error) {
    target = reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    if (!target) error = std::string("missing export ") + name;
    return target != nullptr;
}
}  // namespace

bool DownloadApi::Load(std::string& error) {
    wchar_t path[MAX_PATH];
    // If GetModuleFileNameW fails it returns 0, dll is empty, and the file name alone is passed to
    // LoadLibraryW.
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dll(path, length);
    // Keeps everything through the last slash or backslash: C:\app\run.exe gives C:\app\. With no
    // separator, npos + 1 wraps to 0 and only the file name remains.
    dll = dll.substr(0, dll.find_last_of(L"\\/") + 1) + L"vel_rira.dll";
    return Load(dll, error);
}

bool DownloadApi::Load(const std::wstring& dll, std::string& error) {
    module = ::LoadLibraryW(dll.c_str());
    if (!module) {
        error = "cannot load vel_rira.dll";
        return false;
    }
    // The && chain short-circuits, so pointers after the first missing export stay null and error
    // names that export.
    return Take(module, "vinet_Init", init, error) &&
           Take(module, "vinet_HTTPDownloadCreate", create, error) &&
           Take(module, "vinet_HTTPDownloadDestroy", destroy, error) &&
           Take(module, "vinet_HTTPDownloadSetURL", setURL, error) &&
           Take(module, "vinet_HTTPDownloadSetDestFile", setDestFile, error) &&
           Take(module, "vinet_HTTPDownloadSetProxy", setProxy, error) &&
           Take(module, "vinet_HTTPDownloadSetCallbackWindow", setCallbackWindow, error) &&
           Take(module, "vinet_HTTPDownloadStart", start, error) &&
           Take(module, "vinet_HTTPDownloadGetProgress", getProgress, error) &&
           Take(module, "vinet_HTTPDownloadHasFinished", hasFinished, error) &&
           Take(module, "vinet_HTTPDownloadGetResult", getResult, error) &&
           Take(module, "vinet_HTTPDownloadAbort", abort, error);
}

DownloadApi::~DownloadApi() {
    if (module) ::FreeLibrary(module);
}

}  // namespace nettest
