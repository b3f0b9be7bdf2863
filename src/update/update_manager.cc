// The update manager's life, its message window and the update check: the
// request, the worker that fetches the answer, and the saved answer that a
// check moved to the background leaves for the next one.
#include "update/update_manager.h"

#include <bcrypt.h>

#include <algorithm>
#include <ctime>
#include <exception>

#include <tinyxml.h>

#include "frame/diagnostic_log.h"
#include "frame/link_target.h"
#include "frame/outside_xml.h"
#include "frame/paths.h"
#include "frame/text_convert.h"
#include "htmlview/html_view.h"
#include "net/body_reader.h"
#include "net/http_error.h"
#include "net/http_stream.h"
#include "net/retry_after.h"
#include "news/news_for_update.h"
#include "update/product_update_state.h"
#include "update/signing_key.h"
#include "update/update_check_rules.h"

namespace {
// Check workers run on their own thread and report back through a hidden message window that lives
// on the thread that built the object. StartCheck either posts a completion at once for a saved
// answer or starts RunCheck, which reads only checkJob_. RunCheck writes receivedText_,
// checkResult_ and the status, then posts WM_UPD_CHECK_DONE with its serial. OnMessage drops any
// completion whose serial is stale, joins the worker, and only then reads those fields. The saved
// answer is a file per product and component that is used at most once, and RecordCheckTime lets a
// busy service push back the next automatic check.
constexpr char kMessageWindowClass[] = "vinet.messageWindow";
}  // namespace

// NewsCheckerPtr's deleter hands the checker to DestroyNewsChecker instead of using delete.
void NewsCheckerRelease::operator()(InfoCheck* checker) const { DestroyNewsChecker(checker); }

// Returns false when the system RNG fails; callers then fall back (the constructor) or try again
// (StartMediator).
bool UpdateManager::NewRandomWord(uint32_t& value) {
    return BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&value), sizeof value,
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

UpdateManager::UpdateManager()
    : checkIntervalSeconds_(kDefaultCheckIntervalSeconds), publicKeys_(kTrustedInstallerKeys, kTrustedInstallerKeys + kTrustedInstallerKeyCount) {
    // Serials no other process can guess: a completion must come from the
    // live worker.
    uint32_t start = 0;
    // The fallback mixes the tick count with the thread id shifted 16 bits, so the serial still
    // has a start value.
    if (!NewRandomWord(start)) start = ::GetTickCount() ^ (::GetCurrentThreadId() << 16);
    workerSerial_ = start;
    // Manual reset, initially unset: once StopWorker sets it, every wait on it and each later
    // StopRequested sees it, not just the first.
    cancelEvent_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = UpdateMessageWindowProc;
    windowClass.hInstance = module_;
    windowClass.lpszClassName = kMessageWindowClass;
    ::RegisterClassA(&windowClass);  // fails harmlessly once the class exists
    // A zero-size popup that is never shown; it exists only to receive posted and sent messages on
    // this thread.
    messageWindow_.reset(::CreateWindowExA(0, kMessageWindowClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                           module_, nullptr));
    if (messageWindow_) {
        ::SetWindowLongPtrW(messageWindow_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    } else {
        // Without it no completion could reach the object: every check then
        // fails at once instead of waiting for ever (see StartCheck).
        LogLine("ERROR: The update message window cannot be created.");
    }
}

UpdateManager::~UpdateManager() {
    // The worker is joined first, so no thread writes into members that are being destroyed; only
    // a folder still in kDownloading is removed here.
    StopWorker();
    if (stage_ == InstallStage::kDownloading) RemoveTempFolder();
    if (messageWindow_) {
        ::KillTimer(messageWindow_.get(), kInstallerTimerId);
        ::SetWindowLongPtrW(messageWindow_.get(), GWLP_USERDATA, 0);
    }
    messageWindow_.reset();
    startAfterwards_.reset();
    while (!answer_.entries.empty()) answer_.entries.pop_back();
}

// --- workers ---------------------------------------------------------------

bool UpdateManager::StopRequested() const {
    // A zero timeout makes this a poll: true only while the event is set.
    return ::WaitForSingleObject(cancelEvent_.get(), 0) == WAIT_OBJECT_0;
}

void UpdateManager::StopWorker() {
    if (!worker_) return;
    ::SetEvent(cancelEvent_.get());
    // The download worker may be inside SendMessage (a write error) waiting
    // for this thread: keep answering sent messages while waiting, or both
    // would wait for each other.
    HANDLE thread = worker_.get();
    // WAIT_OBJECT_0 + 1 means a sent message is waiting; PeekMessageW with PM_QS_SENDMESSAGE
    // delivers it, and the loop ends once the thread handle is signalled or the wait fails.
    while (::MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
        MSG msg;
        ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    worker_.reset();
}

bool UpdateManager::StartWorker(LPTHREAD_START_ROUTINE body) {
    // Without the window no completion could arrive, so no worker is started.
    if (!messageWindow_) return false;
    // The serial is raised before the thread exists, so the new worker reads the new value and any
    // earlier worker's completion no longer matches: a post carrying 0x1234 is ignored once the
    // serial is 0x1235.
    ++workerSerial_;
    worker_.reset(::CreateThread(nullptr, 0, body, this, 0, nullptr));
    return static_cast<bool>(worker_);
}

LRESULT CALLBACK UpdateManager::UpdateMessageWindowProc(HWND window, UINT message, WPARAM wParam,
                                                        LPARAM lParam) {
    auto* self = reinterpret_cast<UpdateManager*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return ::DefWindowProcA(window, message, wParam, lParam);
    // WM_UPD_WRITE_ERROR is sent, and its return value is the worker's answer (1 retry, 0 give
    // up); other messages are handled and then still passed to DefWindowProcA.
    if (message == WM_UPD_WRITE_ERROR) return self->OnMessage(message, wParam, lParam);
    self->OnMessage(message, wParam, lParam);
    return ::DefWindowProcA(window, message, wParam, lParam);
}

LRESULT UpdateManager::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_UPD_CHECK_SLOW:
        // Only the running check's notice counts, only with the wait dialog open, and only once,
        // because the worker may post it on every progress call after the limit.
        if (wParam == workerSerial_ && waitDialog_ && !backgroundMode_) {
            backgroundMode_ = true;
            EndWaitDialog(UPDRES_IN_BACKGROUND);
        }
        break;
    case WM_UPD_CHECK_DONE:
    case WM_UPD_DOWNLOAD_DONE:
        // A completion of a worker that was stopped (its serial is gone, or
        // the stop event is still set) never acts on the current check.
        if (wParam != workerSerial_ || StopRequested()) break;
        if (worker_) {
            ::WaitForSingleObject(worker_.get(), INFINITE);  // it posted this as its last act
            worker_.reset();
        }
        if (message == WM_UPD_CHECK_DONE)
            ProcessCheckResult();
        else
            FinishDownload();
        break;
    case WM_UPD_WRITE_ERROR:
        // Only the download worker asks, and only while it runs.
        if (stage_ != InstallStage::kDownloading || !worker_ || StopRequested()) return 0;
        return ShowSystemError(static_cast<DWORD>(wParam)) ? 1 : 0;
    case WM_UPD_MEDIATOR_DONE:
        OnMediatorDone(wParam, lParam);
        break;
    case WM_TIMER:
        // The installer timer acts only while an installer is being waited for.
        if (wParam == kInstallerTimerId && waitingForInstaller_) OnInstallerTimer();
        break;
    }
    return 0;
}

