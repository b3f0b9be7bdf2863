// Download and installation of a chosen update: a fresh private temporary
// folder, the installer written there and checked by its signature over the
// locked file, the settings file for the mediator, and the hand-over to the
// installer (started here and waited for) or to the mediator. Whatever
// fails or is cancelled, the folder goes again; after the installer has
// ended here too, and the mediator removes it after its own installer.
#include "update/update_manager.h"

#include <commctrl.h>

#include <cstring>
#include <exception>
#include <algorithm>
#include <vector>

#include "frame/diagnostic_log.h"
#include "frame/library.h"
#include "frame/paths.h"
#include "frame/text_convert.h"
#include "frame/utf8.h"
#include "frame/win_ui.h"
#include "lang/text_defaults.h"
#include "update/installer_download.h"
#include "update/product_update_state.h"
#include "update/temp_folder.h"
#include "update/update_resource_ids.h"

namespace {
constexpr wchar_t kInstallerName[] = L"vel_update.exe";
constexpr wchar_t kMediatorName[] = L"vel_updateMediator.exe";
constexpr wchar_t kIniName[] = L"vel_update.ini";
}  // namespace

// --- the download worker ---------------------------------------------------

bool UpdateManager::StartDownload() {
    // Nothing of an earlier download counts for this one.
    download_ = InstallerDownload();
    installerLock_.reset();
    tempFolder_.clear();
    installerPath_.clear();
    tempFolderFailure_.clear();
    const HWND window = messageWindow_.get();
    const HWND progressBar = progressBar_;
    InstallerDownloadRequest& job = downloadJob_;
    job = InstallerDownloadRequest();
    job.url = selectedUpdate_.url;
    job.proxy = Snapshot().proxy;
    job.publicKeys = publicKeys_;
    job.signatures = {selectedUpdate_.signature, selectedUpdate_.hasSignatureSha256, selectedUpdate_.signatureSha256,
                      selectedUpdate_.sha256Hex};
    job.sizeLimit = kMaxInstallerBytes;
    if (selectedUpdate_.hasSize) {
        // A signed answer named the size: nothing past it is received, and
        // anything else is invalid.
        job.hasExpectedSize = true;
        job.expectedSize = selectedUpdate_.size;
        job.sizeLimit = std::min<uint64_t>(job.sizeLimit, selectedUpdate_.size);
    }
    job.stopEvent = cancelEvent_.get();
    job.chunk = kDownloadChunk;
    job.onProgress = [progressBar](int position) { ::PostMessageA(progressBar, PBM_SETPOS, position, 0); };
    // A write that fails asks the user, on the window's thread, whether to
    // try again (a full disk can be cleared meanwhile).
    job.onWriteError = [this, window](DWORD error) {
        return !StopRequested() && ::SendMessageA(window, WM_UPD_WRITE_ERROR, error, 0) != 0;
    };
    stage_ = InstallStage::kDownloading;
    return StartWorker(DownloadThreadMain);
}

DWORD WINAPI UpdateManager::DownloadThreadMain(void* self) {
    static_cast<UpdateManager*>(self)->RunDownload();
    return 0;
}

void UpdateManager::RunDownload() {
    const WPARAM serial = workerSerial_;
    const HWND window = messageWindow_.get();
    tempFolder_ = CreateUpdateTempFolder(cancelEvent_.get(), tempFolderFailure_);
    if (tempFolder_.empty()) {
        LogLine("ERROR: No temporary folder for the update: " + tempFolderFailure_ + ".");
        download_.result = StopRequested() ? DownloadResult::kStopped : DownloadResult::kNoFile;
    } else {
        installerPath_ = tempFolder_ + kInstallerName;
        downloadJob_.path = installerPath_;
        download_ = DownloadInstaller(downloadJob_);
    }
    ::PostMessageA(window, WM_UPD_DOWNLOAD_DONE, serial, 0);
}

// --- after the download ----------------------------------------------------

void UpdateManager::RemoveTempFolder() {
    installerLock_.reset();
    mediatorLock_.reset();
    if (!tempFolder_.empty() && !DeleteFolderTree(tempFolder_))
        LogLine("ERROR: The update's temporary folder cannot be removed completely.");
    tempFolder_.clear();
    installerPath_.clear();
    stage_ = InstallStage::kNone;
}

void UpdateManager::FailInstallation() {
    RemoveTempFolder();
    EndWaitDialog(UPDRES_ERROR);
}

