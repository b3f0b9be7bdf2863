// The message window and the configuration dialog, driven by finding them
// and sending commands and clicks; each leaves a screenshot cropped to it
// in <bin>\screenshots.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <ctime>
#include <string>
#include <thread>

#include <tinyxml.h>

#include "frame/outside_xml.h"
#include "frame/product_context.h"
#include "frame/proxy_rules.h"
#include "frame/registry.h"
#include "frame/text_convert.h"
#include "news/news_for_update.h"
#include "news_fixture.h"

using namespace newstest;

namespace {

// Reads a control's text by dialog-item id into a zero-filled 512-character buffer, so longer text
// is cut to fit and a missing control yields an empty string.
std::wstring ControlText(HWND window, int id) {
    wchar_t text[512] = {};
    ::GetDlgItemTextW(window, id, text, 512);
    return text;
}

// A checker whose check of "alpha" has found message 12.
void CheckNewMessage(Checker& c, CallbackWindow& callback) {
    // The reply carries message number 12, which the tests later expect to be stored as the
    // channel's last message once the window has shown it.
    RouteNews(MessageReply(12, "http://example.invalid/more", "",
                           "<p><b>Version 2 is out.</b> It reads news&nbsp;faster and shows them in a "
                           "<a href=\"http://example.invalid/\">window</a> of their own.</p>"),
              "alpha");
    c.api.setChannelID(c.h, "alpha");
    c.api.setCallbackWindow(c.h, callback.handle(), kCallbackMessage);
    c.api.addChannelInfo(c.h, "alpha", L"Alpha", L"First channel");
    // start returning 1 only means the check began; the result arrives later as a message to the
    // callback window, so the pump waits up to 20000 ms, and a wParam of 1 is what this helper
    // requires before any window is shown.
    ASSERT_EQ(c.api.start(c.h), 1);
    ASSERT_TRUE(PumpUntil([&] { return !callback.completions.empty(); }, 20000));
    ASSERT_EQ(callback.completions.front().wParam, 1u);
}

// Each case builds its own Checker and callback window, so a last-message number stored by one
// case cannot make the next case's message 12 look old.
TEST(MessageWindow, TextsFromThePackAndTheSetters) {
    // The "setters" case shows that only the first [%CHANNELNAME%] is replaced: "[%CHANNELNAME%]
    // and [%CHANNELNAME%]" becomes "[Alpha] and [%CHANNELNAME%]".
    struct Case {
        const char* name;
        const wchar_t* title;  // set by the application, or null
        const wchar_t* top;
        const wchar_t* expectTitle;
        const wchar_t* expectTop;
    } cases[] = {
        {"defaults", nullptr, nullptr, L"New message", L"New message on news channel \"Alpha\":"},
        {"setters", L"Our news", L"[%CHANNELNAME%] and [%CHANNELNAME%]", L"Our news", L"[Alpha] and [%CHANNELNAME%]"},
        {"no placeholder", L"T", L"Plain line", L"T", L"Plain line"},
    };
    for (const Case& k : cases) {
        Checker c;
        CallbackWindow callback;
        if (k.title) c.api.setWindowTitle(c.h, k.title);
        if (k.top) c.api.setTopText(c.h, k.top);
        c.api.setMoreInfoButtonText(c.h, L"Read more");
        CheckNewMessage(c, callback);

        // Taken before showInfo, so the stored show time must be at or after it; whole seconds
        // allow them to be equal.
        const time_t before = std::time(nullptr);
        ASSERT_EQ(c.api.showInfo(c.h), 1) << k.name;
        // The window is found by its title, so finding it with expectTitle also checks which title
        // was used: "New message" by default, or the setter's text.
        HWND window = FindProcessWindow(k.expectTitle);
        ASSERT_NE(window, nullptr) << k.name;
        // Ids 1000, 1002, 1008 and 2 (IDCANCEL) are compared as the top text, the more-info
        // button, the Settings button and Close.
        EXPECT_EQ(ControlText(window, 1000), k.expectTop) << k.name;
        EXPECT_EQ(ControlText(window, 1002), L"Read more") << k.name;
        EXPECT_EQ(ControlText(window, 1008), L"Settings") << k.name;
        EXPECT_EQ(ControlText(window, 2), L"Close") << k.name;

        DWORD last = 0, shown = 0;
        // Showing stores the message number as the channel's last message and stamps the show
        // time, and right after that hasMinTimeBetweenShowsExpired must return 0.
        EXPECT_TRUE(c.GetDword(L"InfoChannel_alpha_LastMsg", last));
        EXPECT_EQ(last, 12u);
        EXPECT_TRUE(c.GetDword(L"LastInfoChannelShowTime", shown));
        EXPECT_GE(static_cast<time_t>(shown), before);
        EXPECT_EQ(c.api.hasMinTimeBetweenShowsExpired(c.h), 0) << "four days must pass first";

        // Only one case takes the screenshot, so the single file news_message_window is not
        // overwritten by each case in turn.
        if (std::string(k.name) == "defaults") {
            // A condition that never turns true makes PumpUntil a plain 500 ms message pump,
            // giving the window time to paint before it is captured.
            PumpUntil([] { return false; }, 500);  // let the view paint
            EXPECT_FALSE(SaveWindowShot(window, L"news_message_window").empty());
        }
        ::PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
        // Waiting until the window is destroyed keeps the next case's FindProcessWindow from
        // finding this one.
        EXPECT_TRUE(PumpUntil([&] { return !::IsWindow(window); }, 5000)) << k.name;
    }
}

TEST(MessageWindow, NothingToShowWithoutANewMessage) {
    Checker c;
    EXPECT_EQ(c.api.showInfo(c.h), 0);  // never checked
    CallbackWindow callback;
    RouteNews(MessageReply(3), "alpha");
    // The stored last message equals the reply's number 3, so the check finds nothing newer;
    // showInfo then returns 0 and no show time is written.
    c.SetDword(L"InfoChannel_alpha_LastMsg", 3);
    c.api.setChannelID(c.h, "alpha");
    c.api.setCallbackWindow(c.h, callback.handle(), kCallbackMessage);
    ASSERT_EQ(c.api.start(c.h), 1);
    ASSERT_TRUE(PumpUntil([&] { return !callback.completions.empty(); }, 20000));
    EXPECT_EQ(c.api.showInfo(c.h), 0);
    DWORD shown = 0;
    EXPECT_FALSE(c.GetDword(L"LastInfoChannelShowTime", shown));
}

// Runs `drive` on a helper thread once a window titled `title` appears,
// while this thread pumps (a modal dialog's loop runs inside `modal`).
template <typename Modal, typename Drive>
void WithModal(const std::wstring& title, Modal modal, Drive drive) {
    std::atomic<bool> driven{false};
    // The helper polls up to 500 times at 20 ms, about 10 seconds, for the window, while this
    // thread runs modal(), whose modal loop keeps the window's messages handled.
    std::thread helper([&] {
        HWND window = nullptr;
        for (int i = 0; i < 500 && !window; ++i) {
            window = FindProcessWindow(title);
            if (!window) ::Sleep(20);
        }
        if (window) drive(window);
        driven = true;
        // Posting IDOK makes modal() return even when drive left the window open; a window that
        // drive already closed is skipped.
        if (window && ::IsWindow(window)) ::PostMessageW(window, WM_COMMAND, IDOK, 0);
    });
    modal();
    // Joined only after modal() returns, so the references the helper lambda holds to locals stay
    // valid throughout.
    helper.join();
    EXPECT_TRUE(driven.load());
}

// GetDword's result is ignored; value starts at 0xFFFFFFFF, which differs from the 0 and 1 the
// tests compare against.
DWORD Enabled(Checker& c, const wchar_t* name) {
    DWORD value = 0xFFFFFFFF;
    c.GetDword(name, value);
    return value;
}

TEST(ConfigDialog, OpeningStoresEveryChannelAndAnIconClickToggles) {
    // Four ids are stored but only three rows are expected, and "tips" starts disabled.
    Checker c;
    c.SetString(L"InfoChannelID_0", L"news");
    c.SetString(L"InfoChannelID_1", L"tips");
    c.SetString(L"InfoChannelID_2", L"-updates-");
    c.SetString(L"InfoChannelID_3", L"nameless");  // no name in the pack: not listed
    c.SetDword(L"InfoChannel_tips_Enabled", 0);
    c.api.setConfigTitle(c.h, L"Pick channels");

    DWORD atOpen[3] = {}, afterKeys[3] = {}, afterClick[3] = {};
    WithModal(L"Pick channels", [&] { c.api.doConfig(c.h, nullptr); }, [&](HWND dialog) {
        const wchar_t* names[3] = {L"InfoChannel_news_Enabled", L"InfoChannel_tips_Enabled",
                                   L"InfoChannel_-updates-_Enabled"};
        // Read as soon as the dialog appears: news and -updates- are expected already stored as 1
        // and tips kept at 0, so opening writes a value for every listed channel.
        for (int i = 0; i < 3; ++i) atOpen[i] = Enabled(c, names[i]);
        HWND list = ::GetDlgItem(dialog, 1009);
        EXPECT_EQ(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);

        // The keyboard moves through the rows but switches nothing.
        for (WPARAM key : {WPARAM{VK_DOWN}, WPARAM{VK_SPACE}, WPARAM{VK_UP}, WPARAM{VK_SPACE}}) {
            ::SendMessageW(list, WM_KEYDOWN, key, 0);
            ::SendMessageW(list, WM_CHAR, key == VK_SPACE ? L' ' : 0, 0);
            ::SendMessageW(list, WM_KEYUP, key, 0);
        }
        // Still equal to the values at open, which shows that Down, Space, Up and Space switched
        // nothing.
        for (int i = 0; i < 3; ++i) afterKeys[i] = Enabled(c, names[i]);
        EXPECT_EQ(::SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 0) << "no row stays selected";

        // A click on the icon of the first row.
        RECT icon{};
        // LVM_GETITEMRECT reads the wanted portion from rect.left on input, so LVIR_ICON there
        // asks for the icon rectangle of item 0.
        icon.left = LVIR_ICON;
        ::SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&icon));
        // The centre is in the list's client coordinates for the posted messages; the cursor is
        // also put on the same point in screen coordinates, so anything that reads the cursor
        // position sees the click at the same place.
        POINT at{(icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2};
        POINT screen = at;
        ::ClientToScreen(list, &screen);
        ::SetCursorPos(screen.x, screen.y);
        ::PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
        ::PostMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
        // The posted clicks are handled on the main thread's modal loop, so this polls up to 100
        // times at 20 ms until news's value turns 0.
        for (int i = 0; i < 100 && Enabled(c, names[0]) != 0; ++i) ::Sleep(20);
        for (int i = 0; i < 3; ++i) afterClick[i] = Enabled(c, names[i]);
        EXPECT_FALSE(SaveWindowShot(dialog, L"news_config_dialog").empty());
        ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);  // Esc keeps what was clicked
    });
    // Only news changes, from 1 to 0, by the icon click; tips stays 0 and -updates- stays 1.
    EXPECT_EQ(atOpen[0], 1u);
    EXPECT_EQ(atOpen[1], 0u);
    EXPECT_EQ(atOpen[2], 1u);
    EXPECT_EQ(afterKeys[0], 1u);
    EXPECT_EQ(afterKeys[1], 0u);
    EXPECT_EQ(afterClick[0], 0u);
    EXPECT_EQ(afterClick[1], 0u);
    EXPECT_EQ(afterClick[2], 1u);
    // Checked after the dialog has closed with IDCANCEL: the click's 0 is already stored when it
    // happens, not on OK.
    EXPECT_EQ(Enabled(c, L"InfoChannel_news_Enabled"), 0u);
}