// --- the check -------------------------------------------------------------

void UpdateManager::BuildUpdateCheckURL() {
    ProductUpdateState state(context_, componentName_);
    checkURL_ = BuildLinkTargetURL(context_, kUpdateCheckTarget,
                                   UpdateCheckQuery(componentName_, componentVersion_, state.InstallerParams()));
}

bool UpdateManager::StartCheck() {
    // All result state is reset, so nothing of an earlier check leaks into this one.
    answer_ = UpdateInfo();
    receivedText_.reset();
    checkResult_ = CheckResult::kFailed;
    checkStatus_ = 0;
    // LoadSavedAnswer deletes the file whether or not it is used; without useSavedAnswer its text
    // is thrown away and a fresh check runs.
    if (LoadSavedAnswer()) {
        if (options_.useSavedAnswer && messageWindow_) {
            LogLine("Using the saved update answer.");
            // No worker runs here, so OnMessage finds worker_ empty and goes on with the kAnswer
            // that LoadSavedAnswer set.
            ++workerSerial_;
            ::PostMessageA(messageWindow_.get(), WM_UPD_CHECK_DONE, workerSerial_, 0);
            return true;
        }
        receivedText_.reset();
    }
    // The worker is given copies, so it reads nothing else of the object's settings.
    checkJob_.url = checkURL_;
    checkJob_.proxy = Snapshot().proxy;
    checkJob_.backgroundAfterLimit = options_.backgroundAfterLimit;
    checkJob_.slowLimitMs = slowLimitMs_;
    return StartWorker(CheckThreadMain);
}

DWORD WINAPI UpdateManager::CheckThreadMain(void* self) {
    static_cast<UpdateManager*>(self)->RunCheck();
    return 0;
}

