// Reading a whole body from a stream, the two ways its users read: Read
// until it returns 0, or ReadSome until the body is complete.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>

#include "net/http_stream.h"

namespace nettest {

inline std::string ReadAll(CHTTPStream& stream, size_t piece = 4096) {
    std::string body, buffer(piece, '\0');
    for (;;) {
        const size_t n = stream.Read(&buffer[0], piece);
        if (n == 0) break;
        body.append(buffer.data(), n);
    }
    return body;
}

// Between two reads the caller either sleeps a little, as simple polling
// users do, or waits for the stream's own activity.
enum class BetweenReads { kSleep, kWaitForActivity };

inline std::string ReadSomeAll(CHTTPStream& stream, size_t piece = 512,
                               BetweenReads between = BetweenReads::kSleep) {
    std::string body, buffer(piece, '\0');
    const ULONGLONG giveUp = ::GetTickCount64() + 20000;
    while (!stream.IsComplete()) {
        body.append(buffer.data(), stream.ReadSome(&buffer[0], piece));
        if (::GetTickCount64() > giveUp) throw std::runtime_error("ReadSome never completed");
        if (between == BetweenReads::kSleep)
            ::Sleep(2);
        else
            stream.WaitForActivity(100);
    }
    return body;
}

}  // namespace nettest
