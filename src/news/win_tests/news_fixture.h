// Shared pieces of the news tests: one loopback server and one private
// installation per program, a checker configured like an application's, and
// a window that records the completion messages.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "news_api.h"
#include "scripted_server.h"

namespace newstest {

constexpr UINT kCallbackMessage = WM_APP + 7;

struct Completion {
    WPARAM wParam;
    LPARAM lParam;
};

// Records kCallbackMessage.
class CallbackWindow {
public:
    CallbackWindow();
    ~CallbackWindow();
    HWND handle() const { return window_; }
    std::vector<Completion> completions;

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND window_ = nullptr;
};

nettest::ScriptedServer& Server();
// The installation for this program; its pack names the channels alpha,
// beta, gamma, news and tips and sets no window texts.
Installation& SharedInstallation();
PackEntries TestPack();

// The shared installation without its pack while the scope lasts.
// The shared installation asks for signed answers while one lives.
class RequireSignedAnswersScope {
public:
    RequireSignedAnswersScope() { SharedInstallation().WriteIni("RequireSignedAnswers=1\r\n"); }
    ~RequireSignedAnswersScope() { SharedInstallation().WriteIni(""); }
};

class NoPackScope {
public:
    NoPackScope();
    ~NoPackScope();
};

// A checker on a fresh registry key, product "P", language en-us.
class Checker {
public:
    explicit Checker(Installation& installation = SharedInstallation());
    ~Checker();
    NewsApi& api;
    vinet_InfoCheckHandle h = nullptr;
    testing_support::TempRegKey key;
    // Values under the key (product and user key are the same).
    void SetDword(const wchar_t* name, DWORD value);
    void SetString(const wchar_t* name, const std::wstring& value);
    bool GetDword(const wchar_t* name, DWORD& value) const;
    std::wstring GetString(const wchar_t* name) const;
};

// The news reply body for a message.
std::string MessageReply(int number, const std::string& url = "http://example.invalid/more",
                         const std::string& listAttributes = "", const std::string& html = "<p>Hello</p>");

// A route answering every news request (or, with `channel`, that channel's).
void RouteNews(const std::string& body, const std::string& channel = "");

// The target of each request head ("/linktarget/?...").
std::vector<std::string> RequestTargets();

}  // namespace newstest