TEST(ConfigDialog, NotShownWithoutChannelsOrPack) {
    Checker c;  // no channel ids, none added: returns at once instead of waiting for a dialog
    c.api.doConfig(c.h, nullptr);
    // hasChannels returning 0 confirms that there was nothing to list, so doConfig had no dialog
    // to wait for.
    EXPECT_EQ(c.api.hasChannels(c.h), 0);

    NoPackScope noPack;
    Checker unpacked;
    unpacked.api.addChannelInfo(unpacked.h, "alpha", L"Alpha", L"");
    unpacked.api.doConfig(unpacked.h, nullptr);
    DWORD enabled = 0;
    // While noPack lives, even an added channel gets no Enabled value, which is this test's sign
    // that no dialog opened.
    EXPECT_FALSE(unpacked.GetDword(L"InfoChannel_alpha_Enabled", enabled));
}

TEST(MessageWindow, SettingsOpensTheDialogOverIt) {
    Checker c;
    CallbackWindow callback;
    c.api.setConfigTitle(c.h, L"Channels of the message");
    CheckNewMessage(c, callback);
    ASSERT_EQ(c.api.showInfo(c.h), 1);
    // No window title is set, so the default "New message" title is searched for.
    HWND window = FindProcessWindow(L"New message");
    ASSERT_NE(window, nullptr);

    HWND owner = nullptr;
    // SendMessageW blocks inside the window's handler of command 1008 while the dialog's modal
    // loop runs, so it serves as the modal call for WithModal.
    WithModal(L"Channels of the message", [&] { ::SendMessageW(window, WM_COMMAND, 1008, 0); },
              [&](HWND dialog) { owner = ::GetWindow(dialog, GW_OWNER); });
    EXPECT_EQ(owner, window);
    EXPECT_TRUE(::IsWindow(window)) << "the message window stays open";
    // abort returns 1 and the window is already gone at the next line, so closing it does not wait
    // for a message pump.
    EXPECT_EQ(c.api.abort(c.h), 1);  // closes it
    EXPECT_FALSE(::IsWindow(window));
}