void UpdateManager::RunCheck() {
    // Read at the thread's start, after StartWorker raised the serial, so the completion carries
    // this worker's serial.
    const WPARAM serial = workerSerial_;
    const HWND window = messageWindow_.get();
    const CheckJob& job = checkJob_;
    // Unsigned subtraction of tick counts stays right even when the counter wraps.
    const DWORD start = ::GetTickCount();
    std::string text;
    CheckResult result = CheckResult::kFailed;
    int32_t status = 0;
    std::string retryAfter;
    try {
        CHTTPStream stream;
        stream.SetStopEvent(cancelEvent_.get());
        if (stream.Open(job.url, job.proxy)) {
            // Never more than the XML door takes: a larger answer is a failed
            // check, so a server that sends without end costs at most that
            // much memory.
            auto slowNotice = [&] {
                if (job.backgroundAfterLimit && ::GetTickCount() - start > job.slowLimitMs)
                    ::PostMessageA(window, WM_UPD_CHECK_SLOW, serial, 0);
            };
            WholeBody body = ReadWholeBody(stream, kMaxOutsideXmlBytes, cancelEvent_.get(), slowNotice);
            switch (body.result) {
            case BodyResult::kComplete:
                text = std::move(body.bytes);
                result = CheckResult::kAnswer;
                break;
            case BodyResult::kStopped: result = CheckResult::kStopped; break;
            case BodyResult::kTooLarge:
                LogLine("ERROR: Update answer is larger than " + std::to_string(kMaxOutsideXmlBytes) + " bytes.");
                break;
            case BodyResult::kFailed: break;
            }
        }
        stream.Close();
    } catch (const CHTTPError& error) {
        status = error.code();
        // 404 means there is no update; any other status is a failure and is kept for
        // RecordCheckTime.
        result = status == 404 ? CheckResult::kNoUpdate : CheckResult::kFailed;
        retryAfter = error.retryAfter();
    } catch (const std::exception&) {
        result = CheckResult::kFailed;
    }
    // A stopped check keeps no half answer.
    if (result == CheckResult::kAnswer) receivedText_ = std::move(text);
    // Written before the post, and read on the window's thread only after the worker has been
    // joined.
    checkResult_ = result;
    checkStatus_ = status;
    checkRetryAfter_ = retryAfter;
    ::PostMessageA(window, WM_UPD_CHECK_DONE, serial, 0);
}

std::wstring UpdateManager::SavedAnswerPath() const {
    // Each product, version, edition and component combination gets its own file in the base
    // folder.
    return JoinPath(context_.baseFolder(),
                    SavedAnswerFileName(ToWide(context_.productId()), ToWide(context_.productVersion()),
                                        ToWide(context_.productEdition()), ToWide(componentName_),
                                        ToWide(componentVersion_)));
}

bool UpdateManager::SaveAnswer() {
    const std::wstring path = SavedAnswerPath();
    bool written = false;
    {
        // CREATE_ALWAYS with no sharing truncates any older answer; with no text the empty file
        // stands for an answer with no text.
        unique_hfile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return false;
        written = true;
        if (receivedText_ && !receivedText_->empty()) {
            DWORD done = 0;
            const DWORD size = static_cast<DWORD>(receivedText_->size());
            written = ::WriteFile(file.get(), receivedText_->data(), size, &done, nullptr) && done == size;
        }
    }
    // The handle was closed when the block ended, so a failed write can be deleted here rather
    // than read back later as a shortened answer.
    if (!written) ::DeleteFileW(path.c_str());
    return written;
}

bool UpdateManager::LoadSavedAnswer() {
    const std::wstring path = SavedAnswerPath();
    bool loaded = false;
    {
        unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return false;
        LARGE_INTEGER size{};
        if (::GetFileSizeEx(file.get(), &size)) {
            // An empty file counts as a loaded answer that has no text.
            if (size.QuadPart == 0) {
                receivedText_.reset();
                loaded = true;
            } else if (static_cast<uint64_t>(size.QuadPart) <= kMaxOutsideXmlBytes) {
                // The file is outside input too: no larger than an answer
                // from the network may be.
                std::string text(static_cast<size_t>(size.QuadPart), '\0');
                // A short read leaves loaded false, so a truncated file is never taken as an
                // answer.
                DWORD done = 0;
                if (::ReadFile(file.get(), &text[0], static_cast<DWORD>(text.size()), &done, nullptr) &&
                    done == text.size()) {
                    receivedText_ = std::move(text);
                    loaded = true;
                }
            }
        }
    }
    // Only a loaded answer sets kAnswer; the file is deleted in every case, so a saved answer is
    // used at most once.
    if (loaded) checkResult_ = CheckResult::kAnswer;
    ::DeleteFileW(path.c_str());
    return loaded;
}

bool UpdateManager::IsCheckDue() const {
    return ProductUpdateState(context_, componentName_).IsCheckDue(checkIntervalSeconds_);
}

void UpdateManager::RecordCheckTime() {
    // A busy service (429, 503) may say when to come back.
    uint32_t backOff = ProductUpdateState::kNoBackOff;
    uint32_t delay = 0;
    // Only a failed check with status 429 or 503 and a Retry-After that parses sets a back-off;
    // the current time is passed so a date form can be turned into seconds from now.
    if (checkResult_ == CheckResult::kFailed && (checkStatus_ == 429 || checkStatus_ == 503) &&
        ParseRetryAfter(checkRetryAfter_, static_cast<int64_t>(std::time(nullptr)), delay)) {
        backOff = delay;
        LogLine("Update service busy: next automatic check in " + std::to_string(delay) + " seconds.");
    }
    // Without a valid Retry-After, kNoBackOff leaves the next check to the normal interval.
    ProductUpdateState(context_, componentName_).RecordCheckTime(checkIntervalSeconds_, backOff);
}
