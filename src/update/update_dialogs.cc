// The modal update check as the application sees it: the wait dialog, the
// update-info dialog for each offered update, the answer's news entries, and
// the result that tells the application what happened.
#include "update/update_manager.h"

#include <commctrl.h>

#include <tinyxml.h>

#include "frame/answer_trust.h"
#include "frame/diagnostic_log.h"
#include "frame/paths.h"
#include "frame/win_ui.h"
#include "htmlview/html_view.h"
#include "lang/text_defaults.h"
#include "news/news_for_update.h"
#include "update/product_update_state.h"
#include "update/update_resource_ids.h"

// --- texts -----------------------------------------------------------------

bool UpdateManager::LoadTexts() {
    // Each call loads the language pack again. When it fails, both cached texts are emptied so
    // that no text from an earlier load is handed out.
    const bool loaded = LoadLangPack(JoinPath(context_.baseFolder(), L"lang"), L"vel_rira-", true);
    if (loaded) {
        checkForUpdateTitleText_ = Text(texts::kUpdateCheckCheckForUpdateTitle);
        checkForUpdateText_ = Text(texts::kUpdateCheckCheckForUpdateNormal);
    } else {
        checkForUpdateTitleText_.clear();
        checkForUpdateText_.clear();
    }
    return loaded;
}

std::wstring UpdateManager::Text(const TextKey& key) const { return langResources_.GetText(key); }

// The pointer refers to a member string. It stays valid only until the next LoadTexts call
// reassigns that string. It is null when no language pack loads.
const wchar_t* UpdateManager::GetCheckForUpdateText(bool titleCase) {
    if (!LoadTexts()) return nullptr;
    return titleCase ? checkForUpdateTitleText_.c_str() : checkForUpdateText_.c_str();
}

void UpdateManager::ShowError(const TextKey& title, const TextKey& text, UINT icon) {
    ShowMessageBox(waitDialog_, Text(text), Text(title), MB_OK | icon);
}

void UpdateManager::EndWaitDialog(int result) {
    // This does nothing once DoModalCheck has cleared waitDialog_, so a late result cannot end a
    // dialog that is gone.
    if (waitDialog_) ::EndDialog(waitDialog_, result);
}

// --- the modal check -------------------------------------------------------

int UpdateManager::DoModalCheck(HWND owner, uint32_t bits) {
    LogLine("DoModalCheck Begin");
    // The previous worker is stopped before the cancel event is reset, so the new check starts
    // with the event clear.
    StopWorker();
    ::ResetEvent(cancelEvent_.get());

    // The options go back to their defaults on each call. Each bit then sets one option, so flags
    // from an earlier check never carry over.
    options_ = Options();
    options_.info.includeBlocked = bits & UPDCHK_INCLUDE_BLOCKED;
    options_.backgroundAfterLimit = bits & UPDCHK_BACKGROUND_AFTER_LIMIT;
    options_.useSavedAnswer = bits & UPDCHK_USE_SAVED_ANSWER;
    options_.showResultMessages = bits & UPDCHK_SHOW_RESULT_MESSAGES;
    options_.info.closeAppDefault = bits & UPDCHK_CLOSEAPP_DEFAULT;
    options_.info.autoInstallDefault = bits & UPDCHK_AUTOINSTALL_DEFAULT;
    options_.info.waitForInstaller = bits & UPDCHK_WAIT_FOR_INSTALLER;
    options_.showSettingsButton = bits & UPDCHK_SHOW_SETTINGS_BUTTON;
    options_.noRemindLater = bits & UPDCHK_NO_REMIND_LATER;
    options_.keepDeclined = bits & UPDCHK_KEEP_DECLINED;
    options_.info.skipUpdates = bits & UPDCHK_SKIP_UPDATES;
    options_.info.skipSuccessors = bits & UPDCHK_SKIP_SUCCESSORS;

    backgroundMode_ = false;
    waitingForInstaller_ = false;
    installerExitCode_ = 0;
    // Without a language pack no dialog is shown at all, and the caller gets UPDRES_ERROR.
    if (!LoadTexts()) {
        LogLine("No lang pack available. Aborting.");
        LogLine("DoModalCheck End");
        return UPDRES_ERROR;
    }
    // The address must exist before the dialog opens, because OnWaitDialogInit starts the check.
    BuildUpdateCheckURL();
    // This blocks until EndDialog runs. The result comes from the Cancel button, from
    // ProcessCheckResult through EndWaitDialog or WalkEntries, or from a failed StartCheck.
    const int result = static_cast<int>(::DialogBoxParamW(module_, MAKEINTRESOURCEW(IDD_UPDATE_WAIT), owner,
                                                          WaitDialogProc, reinterpret_cast<LPARAM>(this)));
    // The dialog window is destroyed by now. Clearing the handles turns later EndWaitDialog calls
    // into no-ops.
    waitDialog_ = nullptr;
    progressBar_ = nullptr;
    // A check that went on in the background returns here without stopping the worker.
    if (result == UPDRES_IN_BACKGROUND) {
        LogLine("DoModalCheck End");
        return result;
    }
    StopWorker();
    // A download that did not get as far as a start leaves nothing behind.
    if (stage_ == InstallStage::kDownloading) RemoveTempFolder();
    // Automatic mode continues after any result except one that asks the application to close.
    if (result != UPDRES_CLOSE_APP && startAfterwards_) ContinueAutomaticMode(*startAfterwards_);
    LogLine("DoModalCheck End");
    return result;
}