// The update side hands over the news entry of its answer; it is shown
// modally as a message of the channel "-updates-" and remembered there.
TEST(UpdateNews, ShownOnceAsAMessageOfTheUpdateChannel) {
    Checker c;  // for its registry key and the loaded library
    c.SetString(L"InfoChannelID_0", L"-updates-");
    // num="3" is the message number that is expected to be stored as the channel's last message.
    const std::string text =
        "<info num=\"3\" url=\"http://example.invalid/\"><description><html><body><p>Update news</p>"
        "</body></html></description></info>";
    TiXmlDocument answer;
    ASSERT_EQ(ParseOutsideXml(text.data(), text.size(), answer), OutsideXmlResult::kParsed);
    ProductContext context;
    // The context uses the checker's registry key, so what the update side stores can be read back
    // through c.GetDword.
    context.SetRegistryKey(HKEY_CURRENT_USER, c.key.path(), "app");
    context.SetBaseFolder(SharedInstallation().folder());
    context.SetProductLang("en-us");

    std::wstring top;
    bool shown = false;
    // ShowUpdateNewsModal blocks in its own modal loop, so it runs as WithModal's modal call while
    // the helper reads the top text and cancels.
    WithModal(L"New message", [&] { shown = ShowUpdateNewsModal(context, ProxySettings(), nullptr, *answer.RootElement()); },
              [&](HWND window) {
                  top = ControlText(window, 1000);
                  ::PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
              });
    EXPECT_TRUE(shown);
    // The channel shows as "Updates" although only its id -updates- was stored.
    EXPECT_EQ(top, L"New message on news channel \"Updates\":");
    DWORD last = 0;
    EXPECT_TRUE(c.GetDword(L"InfoChannel_-updates-_LastMsg", last));
    EXPECT_EQ(last, 3u);
    // The same number again is not new.
    EXPECT_FALSE(ShowUpdateNewsModal(context, ProxySettings(), nullptr, *answer.RootElement()));
}

}  // namespace
