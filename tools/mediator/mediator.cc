// vel_updateMediator: installs an update on the application's behalf.
//
// The library copies this program into the update's temporary folder, next
// to the downloaded installer "vel_update.exe" and to "vel_update.ini", and
// starts it there with the command line that mediator_command_line.h reads.
// The mediator
//  1. finds the ini (section "update", key "updateTempDir" not empty) and
//     the installer beside itself, and opens the installer for reading with
//     read sharing only, so that nobody can rewrite it until it runs;
//  2. posts the given message to the given window with the token as its
//     lParam: wParam 1 once it has taken over (and holds the installer), 0
//     when it cannot (and then stops);
//  3. waits for the application's process to end, at most appWaitSeconds
//     (section "mediator" of the ini; 60 when absent, at most 600), so that
//     an application that closes for the update has released its files;
//  4. runs the installer with the install arguments, its full path as the
//     application name and this folder as its current folder;
//  5. records the outcome beside itself, in the same vel_update.ini,
//     section "mediator": "status" ("running", "installed", or "failed: "
//     and the reason) and, once the installer has ended, "installerExitCode"
//     as a signed decimal number;
//  6. once the installer has ended, removes its folder when it is the
//     library's temporary folder for the update (named "vinetN" and given as
//     updateTempDir in the ini), record included: links in it are deleted,
//     never entered, and its own program goes last where the system lets a
//     running program be deleted. Any other folder is left as it is.
// Its own exit code is the installer's, or 1 when it could not run it.
#include <windows.h>

#include <cwctype>
#include <string>
#include <vector>

#include "frame/win_handle.h"
#include "mediator/mediator_command_line.h"
#include "update/temp_folder.h"

namespace {

constexpr DWORD kAppWaitDefaultSeconds = 60;
constexpr DWORD kAppWaitMaxSeconds = 600;
constexpr int kOwnFailureExitCode = 1;
constexpr wchar_t kIniName[] = L"vel_update.ini";
constexpr wchar_t kInstallerName[] = L"vel_update.exe";
constexpr wchar_t kTempFolderPrefix[] = L"vinet";
constexpr wchar_t kResultSection[] = L"mediator";

std::wstring OwnFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, &path[0], DWORD(path.size()));
        if (length == 0) return std::wstring();
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        if (path.size() >= 32768) return std::wstring();
        path.resize(path.size() * 2);
    }
    std::wstring::size_type slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring ReadIniString(const std::wstring& ini, const wchar_t* section, const wchar_t* key) {
    wchar_t value[1024];
    GetPrivateProfileStringW(section, key, L"", value, DWORD(std::size(value)), ini.c_str());
    return value;
}

class Record {
public:
    explicit Record(std::wstring ini) : ini_(std::move(ini)) {}
    void Status(const std::wstring& status) const {
        WritePrivateProfileStringW(kResultSection, L"status", status.c_str(), ini_.c_str());
    }
    void Failed(const std::wstring& reason, DWORD error) const {
        Status(L"failed: " + reason + L" (system error " + std::to_wstring(error) + L")");
    }
    void ExitCode(DWORD code) const {
        std::wstring text = std::to_wstring(static_cast<long>(static_cast<LONG>(code)));
        WritePrivateProfileStringW(kResultSection, L"installerExitCode", text.c_str(), ini_.c_str());
    }

private:
    std::wstring ini_;
};

