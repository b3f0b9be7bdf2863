/*
 * Implements the news-channel checker: it builds the channel list from stored ids and the language
 * pack, runs one channel check at a time as a system thread-pool callback, and keeps the
 * interpreted reply for the message window. Start builds the request address, copies the settings
 * and submits CheckCallback. The callback runs threadHandler, which downloads, verifies and
 * interprets the body in ReadReply, sets finished_ under lock_, posts the active callback message
 * and finally sets checkIdle_. Abort signals abortEvent_ and waits for checkIdle_, so it must run
 * before anything the worker reads is changed or freed. The application thread reads reply_ only
 * after HasFinished reports true.
 */
#include "news/info_check.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <utility>

#include "frame/answer_trust.h"
#include "frame/check_schedule.h"
#include "frame/diagnostic_log.h"
#include "frame/link_target.h"
#include "frame/paths.h"
#include "frame/text_convert.h"
#include "htmlview/html_view.h"
#include "lang/text_defaults.h"
#include "net/body_reader.h"
#include "net/http_error.h"
#include "net/http_stream.h"
#include "net/retry_after.h"
#include "news/news_rules.h"
#include "news/news_state_registry.h"

// checkIdle_ is manual-reset and starts signalled, meaning no check runs. abortEvent_ is
// manual-reset and starts clear. store_ is bound to context_, so it sees later changes to the
// context.
InfoCheck::InfoCheck(std::unique_ptr<IUpdateChannel> updateChannel)
    : checkIdle_(::CreateEventW(nullptr, TRUE, TRUE, nullptr)),
      abortEvent_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      store_(context_),
      updateChannel_(std::move(updateChannel)) {}

// Abort comes first so no worker callback still touches members while they are destroyed.
InfoCheck::~InfoCheck() {
    Abort();
    EndAutoMode();
    // The update side lets go of this checker before its manager goes.
    updateChannel_.reset();
}

// These are only the application's values; Start copies them into the active callback fields under
// lock_, and only outside automatic mode.
void InfoCheck::SetCallbackWindow(HWND window, UINT message) {
    appCallbackWindow_ = window;
    appCallbackMessage_ = message;
}

// Marking the delay as initialised keeps InitShowDelay from overwriting this value with stored
// days, until a reply with an info element clears the flag.
void InfoCheck::SetMinTimeBetweenShows(int32_t seconds) {
    minTimeBetweenShows_ = seconds;
    showDelayInitialised_ = true;
}

// ---------------------------------------------------------------------------
// Channel list and stored state

void InfoCheck::AddChannelInfo(const std::string& id, const std::wstring& name, const std::wstring& description) {
    LogLine("Adding channel: " + id);
    channels_.push_back(ChannelInfo{id, name, description});
}

// Stored ids are used only when the application added no channels itself. An id whose
// "vinet.infoChannels.channels.<id>.name" text is empty in the pack is skipped, so the list can
// end up shorter than the stored ids.
void InfoCheck::initInfoChannelsFromRegistryIfNecessary() {
    LogLine("initInfoChannelsFromRegistryIfNecessary Begin");
    if (!channels_.empty()) {
        LogLine("Channels already configured. Nothing to do.");
        LogLine("initInfoChannelsFromRegistryIfNecessary End");
        return;
    }
    for (const std::string& id : store_.ReadChannelIds()) {
        LogLine("Found channel: " + id);
        const std::wstring key = L"vinet.infoChannels.channels." + ToWide(id);
        const std::wstring name = langResources_.GetText(key + L".name");
        const std::wstring description = langResources_.GetText(key + L".desc");
        if (name.empty()) {
            LogLine("Channel cannot be added because no channel name is defined in lang pack.");
            continue;
        }
        AddChannelInfo(id, name, description);
    }
    LogLine("initInfoChannelsFromRegistryIfNecessary End");
}

// The pack is reloaded on every call. On failure the cached configure texts are cleared, so no
// text from an earlier pack survives.
bool InfoCheck::initLangPack() {
    LogLine("initLangPack Begin");
    const bool loaded = LoadLangPack(JoinPath(context_.baseFolder(), L"lang"), L"vel_rira-", true);
    if (loaded) {
        configureChannelsTitle_ = langResources_.GetText(texts::kInfoChannelsConfigureChannelsTitle.key,
                                                         texts::kInfoChannelsConfigureChannelsTitle.defaultText,
                                                         kTitleTextNote);
        configureChannelsText_ = langResources_.GetText(texts::kInfoChannelsConfigureChannelsNormal);
    } else {
        configureChannelsTitle_.clear();
        configureChannelsText_.clear();
    }
    LogLine("initLangPack End");
    return loaded;
}

