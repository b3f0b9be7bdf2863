// Automatic mode: at application start, make sure a pack exists, let the
// user configure new channels, run the update check when the update channel
// is enabled, then check the enabled news channels one after the other in
// the background and show the first new message.
#include "news/info_check.h"

#include "frame/diagnostic_log.h"
#include "news/news_rules.h"

namespace {
constexpr char kAutoWindowClass[] = "Velmoran Info Checker Auto Message Window";
}  // namespace

int InfoCheck::StartAllAuto() {
    LogLine("startAllAuto Begin");
    initMissingStuff();
    if (!languagePackLoaded_) {
        LogLine("No lang pack available. Aborting.");
        return -2;
    }
    LogLine("Lang pack found.");

    if (HasUnconfiguredChannels() && !updateCheckRunning_) {
        LogLine("Unconfigured channels found. Displaying config dialog.");
        DoConfig(parentWindow_);
    }

    if (IsUpdateChannelEnabled() && !updateCheckRunning_) {
        LogLine("Enabled update channel found. Starting update check.");
        updateCheckRunning_ = true;
        const int result = RunUpdateChannel();
        if (result != kUpdateCheckCarriesOn) {
            LogLine("Update check finished.");
            updateCheckRunning_ = false;
        }
        if (result == kUpdateCheckInstalled) {
            LogLine("Update installed => app must be closed.");
            LogLine("startAllAuto End");
            return -1;
        }
        LogLine("Returning \"started\".");
        LogLine("startAllAuto End");
        return 0;
    }

    updateCheckRunning_ = false;
    LogLine("No enabled update channel. Checking only info channels.");
    if (!HasMinTimeBetweenShowsExpired() || AreAutomaticChecksHeldBack()) {
        LogLine("Minimum time between checks has not expired. Returning \"not checked\".");
        LogLine("startAllAuto End");
        return 1;
    }

    LogLine("Registering auto message window class.");
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = AutoWindowProc;
    windowClass.hInstance = module_;
    windowClass.lpszClassName = kAutoWindowClass;
    ::RegisterClassA(&windowClass);  // fails harmlessly once the class exists
    LogLine("Creating auto message window class.");
    autoWindow_.reset(::CreateWindowExA(0, kAutoWindowClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                        module_, nullptr));
    if (autoWindow_) {
        // The window's one live checker; a message naming any other is not ours.
        ::SetWindowLongPtrA(autoWindow_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        LogLine("Successfully created auto window. Checking first info channel");
        autoMode_ = true;
        autoIndex_ = -1;
        autoCheckNextChannel();
    } else {
        LogLine("FAILED: auto window creation.");
    }
    LogLine("Returning \"started\".");
    LogLine("startAllAuto End");
    return 0;
}

void InfoCheck::autoCheckNextChannel() {
    LogLine("autoCheckNextChannel Begin");
    for (;;) {
        ++autoIndex_;
        if (autoIndex_ < 0 || static_cast<size_t>(autoIndex_) >= channels_.size()) break;
        const ChannelInfo& channel = channels_[static_cast<size_t>(autoIndex_)];
        if (channel.id == kUpdatesChannelId || !store_.IsChannelEnabled(channel.id)) continue;
        currentChannelId_ = channel.id;
        {
            cs_lock lock(lock_);
            activeCallbackWindow_ = autoWindow_.get();
            activeCallbackMessage_ = kAutoMessage;
        }
        if (Start()) {
            LogLine("autoCheckNextChannel End");
            return;
        }
        EndAutoMode();
    }
    LogLine("No more channels to check. Ending auto mode.");
    EndAutoMode();
    LogLine("autoCheckNextChannel End");
}

void InfoCheck::EndAutoMode() {
    autoMode_ = false;
    if (autoWindow_) {
        // A completion message still queued for the window is dropped with it.
        {
            cs_lock lock(lock_);
            if (activeCallbackWindow_ == autoWindow_.get()) activeCallbackWindow_ = nullptr;
        }
        autoWindow_.reset();
    }
}

LRESULT CALLBACK InfoCheck::AutoWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kAutoMessage) {
        // The message is posted, so any process on the desktop can send one:
        // lParam is only compared with the checker that owns this window,
        // never followed, and a check still running is left to finish.
        auto* self = reinterpret_cast<InfoCheck*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
        if (self && reinterpret_cast<LPARAM>(self) == lParam && self->autoWindow_.get() == window &&
            self->HasFinished()) {
            if (self->HasNewInfo() == 1) {
                self->EndAutoMode();
                self->ShowInfo();
            } else {
                self->autoCheckNextChannel();
            }
        } else {
            LogLine("Ignoring an automatic-mode message that names no finished check of this window.");
        }
    }
    return ::CallWindowProcA(::DefWindowProcA, window, message, wParam, lParam);
}

int InfoCheck::RunUpdateChannel() {
    if (!updateChannel_) {
        // As an update check that was not due: the news walk follows at once.
        LogLine("Update manager not available: no update check.");
        StartAllAuto();
        return 0;
    }
    return updateChannel_->RunAutoCheck(*this, parentWindow_, kUpdateCheckAutoFlags);
}