int UpdateManager::DoModalCheckAuto(HWND owner, uint32_t bits) {
    // When no check is due, nothing is shown and no check time is recorded.
    if (!IsCheckDue()) {
        if (startAfterwards_) ContinueAutomaticMode(*startAfterwards_);
        return UPDRES_NOT_DUE;
    }
    const int result = DoModalCheck(owner, bits | kAutoCheckBits);
    // The check time is recorded after every check that finished in the dialog, including errors
    // and cancels, but not after one that went on in the background.
    if (result == UPDRES_IN_BACKGROUND) return result;
    RecordCheckTime();
    return result;
}

// --- the wait dialog -------------------------------------------------------

INT_PTR CALLBACK UpdateManager::WaitDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // DialogBoxParamW passes `this` as lParam with WM_INITDIALOG. It is kept in the window's user
    // data so later messages can find the manager. Messages that arrive before WM_INITDIALOG find
    // null and return FALSE.
    if (message == WM_INITDIALOG) {
        ::SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
        reinterpret_cast<UpdateManager*>(lParam)->OnWaitDialogInit(window);
        return TRUE;
    }
    auto* self = reinterpret_cast<UpdateManager*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return FALSE;
    // Cancel stops the worker first, then removes the folder of an unfinished download, and ends
    // the dialog with UPDRES_NOTHING_INSTALLED.
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        self->StopWorker();
        if (self->stage_ == InstallStage::kDownloading) self->RemoveTempFolder();
        ::EndDialog(window, UPDRES_NOTHING_INSTALLED);
        return TRUE;
    }
    return FALSE;
}

void UpdateManager::OnWaitDialogInit(HWND window) {
    waitDialog_ = window;
    std::wstring text = Text(texts::kUpdateCheckWaitWhileCheck);
    const std::wstring component =
        componentDisplayName_.empty() ? Text(texts::kUpdateCheckComponentProgramUpdate) : componentDisplayName_;
    // Each search resumes after the inserted name, so a name that contains the placeholder is not
    // replaced again. The 11 is the length of "%COMPONENT%". For example, "Checking %COMPONENT%"
    // with "Editor" becomes "Checking Editor".
    for (size_t at = text.find(L"%COMPONENT%"); at != std::wstring::npos;
         at = text.find(L"%COMPONENT%", at + component.size()))
        text.replace(at, 11, component);
    SetWindowTextString(window, Text(texts::kUpdateCheckWaitDialogTitle));
    SetWindowTextString(::GetDlgItem(window, IDC_UPDATE_WAIT_TEXT), text);
    SetWindowTextString(::GetDlgItem(window, IDCANCEL), Text(texts::kGlobalCancelButton));
    progressBar_ = ::GetDlgItem(window, IDC_UPDATE_PROGRESS);
    ::SendMessageW(progressBar_, PBM_SETRANGE, 0, MAKELPARAM(0, kProgressRange));
    CenterWindow(window, true);
    SetDefaultGuiFont(window, true);
    // A check that cannot start closes the dialog at once with UPDRES_ERROR.
    if (!StartCheck()) ::EndDialog(window, UPDRES_ERROR);
}

// --- the answer ------------------------------------------------------------

