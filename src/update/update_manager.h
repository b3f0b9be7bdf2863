// UpdateManager: the update checker behind the vinet_UpdateManager exports.
//
// The coordinator of an update: a modal check shows the wait dialog while a
// worker fetches the update-info document (the check), offers each update
// in the update-info dialog, shows the answer's news entries through a news
// checker, and, once an update is accepted, downloads its installer into a
// private temporary folder, locks it and checks its signature over the
// locked bytes (the download), and hands it over (the launch): started here
// and waited for, or through the mediator program while the application
// closes. Each stage reports a named result. Workers report to the hidden
// message window of the object, on the thread that created it, and read
// only what was copied for them when they started.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "checker_base/service_base.h"
#include "frame/win_handle.h"
#include "lang/pack_text.h"
#include "update/installer_download.h"
#include "update/update_info.h"

class CHTMLView;
class InfoCheck;

// Destroys the news checker the manager owns.
struct NewsCheckerRelease {
    void operator()(InfoCheck* checker) const;
};
using NewsCheckerPtr = std::unique_ptr<InfoCheck, NewsCheckerRelease>;

// What the check worker came to.
enum class CheckResult {
    kAnswer,     // a whole answer was received (or the saved one taken)
    kNoUpdate,   // the service answered 404
    kFailed,     // any other failure, an error status included
    kStopped,    // the stop event ended it
};

// What handing the checked installer over came to.
enum class LaunchResult {
    kStarted,             // the installer or the mediator runs
    kSettingsNotWritten,  // vel_update.ini could not be written (the user gave up)
    kMediatorNotCopied,   // no copy of the mediator could be made (the user gave up)
    kMediatorDiffers,     // the copy is not byte for byte its source
    kNotStarted,          // the process could not be created
};

// Option bits of a modal check.
enum : uint32_t {
    UPDCHK_INCLUDE_BLOCKED = 0x001,
    UPDCHK_BACKGROUND_AFTER_LIMIT = 0x002,
    UPDCHK_USE_SAVED_ANSWER = 0x004,
    UPDCHK_SHOW_RESULT_MESSAGES = 0x008,
    UPDCHK_CLOSEAPP_DEFAULT = 0x010,
    UPDCHK_AUTOINSTALL_DEFAULT = 0x020,
    UPDCHK_WAIT_FOR_INSTALLER = 0x040,
    UPDCHK_SHOW_SETTINGS_BUTTON = 0x080,
    UPDCHK_NO_REMIND_LATER = 0x100,
    UPDCHK_KEEP_DECLINED = 0x200,
    UPDCHK_SKIP_UPDATES = 0x400,
    UPDCHK_SKIP_SUCCESSORS = 0x800,
};
// What the automatic check adds: background after the limit, the saved
// answer, closing the application by default.
constexpr uint32_t kAutoCheckBits = 0x016;

// Results of a modal check.
enum : int {
    UPDRES_ERROR = -2,
    UPDRES_NO_UPDATE = -1,
    UPDRES_NOTHING_INSTALLED = 0,
    UPDRES_INSTALLER_FINISHED = 1,
    UPDRES_MEDIATOR_STARTED = 2,
    UPDRES_CLOSE_APP = 3,
    UPDRES_IN_BACKGROUND = 4,
    UPDRES_NOT_DUE = 5,
};

class UpdateManager : public ServiceBase {
public:
    // Messages of the hidden message window.
    static constexpr UINT WM_UPD_CHECK_SLOW = WM_USER + 111;      // 1135
    static constexpr UINT WM_UPD_CHECK_DONE = WM_USER + 112;      // 1136, wParam: the check's serial
    static constexpr UINT WM_UPD_WRITE_ERROR = WM_USER + 113;     // 1137, sent; wParam: system error
    static constexpr UINT WM_UPD_DOWNLOAD_DONE = WM_USER + 114;   // 1138, wParam: the download's serial
    static constexpr UINT WM_UPD_MEDIATOR_DONE = WM_USER + 115;   // 1139, from the mediator
    static constexpr UINT_PTR kInstallerTimerId = 17;
    static constexpr UINT kInstallerPollMs = 100;
    // How long a mediator that gave up is given to end before its folder goes.
    static constexpr DWORD kMediatorExitWaitMs = 5000;

    // The installer is received a megabyte at a time (into each of the
    // file writer's buffers): every read costs a round trip through the
    // system's socket layer, and smaller reads made the download several
    // times slower than the network.
    static constexpr size_t kDownloadChunk = 1024 * 1024;
    static constexpr int kProgressRange = kDownloadProgressRange;

    UpdateManager();
    ~UpdateManager() override;

    // The modal check and its automatic form (run only when due).
    int DoModalCheck(HWND owner, uint32_t bits);
    int DoModalCheckAuto(HWND owner, uint32_t bits);
    // The menu text for starting a check; null without a language pack.
    const wchar_t* GetCheckForUpdateText(bool titleCase);
    // Takes ownership; a stored checker is replaced without being destroyed.
    void SetStartAfterwardsInfoChannelChecker(InfoCheck* checker) {
        (void)startAfterwards_.release();
        startAfterwards_.reset(checker);
    }
    InfoCheck* startAfterwards() const { return startAfterwards_.get(); }
    int32_t GetUpdateInstallerExitCode() const { return installerExitCode_; }

