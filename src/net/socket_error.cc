/*
 * Turns Winsock error codes into fixed English texts and builds CSocketError messages from them.
 * SocketErrorText looks a code up in a static table. The constructor combines that text with the
 * caller's own text.
 */
#include "net/socket_error.h"

namespace {

// One table row: a code and the text returned for it, which begins with the code in parentheses.
struct CodeText {
    int32_t code;
    const char* text;
};

// 10101 (WSAEDISCON) has carried the number 10094 in its text since the
// first release; callers and logs compare these strings, so it stays.
constexpr CodeText kCodeTexts[] = {
    {10004, "(10004) Interrupted function call."},
    {10013, "(10013) Permission denied. An attempt was made to access a socket in a way "
            "forbidden by its access permissions."},
    {10014, "(10014) Bad address."},
    {10022, "(10022) Invalid argument."},
    {10024, "(10024) Too many open files."},
    {10035, "(10035) Resource temporarily unavailable."},
    {10036, "(10036) Operation now in progress."},
    {10037, "(10037) Operation already in progress."},
    {10038, "(10038) Socket operation on non-socket."},
    {10039, "(10039) Destination address required."},
    {10040, "(10040) Message too long."},
    {10041, "(10041) Protocol wrong type for socket."},
    {10042, "(10042) Bad protocol option."},
    {10043, "(10043) Protocol not supported."},
    {10044, "(10044) Socket type not supported."},
    {10045, "(10045) Operation not supported."},
    {10046, "(10046) Protocol family not supported."},
    {10047, "(10047) Address family not supported by protocol family."},
    {10048, "(10048) Address already in use."},
    {10049, "(10049) Cannot assign requested address."},
    {10050, "(10050) Network is down."},
    {10051, "(10051) Network is unreachable."},
    {10052, "(10052) Network dropped connection on reset."},
    {10053, "(10053) Software caused connection abort."},
    {10054, "(10054) Connection reset by peer."},
    {10055, "(10055) No buffer space available."},
    {10056, "(10056) Socket is already connected."},
    {10057, "(10057) Socket is not connected."},
    {10058, "(10058) Cannot send after socket shutdown."},
    {10060, "(10060) Connection timed out."},
    {10061, "(10061) Connection refused."},
    {10064, "(10064) Host is down."},
    {10065, "(10065) No route to host."},
    {10067, "(10067) Too many processes."},
    {10091, "(10091) Network subsystem is unavailable."},
    {10092, "(10092) WINSOCK.DLL version out of range."},
    {10093, "(10093) Successful WSAStartup not yet performed."},
    {10101, "(10094) Graceful shutdown in progress."},
    {11001, "(11001) Host not found."},
    {11002, "(11002) Non-authoritative host not found."},
    {11003, "(11003) This is a non-recoverable error."},
    {11004, "(11004) Valid name, no data record of requested type."},
};

}  // namespace

// Linear search of the table. The returned pointer refers to a string literal and stays valid for
// the whole program.
const char* SocketErrorText(int32_t code) {
    for (const CodeText& entry : kCodeTexts) {
        if (entry.code == code) return entry.text;
    }
    // The fallback text for any code not in the table, including 0 and negative codes.
    return "An unknown error occurred.";
}

CSocketError::CSocketError(int32_t code, const std::string& text) : code_(code) {
    // kNoCode means there is no code to describe, so the caller's text stands alone, even when it
    // is empty.
    if (code == kNoCode) {
        message_ = text;
    } else if (text.empty()) {
        message_ = SocketErrorText(code);
    } else {
        // Example: code 10061 with "Error connecting to host" gives "Error connecting to host
        // ((10061) Connection refused.)".
        message_ = text + " (" + SocketErrorText(code) + ")";
    }
}
