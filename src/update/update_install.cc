// Download and installation of a chosen update: a fresh temporary folder,
// the installer hashed as it arrives and written beside the settings file
// for the mediator, the signature check, and the hand-over to the installer
// (started here and waited for) or to the mediator.
#include "update/update_manager.h"

#include <commctrl.h>

#include <exception>
#include <vector>

#include "frame/diagnostic_log.h"
#include "frame/library.h"
#include "frame/paths.h"
#include "frame/text_convert.h"
#include "frame/win_ui.h"
#include "lang/text_defaults.h"
#include "net/http_error.h"
#include "net/http_stream.h"
#include "update/hashing_writer.h"
#include "update/product_update_state.h"
#include "update/signature_verifier.h"
#include "update/signing_key.h"
#include "update/update_resource_ids.h"
#include "update/utf8_to_wide.h"

namespace {
constexpr wchar_t kInstallerName[] = L"vel_update.exe";
constexpr wchar_t kMediatorName[] = L"vel_updateMediator.exe";
constexpr wchar_t kIniName[] = L"vel_update.ini";
}  // namespace

// --- folders ---------------------------------------------------------------

std::wstring UpdateManager::CreateTempFolder() {
    std::vector<wchar_t> buffer(200);
    for (;;) {
        const DWORD length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length + 1 < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    std::wstring base(buffer.begin(), buffer.end());
    if (!base.empty() && !IsPathSeparator(base.back())) base += L'\\';
    for (unsigned n = 0;; ++n) {
        const std::wstring candidate = base + L"vinet" + std::to_wstring(n);
        if (::CreateDirectoryW(candidate.c_str(), nullptr)) return candidate + L"\\";
        // Only a taken name moves on to the next number; any other refusal
        // would repeat for every number.
        const DWORD error = ::GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED) return std::wstring();
    }
}

bool UpdateManager::DeleteFolderTree(const std::wstring& path) {
    if (path.empty()) return false;
    WIN32_FIND_DATAW found{};
    {
        unique_find search(::FindFirstFileW((path + L"*.*").c_str(), &found));
        if (search) {
            do {
                const std::wstring name = found.cFileName;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    if (name == L"." || name == L"..") continue;
                    DeleteFolderTree(path + name + L"\\");
                } else {
                    ::DeleteFileW((path + name).c_str());
                }
            } while (::FindNextFileW(search.get(), &found));
        }
    }
    return ::RemoveDirectoryW(path.c_str()) != 0;
}

// --- the download worker ---------------------------------------------------

bool UpdateManager::StartDownload() { return StartWorker(DownloadThreadMain); }

DWORD WINAPI UpdateManager::DownloadThreadMain(void* self) {
    static_cast<UpdateManager*>(self)->RunDownload();
    return 0;
}