void InfoCheck::initMissingTextsFromLangPack() {
    LogLine("initMissingTextsFromLangPack Begin");
    const TextKey keys[] = {
        texts::kInfoChannelsWindowTitle, texts::kInfoChannelsTopText,  texts::kInfoChannelsMoreInfoButton,
        texts::kGlobalCloseButton,       texts::kGlobalSettingsButton, texts::kGlobalOkButton,
        texts::kGlobalCancelButton,      texts::kInfoChannelsConfigTitle, texts::kInfoChannelsConfigText,
    };
    // texts_[i] is filled from keys[i], so the array must list its keys in the order of the Text
    // enum, and this assert checks only the count.
    static_assert(sizeof keys / sizeof keys[0] == static_cast<size_t>(Text::kCount), "one key per text");
    for (int i = 0; i < static_cast<int>(Text::kCount); ++i) langResources_.FillMissingText(texts_[i], keys[i]);
    LogLine("initMissingTextsFromLangPack End");
}

// The pack is loaded first because both the window texts and the channel names are read from it.
void InfoCheck::initMissingStuff() {
    LogLine("initMissingStuff Begin");
    initLangPack();
    initMissingTextsFromLangPack();
    initInfoChannelsFromRegistryIfNecessary();
    LogLine("initMissingStuff End");
}

bool InfoCheck::HasChannels() {
    initMissingStuff();
    return !channels_.empty();
}

// The pointer refers to a member string and stays valid only until the next initLangPack call or
// the checker's destruction.
const wchar_t* InfoCheck::GetConfigureChannelsText(bool titleCase) {
    if (!initLangPack()) return nullptr;
    return titleCase ? configureChannelsTitle_.c_str() : configureChannelsText_.c_str();
}

// Both accessors use currentChannelId_, so they refer to the channel last set by Start or
// TakeInfoFromUpdate.
int32_t InfoCheck::GetLastMsg() const { return store_.ReadLastMsg(currentChannelId_); }

void InfoCheck::SetLastMsg(int32_t number) { store_.WriteLastMsg(currentChannelId_, number); }

bool InfoCheck::HasUnconfiguredChannels() const {
    for (const ChannelInfo& channel : channels_)
        if (!store_.IsChannelConfigured(channel.id)) return true;
    return false;
}

bool InfoCheck::IsUpdateChannelEnabled() const {
    for (const ChannelInfo& channel : channels_)
        if (channel.id == kUpdatesChannelId) return store_.IsChannelEnabled(channel.id);
    return false;
}

// A missing stored value reads as 0xFFFFFFFF. ShowDelayDays chooses between it and
// defaultDelayDays_, so the default of 4 days gives a minimum of 4 * kSecondsPerDay seconds.
void InfoCheck::InitShowDelay() {
    if (showDelayInitialised_) return;
    const int32_t stored = static_cast<int32_t>(context_.ReadUserDword(std::wstring(), kShowDelayDaysValue, 0xFFFFFFFFu));
    delayDays_ = ShowDelayDays(stored, defaultDelayDays_);
    minTimeBetweenShows_ = delayDays_ * kSecondsPerDay;
    showDelayInitialised_ = true;
}

// A last show time that was never written reads as 0xFFFFFFFF, and MinTimeBetweenShowsExpired
// decides what that means.
bool InfoCheck::HasMinTimeBetweenShowsExpired() {
    InitShowDelay();
    const int32_t last = static_cast<int32_t>(context_.ReadUserDword(std::wstring(), kLastShowTimeValue, 0xFFFFFFFFu));
    return MinTimeBetweenShowsExpired(static_cast<int64_t>(std::time(nullptr)), last, minTimeBetweenShows_);
}

// Passing now - jitter as the current time makes expiry come jitter seconds later than the plain
// minimum would allow.
bool InfoCheck::AreAutomaticChecksHeldBack() {
    InitShowDelay();
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    // A busy service's Retry-After.
    const uint32_t next = context_.ReadUserDword(std::wstring(), kNextAutoCheckValue, 0);
    if (ReadStoredNextCheck(next, now, 0) == StoredNextCheck::HeldBack) return true;
    // The minimum time since the last shown message with a jitter of up to
    // a tenth of it, the same for the same show, so that clients that
    // showed together do not all come back together.
    const uint32_t last = context_.ReadUserDword(std::wstring(), kLastShowTimeValue, 0xFFFFFFFFu);
    // If no show has been recorded, or there is no positive minimum, only the Retry-After check
    // above can hold automatic checks back.
    if (last == 0xFFFFFFFFu || minTimeBetweenShows_ <= 0) return false;
    const uint32_t jitter = StableJitter(last, static_cast<uint32_t>(minTimeBetweenShows_));
    return !MinTimeBetweenShowsExpired(now - jitter, static_cast<int32_t>(last), minTimeBetweenShows_);
}

