// Socket-layer failures: a Winsock error code and a message that embeds a
// fixed English text for that code.
//
// Platform-free: the codes are Winsock's; other platforms map onto them.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

// Fixed text for a Winsock error code, "An unknown error occurred." for
// codes outside the table.
const char* SocketErrorText(int32_t code);

class CSocketError : public std::exception {
public:
    static constexpr int32_t kNoCode = -1;

    // text may be empty; the message then is the code's text alone.
    CSocketError(int32_t code, const std::string& text);

    int32_t code() const noexcept { return code_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    int32_t code_;
    std::string message_;
};