void UpdateManager::RunDownload() {
    const WPARAM serial = workerSerial_;
    const HWND window = messageWindow_.get();
    downloadResult_ = 0;
    signatureValid_ = false;
    installerLock_.reset();
    tempFolder_ = CreateTempFolder();
    installerPath_ = tempFolder_ + kInstallerName;
    // Others may read the file while it arrives, but nobody may write it.
    unique_hfile file(tempFolder_.empty()
                          ? INVALID_HANDLE_VALUE
                          : ::CreateFileW(installerPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        downloadResult_ = -2;
        ::PostMessageA(window, WM_UPD_DOWNLOAD_DONE, serial, 0);
        return;
    }
    InstallerSignatures signatures{selectedUpdate_.signature, selectedUpdate_.hasSignatureSha256,
                                   selectedUpdate_.signatureSha256};
    const bool wantSha256 = signatures.hasSha256 || kRequireSha256Signature;
    SignatureVerifierPtr verifier(CreateSignatureVerifier(
        publicKey_.c_str(), wantSha256 ? SignatureDigests::kSha1AndSha256 : SignatureDigests::kSha1));
    // A write that fails asks the user, on the window's thread, whether to
    // try again (a full disk can be cleared meanwhile).
    HashingWriter writer(verifier.get(), file.get(), kDownloadChunk, [this, window](DWORD error) {
        return !StopRequested() && ::SendMessageA(window, WM_UPD_WRITE_ERROR, error, 0) != 0;
    });
    int lastPosition = 0;
    bool complete = false;
    try {
        CHTTPStream stream;
        stream.SetStopEvent(cancelEvent_.get());
        if (stream.Open(selectedUpdate_.url, proxySettings_)) {
            while (!StopRequested()) {
                uint8_t* buffer = writer.Acquire();
                if (buffer == nullptr) break;  // a write was given up
                size_t n = 0;
                try {
                    n = stream.ReadSome(buffer, kDownloadChunk);
                } catch (...) {
                    writer.Submit(buffer, 0);
                    throw;
                }
                writer.Submit(buffer, n);
                const int64_t total = stream.GetContentLength();
                if (n > 0 && total > 0) {
                    const int position = static_cast<int>(static_cast<double>(stream.GetBytesReceived()) /
                                                          static_cast<double>(total) * kProgressRange);
                    if (position != lastPosition) {
                        ::PostMessageA(progressBar_, PBM_SETPOS, position, 0);
                        lastPosition = position;
                    }
                }
                if (stream.IsComplete()) {
                    complete = true;
                    break;
                }
                // A short read means the socket was drained for now; only an
                // empty one waits, so a steady stream never pays for a wake-up.
                if (n == 0) stream.WaitForActivity(kReadPauseMs);
            }
        }
        stream.Close();
    } catch (const CHTTPError& error) {
        downloadResult_ = error.code();
    } catch (const std::exception& error) {
        LogLine(std::string("ERROR: ") + error.what());
        downloadResult_ = -1;
    }
    if (!writer.Finish() && downloadResult_ == 0) downloadResult_ = -2;
    file.reset();
    if (downloadResult_ == 0 && complete && verifier) {
        // From here until the process has started, the file stays open for
        // reading with read sharing only: nothing can rewrite it between the
        // check and the start.
        installerLock_.reset(::CreateFileW(installerPath_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (installerLock_)
            signatureValid_ = FinishSignatureVerifier(verifier.release(), signatures, kRequireSha256Signature);
    }
    ::PostMessageA(window, WM_UPD_DOWNLOAD_DONE, serial, 0);
}

// --- after the download ----------------------------------------------------

void UpdateManager::FailInstallation() {
    installerLock_.reset();
    DeleteFolderTree(tempFolder_);
    EndWaitDialog(UPDRES_ERROR);
}

void UpdateManager::FinishDownload() {
    if (downloadResult_ != 0) {
        LogLine("ERROR: The update download failed (" + std::to_string(downloadResult_) + ").");
        ShowError(texts::kUpdateCheckDownloadErrorTitle,
                  downloadResult_ > 0 ? texts::kUpdateCheckDownloadErrorText
                                      : texts::kUpdateCheckInternalDownloadErrorText,
                  MB_ICONERROR);
        FailInstallation();
        return;
    }
    if (!signatureValid_) {
        LogLine("ERROR: The update installer's signature is invalid.");
        ShowError(texts::kUpdateCheckDownloadCorruptedTitle, texts::kUpdateCheckDownloadCorruptedText,
                  MB_ICONERROR);
        FailInstallation();
        return;
    }
    if (!WriteMediatorIni()) {
        FailInstallation();
        return;
    }
    if (selectedUpdate_.waitForInstaller) {
        if (!StartInstallerAndWait()) {
            FailInstallation();
            return;
        }
        waitingForInstaller_ = true;
        ::SetTimer(messageWindow_.get(), kInstallerTimerId, kInstallerPollMs, nullptr);
        return;
    }
    if (!StartMediator()) {
        FailInstallation();
        return;
    }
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
    std::wstring line = installerPath;
    if (!installArgs.empty()) line += L" " + installArgs;
    return line;
}

std::wstring UpdateManager::MediatorCommandLine(const std::wstring& mediatorPath, HWND messageWindow,
                                                const std::wstring& installArgs) {
    wchar_t numbers[64];
    swprintf(numbers, 64, L"%lX %X", static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(messageWindow)),
             WM_UPD_MEDIATOR_DONE);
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

bool UpdateManager::StartInstallerAndWait() {
    SetWindowTextString(::GetDlgItem(waitDialog_, IDC_UPDATE_WAIT_TEXT), Text(texts::kUpdateCheckWaitWhileInstall));
    ::PostMessageA(progressBar_, PBM_SETPOS, 0, 0);
    const std::wstring line = InstallerCommandLine(installerPath_, selectedUpdate_.installArgs);
    return StartHeldProgram(installerPath_, line, installerProcess_);
}

bool UpdateManager::StartMediator() {
    const std::wstring target = tempFolder_ + kMediatorName;
    const std::wstring sources[] = {JoinPath(context_.baseFolder(), kMediatorName),
                                    JoinPath(context_.moduleFolder(), kMediatorName)};
    for (;;) {
        if (::CopyFileW(sources[0].c_str(), target.c_str(), FALSE)) break;
        if (::CopyFileW(sources[1].c_str(), target.c_str(), FALSE)) break;
        if (!ShowSystemError(::GetLastError())) return false;
    }
    const std::wstring line = MediatorCommandLine(target, messageWindow_.get(), selectedUpdate_.installArgs);
    unique_handle process;
    return StartHeldProgram(target, line, process);
}

// Starts a program from the temporary folder; the checked installer stays
// locked until the process exists, and a failure is shown to the user.
bool UpdateManager::StartHeldProgram(const std::wstring& program, const std::wstring& line, unique_handle& process) {
    const bool started = StartProgram(program, line, tempFolder_, process);
    const DWORD error = ::GetLastError();
    installerLock_.reset();
    if (!started) {
        ShowSystemError(error);
        return false;
    }
    return true;
}

void UpdateManager::OnInstallerTimer() {
    DWORD code = 0;
    if (!installerProcess_ || !::GetExitCodeProcess(installerProcess_.get(), &code) || code == STILL_ACTIVE)
        return;
    ::KillTimer(messageWindow_.get(), kInstallerTimerId);
    waitingForInstaller_ = false;
    installerProcess_.reset();
    installerExitCode_ = static_cast<int32_t>(code);
    EndWaitDialog(UPDRES_INSTALLER_FINISHED);
}

void UpdateManager::OnMediatorDone(WPARAM w) {
    if (!waitDialog_) return;  // only the mediator of a running installation is listened to
    if (w == 0) {
        ShowError(texts::kUpdateCheckErrorTitle, texts::kUpdateCheckInternalErrorText, MB_ICONERROR);
        EndWaitDialog(UPDRES_ERROR);
        return;
    }
    if (selectedUpdate_.type == "successor") {
        ProductUpdateState(context_, componentName_).BlockUpdate(selectedUpdate_.id);
        std::wstring text = Text(texts::kUpdateCheckSuccessorInstallText);
        const std::wstring name = Utf8ToWide(selectedUpdate_.name);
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