// ---------------------------------------------------------------------------
// The channel check

bool InfoCheck::Start() {
    LogLine("start Begin");
    // Any earlier check is ended first, because the fields that follow are read by its worker.
    Abort();
    if (!context_.registryRoot()) {
        LogLine("ERROR: No registry base key.");
        LogLine("start End");
        return false;
    }
    // In automatic mode the current channel and the active callback are left as they were already
    // set.
    if (!autoMode_) {
        if (appChannelId_.empty()) {
            LogLine("ERROR: No channel id specified.");
            LogLine("start End");
            return false;
        }
        currentChannelId_ = appChannelId_;
        // The worker reads the active callback fields under lock_ when it posts its completion
        // message.
        cs_lock lock(lock_);
        activeCallbackWindow_ = appCallbackWindow_;
        activeCallbackMessage_ = appCallbackMessage_;
    }
    LogLine("Checking info channel '" + currentChannelId_ + "'.");
    // Automatic mode always builds the address from the channel and its last message number, even
    // when the application gave a URL.
    if (appUrl_.empty() || autoMode_) {
        requestUrl_ = addresses_.Build(context_, "newshtml", NewsQuery(currentChannelId_, GetLastMsg()));
    } else {
        requestUrl_ = appUrl_;
    }
    LogLine("URL is: " + requestUrl_);

    {
        cs_lock lock(lock_);
        // finished_ is cleared before submitting, so HasNewInfo reports -1 until the worker ends.
        finished_ = false;
    }
    // The worker reads only this copy, not settings that the application thread may change while
    // the check runs.
    workerSettings_ = std::make_unique<SettingsSnapshot>(Snapshot());
    // Without GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT this call adds a reference to the
    // library that holds CheckCallback. The callback gives it up when it returns.
    checkModule_ = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&InfoCheck::CheckCallback),
                         &checkModule_);
    // Without the event the end of the check could not be waited for.
    checkSubmitted_ = checkIdle_ && ::ResetEvent(checkIdle_.get()) &&
                      ::TrySubmitThreadpoolCallback(&InfoCheck::CheckCallback, this, nullptr);
    // Each step of the failed submit is undone: checkIdle_ is signalled again so waiting cannot
    // block, the library reference is released, and finished_ is set so HasNewInfo reports 0
    // instead of -1.
    if (!checkSubmitted_) {
        if (checkIdle_) ::SetEvent(checkIdle_.get());
        if (checkModule_) ::FreeLibrary(checkModule_);
        checkModule_ = nullptr;
        LogLine("ERROR: thread creation failed.");
        LogLine("start End");
        cs_lock lock(lock_);
        finished_ = true;
        return false;
    }
    LogLine("start End");
    return true;
}

void CALLBACK InfoCheck::CheckCallback(PTP_CALLBACK_INSTANCE instance, void* self) {
    auto* check = static_cast<InfoCheck*>(self);
    // The reference taken in Start is dropped once this callback has
    // returned, so no code of the library runs after it.
    if (check->checkModule_) ::FreeLibraryWhenCallbackReturns(instance, check->checkModule_);
    ::CallbackMayRunLong(instance);  // a check may wait for its server for a while
    check->threadHandler();
    // The last touch: Abort may free the checker as soon as this is set.
    ::SetEvent(check->checkIdle_.get());
}