bool SamePath(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

// Only the folder the library made for this update: "vinet" and digits,
// and named as the update's folder in the ini beside this program.
bool IsUpdateTempFolder(const std::wstring& folder, const std::wstring& ini) {
    if (folder.size() < 2 || !SamePath(ReadIniString(ini, L"update", L"updateTempDir"), folder)) return false;
    const std::wstring withoutSlash = folder.substr(0, folder.size() - 1);
    const std::wstring name = withoutSlash.substr(withoutSlash.find_last_of(L"\\/") + 1);
    const size_t prefix = std::char_traits<wchar_t>::length(kTempFolderPrefix);
    if (name.size() <= prefix || name.compare(0, prefix, kTempFolderPrefix) != 0) return false;
    for (size_t i = prefix; i < name.size(); ++i)
        if (!std::iswdigit(name[i])) return false;
    return true;
}

bool Rename(HANDLE file, const std::wstring& name) {
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + (name.size() + 1) * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->FileNameLength = DWORD(name.size() * sizeof(wchar_t));
    memcpy(rename->FileName, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    return SetFileInformationByHandle(file, FileRenameInfo, rename, DWORD(buffer.size())) != 0;
}

// Deletes this program's own file while it runs, where the system allows
// it: directly, or, on a volume with named streams, by moving its data into
// a named stream first (a running program's file cannot be deleted, but its
// default stream can be renamed away). Where neither works the file stays.
bool DeleteOwnProgram(const std::wstring& path) {
    if (DeleteFileW(path.c_str())) return true;
    {
        unique_hfile file(CreateFileW(path.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
        if (!file) return false;
        DWORD flags = 0;
        if (!GetVolumeInformationByHandleW(file.get(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) ||
            !(flags & FILE_NAMED_STREAMS))
            return false;
        if (!Rename(file.get(), L":vel_done")) return false;
        // A system that took the stream name for a new file name has moved
        // the program instead: put it back and leave it.
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
            Rename(file.get(), path);
            return false;
        }
    }
    unique_hfile file(CreateFileW(path.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    if (!file) return false;
    FILE_DISPOSITION_INFO disposition{TRUE};
    return SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

void RemoveUpdateFolder(const std::wstring& folder) {
    wchar_t self[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length > 0 && length < MAX_PATH) DeleteOwnProgram(self);
    DeleteFolderTree(folder);
}

int Run() {
    auto command = mediator::ParseMediatorCommandLine(GetCommandLineW());
    if (!command) return kOwnFailureExitCode;  // no window to report to
    HWND window = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(command->window));
    if (!IsWindow(window)) return kOwnFailureExitCode;
    const UINT message = command->message;
    const LPARAM token = static_cast<LPARAM>(command->token);

    const std::wstring folder = OwnFolder();
    const std::wstring ini = folder + kIniName;
    const std::wstring installer = folder + kInstallerName;
    const Record record(ini);
    auto refuse = [&](const std::wstring& reason, DWORD error) {
        record.Failed(reason, error);
        PostMessageW(window, message, 0, token);
        return kOwnFailureExitCode;
    };

    if (folder.empty()) return refuse(L"own folder unknown", GetLastError());
    if (ReadIniString(ini, L"update", L"updateTempDir").empty())
        return refuse(L"vel_update.ini missing or without updateTempDir", ERROR_FILE_NOT_FOUND);
    unique_hfile installerFile(CreateFileW(installer.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!installerFile) return refuse(L"vel_update.exe cannot be opened", GetLastError());

    DWORD appWaitSeconds = GetPrivateProfileIntW(kResultSection, L"appWaitSeconds",
                                                 kAppWaitDefaultSeconds, ini.c_str());
    if (appWaitSeconds > kAppWaitMaxSeconds) appWaitSeconds = kAppWaitMaxSeconds;

    // Taken before the application hears from us: once it has, it may close.
    DWORD appProcessId = 0;
    GetWindowThreadProcessId(window, &appProcessId);
    unique_handle appProcess;
    if (appProcessId != GetCurrentProcessId())
        appProcess.reset(OpenProcess(SYNCHRONIZE, FALSE, appProcessId));

    record.Status(L"running");
    if (!PostMessageW(window, message, 1, token)) {
        // The application cannot learn that we took over; it keeps waiting
        // or has gone. Installing behind its back would be worse.
        record.Failed(L"the application's window did not take the message", GetLastError());
        return kOwnFailureExitCode;
    }
    if (appProcess) WaitForSingleObject(appProcess.get(), appWaitSeconds * 1000);

    std::wstring commandLine = L"\"" + installer + L"\"";
    if (!command->installArgs.empty()) commandLine += L" " + command->installArgs;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(installer.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                        folder.c_str(), &startup, &started)) {
        record.Failed(L"vel_update.exe cannot be started", GetLastError());
        return kOwnFailureExitCode;
    }
    unique_handle installerProcess(started.hProcess);
    unique_handle installerThread(started.hThread);
    installerFile.reset();  // the process has its image now

    // An installer may ask the user questions for as long as it likes: this
    // wait has no limit of its own; the mediator has nothing else to do.
    DWORD exitCode = 0;
    if (WaitForSingleObject(installerProcess.get(), INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(installerProcess.get(), &exitCode)) {
        record.Failed(L"the installer's exit code cannot be read", GetLastError());
        return kOwnFailureExitCode;
    }
    record.ExitCode(exitCode);
    record.Status(L"installed");
    if (IsUpdateTempFolder(folder, ini)) RemoveUpdateFolder(folder);
    return static_cast<int>(exitCode);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return Run(); }