    // The check (public for tests).
    void BuildUpdateCheckURL();
    const std::string& checkURL() const { return checkURL_; }
    bool IsCheckDue() const;
    void RecordCheckTime();
    std::wstring SavedAnswerPath() const;
    HWND messageWindow() const { return messageWindow_.get(); }
    HWND waitDialog() const { return waitDialog_; }

    // How the installer and the mediator are started (public for tests).
    // The mediator's done message counts only with `token` as its lParam.
    static std::wstring InstallerCommandLine(const std::wstring& installerPath, const std::wstring& installArgs);
    static std::wstring MediatorCommandLine(const std::wstring& mediatorPath, HWND messageWindow, uint32_t token,
                                            const std::wstring& installArgs);
    const std::wstring& tempFolder() const { return tempFolder_; }

private:
    // Options of the current check, from the bits.
    struct Options {
        UpdateInfoOptions info;
        bool backgroundAfterLimit = false;
        bool useSavedAnswer = false;
        bool showResultMessages = false;
        bool showSettingsButton = false;
        bool noRemindLater = false;
        bool keepDeclined = false;
    };

    static LRESULT CALLBACK UpdateMessageWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void StopWorker();
    bool StartWorker(LPTHREAD_START_ROUTINE body);
    static bool NewRandomWord(uint32_t& value);
    bool StopRequested() const;

    // The check.
    struct CheckJob {
        std::string url;
        ProxySettings proxy;
        bool backgroundAfterLimit = false;
        uint32_t slowLimitMs = 0;
    };
    bool StartCheck();
    static DWORD WINAPI CheckThreadMain(void* self);
    void RunCheck();
    bool SaveAnswer();
    bool LoadSavedAnswer();

    // Dialogs.
    bool LoadTexts();
    std::wstring Text(const TextKey& key) const;
    static INT_PTR CALLBACK WaitDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK UpdateInfoDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void OnWaitDialogInit(HWND window);
    void OnUpdateInfoDialogInit(HWND window);
    void ProcessCheckResult();
    bool WalkEntries();
    int ShowUpdateInfoDialog();
    void ShowInfoEntry(const CInfoEntry& entry);
    void EndWaitDialog(int result);
    void ShowError(const TextKey& title, const TextKey& text, UINT icon);

    // Download and installation.
    // Where an installation stands; decides who removes the folder.
    enum class InstallStage {
        kNone,                 // no folder of ours
        kDownloading,          // the worker owns the folder; Cancel removes it
        kWaitingForInstaller,  // removed when the installer has ended
        kWaitingForMediator,   // the mediator's once it has taken over
    };
    bool StartDownload();
    static DWORD WINAPI DownloadThreadMain(void* self);
    void RunDownload();
    void FinishDownload();
    bool WriteMediatorIni();
    LaunchResult StartInstallerAndWait();
    LaunchResult StartMediator();
    LaunchResult CopyMediator(const std::wstring& target, unique_hfile& copyLock);
    LaunchResult StartHeldProgram(const std::wstring& program, const std::wstring& line, unique_handle& process);
    void OnInstallerTimer();
    void OnMediatorDone(WPARAM w, LPARAM token);
    bool ShowSystemError(DWORD code);
    void FailInstallation();
    void RemoveTempFolder();

    Options options_;
    std::string componentName_;      // the interface sets none: both stay empty
    std::string componentVersion_;
    std::wstring componentDisplayName_;
    std::string checkURL_;
    uint32_t slowLimitMs_ = 10000;
    uint32_t checkIntervalSeconds_;

    // Copied for a worker before it starts; it reads nothing else of the
    // object's settings.
    CheckJob checkJob_;
    InstallerDownloadRequest downloadJob_;

    // Written by the worker, read on the application's thread after the
    // worker has been joined.
    std::optional<std::string> receivedText_;
    CheckResult checkResult_ = CheckResult::kFailed;
    int32_t checkStatus_ = 0;  // the error status with kFailed, for the log
    std::string checkRetryAfter_;  // Retry-After of a 429 or 503 answer
    InstallerDownload download_;
    std::string tempFolderFailure_;

    UpdateInfo answer_;
    CUpdateEntry selectedUpdate_;

    unique_event cancelEvent_;
    unique_handle worker_;
    // Each worker gets a serial, counted on from a random start; a
    // completion that carries another serial belongs to a worker that was
    // stopped, or to nobody, and is ignored.
    WPARAM workerSerial_;
    unique_hwnd messageWindow_;

    // Download and installation.
    std::vector<std::string> publicKeys_;  // trusted installer keys
    std::wstring tempFolder_;
    std::wstring installerPath_;
    InstallStage stage_ = InstallStage::kNone;
    // The installer, held open for reading with read sharing only from the
    // signature check until its process has started, or in mediator mode
    // until the mediator has said that it holds the installer itself; the
    // mediator's copy the same way.
    unique_hfile installerLock_;
    unique_hfile mediatorLock_;
    unique_handle mediatorProcess_;
    // The per-run secret the mediator must give back with its done message.
    uint32_t mediatorToken_ = 0;
    bool waitingForInstaller_ = false;
    unique_handle installerProcess_;
    int32_t installerExitCode_ = 0;

    // Dialogs.
    HWND waitDialog_ = nullptr;
    HWND progressBar_ = nullptr;
    std::unique_ptr<CHTMLView> htmlView_;
    bool backgroundMode_ = false;
    std::wstring checkForUpdateTitleText_;
    std::wstring checkForUpdateText_;
    NewsCheckerPtr startAfterwards_;
};