void InfoCheck::threadHandler() {
    // Both flags are cleared first, so a check that fails at any point reports no new info.
    reply_.hasInfo = reply_.hasNewInfo = false;
    LogLine("threadHandler Begin");
    LogLine("Opening URL " + requestUrl_);
    try {
        CHTTPStream stream;
        stream.SetStopEvent(abortEvent_.get());
        // The stream gives up when abortEvent_ is set, which is how Abort shortens a slow
        // download.
        if (!stream.Open(requestUrl_, workerSettings_->proxy)) {
            LogLine("Opening URL failed");
        } else {
            LogLine("Open succeeded.");
            ReadReply(stream);
            LogLine("Calling stream.Abort");
            stream.Close();
        }
    } catch (const CHTTPError& error) {
        LogLine(std::string("ERROR: ") + error.what());
        // A busy service (429, 503) may say when automatic mode may come back.
        uint32_t delay = 0;
        const int64_t now = static_cast<int64_t>(std::time(nullptr));
        // Only automatic mode records the Retry-After, and it stores an absolute time. For
        // example, now 1000 with a delay of 120 stores 1120, which AreAutomaticChecksHeldBack
        // compares with the current time.
        if (autoMode_ && (error.code() == 429 || error.code() == 503) &&
            ParseRetryAfter(error.retryAfter(), now, delay)) {
            context_.WriteUserDword(std::wstring(), kNextAutoCheckValue, static_cast<uint32_t>(now + delay));
            LogLine("News service busy: next automatic check in " + std::to_string(delay) + " seconds.");
        }
    } catch (const std::exception& error) {
        LogLine(std::string("ERROR: ") + error.what());
    }
    LogLine("Thread loop finished. Cleaning up.");
    {
        // The message is posted under lock_, matching Start's writes to the active callback.
        // wParam is 1 for a new message, and lParam is the checker itself.
        cs_lock lock(lock_);
        finished_ = true;
        if (activeCallbackWindow_) {
            ::PostMessageA(activeCallbackWindow_, activeCallbackMessage_, reply_.hasNewInfo ? 1 : 0,
                           reinterpret_cast<LPARAM>(this));
        }
    }
    LogLine("threadHandler End");
}

void InfoCheck::ReadReply(CHTTPStream& stream) {
    // Never more than the XML door takes: a server that sends without end
    // costs at most that much memory.
    const WholeBody body = ReadWholeBody(stream, kMaxOutsideXmlBytes, abortEvent_.get());
    if (body.result == BodyResult::kTooLarge)
        LogLine("ERROR: Reply is larger than " + std::to_string(kMaxOutsideXmlBytes) + " bytes.");
    // A reply that is too large, aborted or failed leaves reply_ with the flags threadHandler
    // cleared.
    if (body.result != BodyResult::kComplete) return;
    const char* const data = body.bytes.data();
    size_t length = body.bytes.size();  // a signed reply: what the signature covers
    LogLine("End of stream. Interpreting result.");
    // Where the build asks for signed answers, a reply that is not
    // signed by a trusted key, or is stale, is an invalid reply:
    // nothing of it is stored or shown.
    const AnswerTrust trust = CurrentAnswerTrust();
    ReplyTrust replyTrust;
    replyTrust.signedReply = trust.required;
    replyTrust.now = AnswerClockNow();
    if (trust.required) {
        // length is passed both as the input size and as the output size, so after a valid verdict
        // it may be shorter than the body.
        const AnswerVerdict verdict = VerifySignedAnswer(trust, data, length, length);
        if (verdict != AnswerVerdict::kValid) {
            LogLine(std::string("ERROR: News reply refused: ") + AnswerVerdictText(verdict) + ".");
            reply_.Clear();
            return;
        }
    }
    // Store writes go through the copied context and the current channel's id.
    NewsStateRegistry state(workerSettings_->context, currentChannelId_);
    InterpretReply(data, length, state, reply_, replyTrust);
    if (reply_.stale) LogLine("ERROR: News reply refused: expired.");
    // A reply with an info element may have stored new delay days, so the next InitShowDelay reads
    // them again.
    if (reply_.sawInfoElement) showDelayInitialised_ = false;
}

bool InfoCheck::HasFinished() {
    cs_lock lock(lock_);
    return finished_;
}

// The finished check under lock_ ensures the worker's write to reply_ has happened before it is
// read.
int InfoCheck::HasNewInfo() {
    if (!HasFinished()) return -1;
    return reply_.hasNewInfo ? 1 : 0;
}

// The wait has no timeout and relies on the callback setting checkIdle_ as its last act.
// abortEvent_ is reset afterwards so the next check is not stopped at once. A modal message window
// is left open.
bool InfoCheck::Abort() {
    if (checkSubmitted_) {
        ::SetEvent(abortEvent_.get());
        ::WaitForSingleObject(checkIdle_.get(), INFINITE);
        checkSubmitted_ = false;
    }
    if (messageWindow_ && !messageModal_) messageWindow_.reset();
    ::ResetEvent(abortEvent_.get());
    return true;
}

// No request is made here: the reply is built from the given element, and reply_.html points into
// it, so the element must outlive any showing. finished_ is set so that HasNewInfo reports the
// result.
bool InfoCheck::TakeInfoFromUpdate(const std::string& channelId, const TiXmlElement& info) {
    initMissingStuff();
    if (!languagePackLoaded_) return false;
    currentChannelId_ = channelId;
    reply_.Clear();
    NewsStateRegistry state(context_, currentChannelId_);
    ApplyInfoElement(info, state, reply_);
    if (reply_.sawInfoElement) showDelayInitialised_ = false;
    cs_lock lock(lock_);
    finished_ = true;
    return true;
}
