// The command line the library gives the update mediator:
//   "FOLDER\vel_updateMediator.exe" WINDOW MESSAGE TOKEN[ INSTALL-ARGUMENTS]
// WINDOW, MESSAGE and TOKEN are upper-case hexadecimal words ("%X %X %X");
// TOKEN is the installation's secret, which the mediator gives back as the
// lParam of its message (the library ignores the message without it); the
// install arguments follow as the installer is to receive them. Platform-free so
// that the reading is tested natively.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mediator {

// Messages the mediator may post: the application's own range (WM_USER and
// above). A system message (WM_CLOSE, WM_QUIT, ...) named on the command
// line would make the mediator act on the window instead of reporting to it.
constexpr std::uint32_t kFirstMessage = 0x0400;
constexpr std::uint32_t kLastMessage = 0xFFFF;

struct MediatorCommand {
    std::uint64_t window = 0;
    std::uint32_t message = 0;
    std::uint32_t token = 0;
    std::wstring installArgs;  // as it stands, without the separating blank
};

// Nothing when a word is missing, is not hexadecimal, is too long for its
// value, names a message outside [kFirstMessage, kLastMessage], or the
// token is 0.
std::optional<MediatorCommand> ParseMediatorCommandLine(std::wstring_view commandLine);

}  // namespace mediator