void UpdateManager::FinishDownload() {
    const DownloadResult result = download_.result;
    if (result != DownloadResult::kVerified) {
        LogLine(std::string("ERROR: The update download failed: ") + DescribeDownloadResult(result) +
                (result == DownloadResult::kHttpError ? " " + std::to_string(download_.httpStatus) : std::string()) +
                ".");
        // Bytes that are not what was signed are an invalid download; a
        // failure on the way is a download error.
        const bool invalid = result == DownloadResult::kNotRequested || result == DownloadResult::kTooLarge ||
                             result == DownloadResult::kSignatureInvalid;
        if (invalid)
            ShowError(texts::kUpdateCheckDownloadCorruptedTitle, texts::kUpdateCheckDownloadCorruptedText, MB_ICONERROR);
        else
            ShowError(texts::kUpdateCheckDownloadErrorTitle,
                      result == DownloadResult::kHttpError ? texts::kUpdateCheckDownloadErrorText
                                                           : texts::kUpdateCheckInternalDownloadErrorText,
                      MB_ICONERROR);
        FailInstallation();
        return;
    }
    installerLock_ = std::move(download_.lock);
    if (!WriteMediatorIni()) {
        FailInstallation();
        return;
    }
    if (selectedUpdate_.waitForInstaller) {
        if (StartInstallerAndWait() != LaunchResult::kStarted) {
            FailInstallation();
            return;
        }
        stage_ = InstallStage::kWaitingForInstaller;
        waitingForInstaller_ = true;
        ::SetTimer(messageWindow_.get(), kInstallerTimerId, kInstallerPollMs, nullptr);
        return;
    }
    const LaunchResult launched = StartMediator();
    if (launched != LaunchResult::kStarted) {
        if (launched == LaunchResult::kMediatorDiffers)
            ShowError(texts::kUpdateCheckErrorTitle, texts::kUpdateCheckInternalErrorText, MB_ICONERROR);
        FailInstallation();
        return;
    }
    stage_ = InstallStage::kWaitingForMediator;
    ::EnableWindow(waitDialog_, FALSE);
}

bool UpdateManager::WriteMediatorIni() {
    const std::wstring ini = tempFolder_ + kIniName;
    const std::pair<const wchar_t*, std::wstring> values[] = {
        {L"updateTempDir", tempFolder_},
        {L"appDir", context_.baseFolder()},
    };
    for (const auto& value : values) {
        while (!::WritePrivateProfileStringW(L"update", value.first, value.second.c_str(), ini.c_str())) {
            if (!ShowSystemError(::GetLastError())) return false;
        }
    }
    return true;
}

std::wstring UpdateManager::InstallerCommandLine(const std::wstring& installerPath, const std::wstring& installArgs) {
    // Quoted: a blank in the folder (a user name with a blank) must not cut
    // the path into the installer's first argument.
    std::wstring line = L"\"" + installerPath + L"\"";
    if (!installArgs.empty()) line += L" " + installArgs;
    return line;
}

std::wstring UpdateManager::MediatorCommandLine(const std::wstring& mediatorPath, HWND messageWindow, uint32_t token,
                                                const std::wstring& installArgs) {
    wchar_t numbers[64];
    swprintf(numbers, 64, L"%lX %X %X", static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(messageWindow)),
             WM_UPD_MEDIATOR_DONE, token);
    std::wstring line = L"\"" + mediatorPath + L"\" " + numbers;
    if (!installArgs.empty()) line += L" " + installArgs;
    return line;
}

namespace {
// Starts `program` with `commandLine` in `folder`. The program's full path
// is also given as the application name, so that blanks in the folder can
// never make the system run another program; the command line stays as the
// program expects it.
bool StartProgram(const std::wstring& program, const std::wstring& commandLine, const std::wstring& folder,
                  unique_handle& process) {
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                          &startup, &info))
        return false;
    unique_handle thread(info.hThread);
    process.reset(info.hProcess);
    return true;
}
}  // namespace

LaunchResult UpdateManager::StartInstallerAndWait() {
    SetWindowTextString(::GetDlgItem(waitDialog_, IDC_UPDATE_WAIT_TEXT), Text(texts::kUpdateCheckWaitWhileInstall));
    ::PostMessageA(progressBar_, PBM_SETPOS, 0, 0);
    const std::wstring line = InstallerCommandLine(installerPath_, selectedUpdate_.installArgs);
    const LaunchResult started = StartHeldProgram(installerPath_, line, installerProcess_);
    // The process has its image now: the lock has done its work.
    installerLock_.reset();
    return started;
}

// Copies the mediator next to the installer, locks the copy against
// writers and compares it with the file it came from.
LaunchResult UpdateManager::CopyMediator(const std::wstring& target, unique_hfile& copyLock) {
    const std::wstring sources[] = {JoinPath(context_.baseFolder(), kMediatorName),
                                    JoinPath(context_.moduleFolder(), kMediatorName)};
    for (;;) {
        DWORD error = ERROR_FILE_NOT_FOUND;
        for (const std::wstring& source : sources) {
            // What an earlier attempt left goes first (a link itself, never
            // what it points to); the copy is then made as a new file.
            ::DeleteFileW(target.c_str());
            if (!::CopyFileW(source.c_str(), target.c_str(), TRUE)) {
                error = ::GetLastError();
                continue;
            }
            copyLock = LockFileForReading(target);
            unique_hfile original(::CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                FILE_ATTRIBUTE_NORMAL, nullptr));
            if (copyLock && original && SameFileBytes(copyLock.get(), original.get())) return LaunchResult::kStarted;
            LogLine("ERROR: The mediator's copy differs from " + ToNarrow(source) + ".");
            copyLock.reset();
            return LaunchResult::kMediatorDiffers;
        }
        if (!ShowSystemError(error)) return LaunchResult::kMediatorNotCopied;
    }
}

