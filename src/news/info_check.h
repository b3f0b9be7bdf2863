// InfoCheck: the news-channel checker behind the vinet_InfoCheck exports.
//
// It keeps the application's channel list and per-user channel state,
// checks one channel at a time on a worker thread, shows a new message in
// the message window, lets the user choose channels in the configuration
// dialog, and runs automatic mode (all enabled channels, one after the
// other, at application start).
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "checker_base/service_base.h"
#include "frame/channel_store.h"
#include "frame/link_target.h"
#include "frame/win_handle.h"
#include "news/news_reply.h"
#include "news/update_channel.h"

class CHTMLView;
class TiXmlElement;

struct ChannelInfo {
    std::string id;           // used in registry value names and in the request
    std::wstring name;        // display name
    std::wstring description;
};

class InfoCheck : public ServiceBase {
public:
    // Completion message of a check started by automatic mode.
    static constexpr UINT kAutoMessage = WM_USER + 111;  // 1135

    // The window texts, in the order of their keys.
    enum class Text {
        kWindowTitle, kTopText, kMoreInfoButton, kCloseButton, kSettingsButton,
        kOkButton, kCancelButton, kConfigTitle, kConfigText, kCount
    };

    // A checker without an update channel (the update side's temporary
    // ones) runs no update check in automatic mode.
    explicit InfoCheck(std::unique_ptr<IUpdateChannel> updateChannel = nullptr);
    ~InfoCheck() override;

    // Application settings.
    void SetChannelID(const std::string& id) { appChannelId_ = id; }
    void SetURL(const std::string& url) { appUrl_ = url; }
    void SetParentWindow(HWND parent) { parentWindow_ = parent; }
    void SetCallbackWindow(HWND window, UINT message);
    void SetText(Text which, const std::wstring& text) { texts_[static_cast<int>(which)] = text; }
    const std::wstring& GetWindowText(Text which) const { return texts_[static_cast<int>(which)]; }
    void SetMinTimeBetweenShows(int32_t seconds);

    // Channel list and stored state.
    void AddChannelInfo(const std::string& id, const std::wstring& name, const std::wstring& description);
    void initInfoChannelsFromRegistryIfNecessary();
    void initMissingStuff();
    bool initLangPack();
    void initMissingTextsFromLangPack();
    bool HasChannels();
    const std::vector<ChannelInfo>& channels() const { return channels_; }
    const ChannelStore& store() const { return store_; }
    int32_t GetLastMsg() const;
    void SetLastMsg(int32_t number);
    bool HasUnconfiguredChannels() const;
    bool IsUpdateChannelEnabled() const;
    bool HasMinTimeBetweenShowsExpired();
    // A busy service's Retry-After has not passed, or the minimum time
    // between shows with this client's jitter has not.
    bool AreAutomaticChecksHeldBack();
    // Loads the pack again; the configure-channels text, or null without a pack.
    const wchar_t* GetConfigureChannelsText(bool titleCase);

    // The channel check.
    bool Start();
    bool HasFinished();
    int HasNewInfo();  // -1 while running, else 1 for a new message, else 0
    bool Abort();
    bool TakeInfoFromUpdate(const std::string& channelId, const TiXmlElement& info);
    const std::string& requestUrl() const { return requestUrl_; }

    // The message window.
    bool ShowInfo();
    bool ShowInfoModal();
    HWND messageWindow() const { return messageWindow_.get(); }

    // The configuration dialog (modal).
    void DoConfig(HWND parent);

    // Automatic mode: 0 started, 1 not checked (too soon), -1 an update was
    // installed and the application must close, -2 no language pack.
    int StartAllAuto();
    bool inAutoMode() const { return autoMode_; }
    HWND parentWindow() const { return parentWindow_; }

private:
    static void CALLBACK CheckCallback(PTP_CALLBACK_INSTANCE instance, void* self);
    void threadHandler();
    void ReadReply(class CHTTPStream& stream);

    static INT_PTR CALLBACK MessageWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void OnMessageWindowInit(HWND window);
    void SetMessageTexts(HWND window);
    void MarkMessageShown();
    bool CanShow();

    static INT_PTR CALLBACK ConfigDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void OnConfigDialogInit(HWND window);
    void FillChannelList(HWND list);
    void StoreChannelStates(HWND list);
    void ToggleChannel(HWND list, int row);

    static LRESULT CALLBACK AutoWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void autoCheckNextChannel();
    void EndAutoMode();
    int RunUpdateChannel();

    void InitShowDelay();

    // Application settings.
    std::string appChannelId_;
    std::string appUrl_;
    HWND parentWindow_ = nullptr;
    HWND appCallbackWindow_ = nullptr;
    UINT appCallbackMessage_ = 0;
    std::wstring texts_[static_cast<int>(Text::kCount)];
    std::wstring configureChannelsTitle_;
    std::wstring configureChannelsText_;

    // The check. The worker reads the active callback and writes the reply
    // and the flags; the application's thread reads them once finished_
    // has been seen set under lock_.
    std::string currentChannelId_;
    HWND activeCallbackWindow_ = nullptr;
    UINT activeCallbackMessage_ = 0;
    std::string requestUrl_;
    LinkTargetAddresses addresses_;
    // The settings the running check reads, copied when it started.
    std::unique_ptr<SettingsSnapshot> workerSettings_;
    // A check runs on a thread of the system's pool (a thread started for
    // each check costs more than the check). checkIdle_ is set while none
    // runs; checkModule_ keeps the library loaded until the callback has
    // returned.
    bool checkSubmitted_ = false;
    unique_event checkIdle_;
    HMODULE checkModule_ = nullptr;
    unique_event abortEvent_;
    critical_section lock_;
    bool finished_ = false;
    NewsReply reply_;

    // The message window and its HTML view.
    unique_hwnd messageWindow_;
    bool messageModal_ = false;
    std::unique_ptr<CHTMLView> htmlView_;

    std::vector<ChannelInfo> channels_;
    ChannelStore store_;

    // Automatic mode.
    bool autoMode_ = false;
    int autoIndex_ = -1;
    unique_hwnd autoWindow_;
    bool updateCheckRunning_ = false;
    // Given when the checker is made and kept until it goes.
    std::unique_ptr<IUpdateChannel> updateChannel_;

    // Show delay.
    int32_t minTimeBetweenShows_ = -1;
    int32_t delayDays_ = -1;
    int32_t defaultDelayDays_ = 4;
    std::atomic<bool> showDelayInitialised_{false};
};