void UpdateManager::ProcessCheckResult() {
    // A background answer is saved for a later check instead of being shown.
    if (backgroundMode_) {
        SaveAnswer();
        if (startAfterwards_) ContinueAutomaticMode(*startAfterwards_);
        return;
    }
    // No wait dialog means it has already closed, for example after a cancel, so the answer is
    // dropped.
    if (!waitDialog_) return;
    // Without received text, only kNoUpdate counts as a normal result. Every other case ends the
    // dialog with UPDRES_ERROR.
    if (!receivedText_) {
        if (options_.showResultMessages) {
            if (checkResult_ == CheckResult::kNoUpdate)
                ShowError(texts::kUpdateCheckNoUpdateAvailableTitle, texts::kUpdateCheckNoUpdateAvailableText,
                          MB_ICONINFORMATION);
            else
                ShowError(texts::kUpdateCheckErrorTitle, texts::kUpdateCheckDownloadInfoError, MB_ICONERROR);
        }
        EndWaitDialog(checkResult_ == CheckResult::kNoUpdate ? UPDRES_NO_UPDATE : UPDRES_ERROR);
        return;
    }
    // Where the build asks for signed answers, only the signed XML is read,
    // and only when a trusted key signed it and it is fresh; the saved
    // answer of a background check is held to the same rule.
    const AnswerTrust trust = CurrentAnswerTrust();
    std::size_t answerLength = receivedText_->size();
    AnswerVerdict verdict = AnswerVerdict::kValid;
    if (trust.required) verdict = VerifySignedAnswer(trust, receivedText_->data(), answerLength, answerLength);
    UpdateInfoOptions info = options_.info;
    info.signedAnswer = trust.required;
    info.now = AnswerClockNow();
    // ParseUpdateInfo compares the versions of a signed answer with this: the component's version,
    // or the product's version when the component has none.
    info.installedVersion = componentVersion_.empty() ? context_.productVersion() : componentVersion_;
    ProductUpdateState state(context_, componentName_);
    // When the signature check fails, the document is never parsed. The result counts as kNotXml,
    // so no newstate is stored and answer_ stays untouched.
    const UpdateInfoResult parsed = verdict != AnswerVerdict::kValid
                                        ? UpdateInfoResult::kNotXml
                                        : ParseUpdateInfo(receivedText_->data(), answerLength, info, state, answer_);
    if (verdict != AnswerVerdict::kValid)
        LogLine(std::string("ERROR: Update answer refused: ") + AnswerVerdictText(verdict) + ".");
    else if (parsed == UpdateInfoResult::kStale)
        LogLine("ERROR: Update answer refused: expired.");
    if (parsed != UpdateInfoResult::kParsed) {
        LogLine("ERROR: Invalid update answer (" + std::to_string(static_cast<int>(parsed)) + ").");
        if (options_.showResultMessages)
            ShowError(texts::kUpdateCheckErrorTitle, texts::kUpdateCheckInvalidServerResponse, MB_ICONERROR);
        EndWaitDialog(UPDRES_ERROR);
        return;
    }
    // WalkEntries ends the dialog itself when no update was chosen. Only a chosen update reaches
    // the download step.
    if (WalkEntries()) {
        // Install: the download needs only the chosen entry's texts.
        SetWindowTextString(::GetDlgItem(waitDialog_, IDC_UPDATE_WAIT_TEXT),
                            Text(selectedUpdate_.type == "successor" ? texts::kUpdateCheckWaitWhileDownloadUpgrade
                                                                      : texts::kUpdateCheckWaitWhileDownload));
        // The description points into answer_.document, which is released below, so it is cleared
        // first.
        selectedUpdate_.description = nullptr;
        if (!StartDownload()) EndWaitDialog(UPDRES_ERROR);
    }
    answer_.document.reset();
}

// Offers the entries in order; true when one was chosen for installation.
bool UpdateManager::WalkEntries() {
    ProductUpdateState state(context_, componentName_);
    for (const auto& entry : answer_.entries) {
        // Each entry's newstate is stored when the walk reaches it, before the entry is shown.
        // Entries after an early return never store theirs.
        if (entry->hasNewState) state.StoreNewState(entry->newState);
        if (entry->kind == kInfoEntryKind) {
            ShowInfoEntry(static_cast<const CInfoEntry&>(*entry));
            continue;
        }
        selectedUpdate_ = static_cast<const CUpdateEntry&>(*entry);
        // Automatically installed entries are chosen without the dialog.
        if (selectedUpdate_.autoInstall) return true;
        int choice = ShowUpdateInfoDialog();
        if (choice == 1) return true;
        // A result of 1 installs the entry. A result of 0 (remind later, or Cancel) ends the walk,
        // unless noRemindLater is set; then it falls through like -1 (do not update). Both of
        // these block the id unless keepDeclined is set, and then the walk moves on to the next
        // entry.
        if (choice == 0) {
            if (!options_.noRemindLater) {
                EndWaitDialog(UPDRES_NOTHING_INSTALLED);
                return false;
            }
            choice = -1;
        }
        if (!options_.keepDeclined) state.BlockUpdate(selectedUpdate_.id);
    }
    // Every entry was shown or declined, and none was chosen.
    EndWaitDialog(UPDRES_NOTHING_INSTALLED);
    return false;
}