LaunchResult UpdateManager::StartMediator() {
    const std::wstring target = tempFolder_ + kMediatorName;
    unique_hfile copyLock;
    const LaunchResult copied = CopyMediator(target, copyLock);
    if (copied != LaunchResult::kStarted) return copied;
    // The secret the mediator gives back with its done message: nobody else
    // on the desktop can end the wait.
    mediatorToken_ = 0;
    for (int attempt = 0; attempt < 4 && mediatorToken_ == 0; ++attempt) {
        if (!NewRandomWord(mediatorToken_)) mediatorToken_ = 0;
    }
    if (mediatorToken_ == 0) {
        LogLine("ERROR: No random token for the mediator.");
        ShowError(texts::kUpdateCheckErrorTitle, texts::kUpdateCheckInternalErrorText, MB_ICONERROR);
        return LaunchResult::kNotStarted;
    }
    const std::wstring line = MediatorCommandLine(target, messageWindow_.get(), mediatorToken_, selectedUpdate_.installArgs);
    const LaunchResult started = StartHeldProgram(target, line, mediatorProcess_);
    // Both locks stay until the mediator has said that it holds the
    // installer itself (its done message).
    if (started == LaunchResult::kStarted) mediatorLock_ = std::move(copyLock);
    return started;
}

// Starts a program from the temporary folder; a failure is shown to the user.
LaunchResult UpdateManager::StartHeldProgram(const std::wstring& program, const std::wstring& line,
                                             unique_handle& process) {
    if (StartProgram(program, line, tempFolder_, process)) return LaunchResult::kStarted;
    ShowSystemError(::GetLastError());
    return LaunchResult::kNotStarted;
}

void UpdateManager::OnInstallerTimer() {
    DWORD code = 0;
    if (!installerProcess_ || !::GetExitCodeProcess(installerProcess_.get(), &code) || code == STILL_ACTIVE)
        return;
    ::KillTimer(messageWindow_.get(), kInstallerTimerId);
    waitingForInstaller_ = false;
    installerProcess_.reset();
    installerExitCode_ = static_cast<int32_t>(code);
    RemoveTempFolder();
    EndWaitDialog(UPDRES_INSTALLER_FINISHED);
}

void UpdateManager::OnMediatorDone(WPARAM w, LPARAM token) {
    // Only the mediator of the running installation, which alone knows the
    // token, is listened to.
    if (stage_ != InstallStage::kWaitingForMediator || !waitDialog_) return;
    if (mediatorToken_ == 0 || token != static_cast<LPARAM>(mediatorToken_)) {
        LogLine("Ignoring a mediator message without this installation's token.");
        return;
    }
    mediatorToken_ = 0;
    installerLock_.reset();
    mediatorLock_.reset();
    if (w == 0) {
        ShowError(texts::kUpdateCheckErrorTitle, texts::kUpdateCheckInternalErrorText, MB_ICONERROR);
        // The mediator gives up and ends; once it has, its folder can go.
        if (mediatorProcess_) ::WaitForSingleObject(mediatorProcess_.get(), kMediatorExitWaitMs);
        mediatorProcess_.reset();
        FailInstallation();
        return;
    }
    // The folder is the mediator's now: it removes it once its installer
    // has ended.
    mediatorProcess_.reset();
    tempFolder_.clear();
    installerPath_.clear();
    stage_ = InstallStage::kNone;
    if (selectedUpdate_.type == "successor") {
        ProductUpdateState(context_, componentName_).BlockUpdate(selectedUpdate_.id);
        std::wstring text = Text(texts::kUpdateCheckSuccessorInstallText);
        // Shown up to a NUL; bytes that are not UTF-8 are left out.
        const char* utf8Name = selectedUpdate_.name.c_str();
        const std::wstring name = Utf8ToUtf16(utf8Name, std::strlen(utf8Name), Utf8Invalid::kDrop);
        for (size_t at = text.find(L"%NAME%"); at != std::wstring::npos; at = text.find(L"%NAME%", at + name.size()))
            text.replace(at, 6, name);
        ShowMessageBox(waitDialog_, text, Text(texts::kUpdateCheckSuccessorInstallTitle), MB_OK | MB_ICONINFORMATION);
    }
    EndWaitDialog(selectedUpdate_.closeApp ? UPDRES_CLOSE_APP : UPDRES_MEDIATOR_STARTED);
}

bool UpdateManager::ShowSystemError(DWORD code) {
    std::wstring text;
    wchar_t* message = nullptr;
    if (::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0,
                         reinterpret_cast<wchar_t*>(&message), 0, nullptr) &&
        message) {
        text = message;
    }
    if (message) ::LocalFree(message);
    return ShowMessageBox(waitDialog_, text, Text(texts::kUpdateCheckErrorTitle), MB_RETRYCANCEL | MB_ICONERROR) ==
           IDRETRY;
}