void UpdateManager::ShowInfoEntry(const CInfoEntry& entry) {
    if (entry.element) ShowUpdateNewsModal(context_, proxySettings_, waitDialog_, *entry.element);
}

// --- the update-info dialog ------------------------------------------------

int UpdateManager::ShowUpdateInfoDialog() {
    // The result is the value that UpdateInfoDialogProc passes to EndDialog: 1, 0 or -1.
    return static_cast<int>(::DialogBoxParamW(module_, MAKEINTRESOURCEW(IDD_UPDATE_INFO), waitDialog_,
                                              UpdateInfoDialogProc, reinterpret_cast<LPARAM>(this)));
}

INT_PTR CALLBACK UpdateManager::UpdateInfoDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        ::SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
        reinterpret_cast<UpdateManager*>(lParam)->OnUpdateInfoDialogInit(window);
        return TRUE;
    }
    auto* self = reinterpret_cast<UpdateManager*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return FALSE;
    switch (message) {
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            ::EndDialog(window, 1);
            return TRUE;
        case IDCANCEL:
        case IDC_UPDATE_REMIND_LATER:
            ::EndDialog(window, 0);
            return TRUE;
        case IDC_UPDATE_DO_NOT_UPDATE:
            ::EndDialog(window, -1);
            return TRUE;
        case IDC_UPDATE_SETTINGS: {
            // The channel settings open on top of this dialog, and the dialog stays open.
            ShowChannelSettings(self->context_, self->proxySettings_, window);
            return TRUE;
        }
        }
        break;
    case WM_DESTROY:
        // The HTML view is freed while the dialog still exists. The user data is cleared so that
        // any later message finds null.
        self->htmlView_.reset();
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        return FALSE;
    }
    return FALSE;
}

void UpdateManager::OnUpdateInfoDialogInit(HWND window) {
    // A "successor" entry gets the upgrade texts. Any other type gets the update texts.
    const bool successor = selectedUpdate_.type == "successor";
    SetWindowTextString(window, Text(successor ? texts::kUpdateCheckUpdateInfoDialogTitleUpgrade
                                               : texts::kUpdateCheckUpdateInfoDialogTitle));
    SetWindowTextString(::GetDlgItem(window, IDC_UPDATE_AVAILABLE_TEXT),
                        Text(successor ? texts::kUpdateCheckUpdateInfoDialogUpgradeAvailable
                                       : texts::kUpdateCheckUpdateInfoDialogUpdateAvailable));
    SetWindowTextString(::GetDlgItem(window, IDC_UPDATE_QUESTION_TEXT),
                        Text(successor ? texts::kUpdateCheckUpdateInfoDialogUpgradeNow
                                       : texts::kUpdateCheckUpdateInfoDialogUpdateNow));
    SetWindowTextString(::GetDlgItem(window, IDOK),
                        Text(successor ? texts::kUpdateCheckUpgradeNowButton : texts::kUpdateCheckUpdateNowButton));
    SetWindowTextString(::GetDlgItem(window, IDC_UPDATE_DO_NOT_UPDATE),
                        Text(successor ? texts::kUpdateCheckDoNotUpgradeButton
                                       : texts::kUpdateCheckDoNotUpdateButton));
    SetWindowTextString(::GetDlgItem(window, IDC_UPDATE_SETTINGS), Text(texts::kGlobalSettingsButton));
    SetWindowTextString(::GetDlgItem(window, IDC_UPDATE_REMIND_LATER), Text(texts::kUpdateCheckRemindLaterButton));
    if (!options_.showSettingsButton) ::ShowWindow(::GetDlgItem(window, IDC_UPDATE_SETTINGS), SW_HIDE);
    // Remind later is only disabled, and Escape still returns 0; WalkEntries treats that 0 as a
    // decline when noRemindLater is set.
    if (options_.noRemindLater) ::EnableWindow(::GetDlgItem(window, IDC_UPDATE_REMIND_LATER), FALSE);

    HWND place = ::GetDlgItem(window, IDC_UPDATE_HTML_PLACE);
    htmlView_ = std::make_unique<CHTMLView>(place, 2);
    RECT area{};
    ::GetClientRect(place, &area);
    htmlView_->SetBounds(area);
    htmlView_->proxySettings = proxySettings_;
    // An entry without a description leaves the HTML view empty.
    if (selectedUpdate_.description) htmlView_->SetDocument(selectedUpdate_.description);
    htmlView_->Show(true);
    CenterWindow(window, true);
    SetDefaultGuiFont(window, true);
}
