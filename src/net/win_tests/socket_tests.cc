// Socket layer: error texts and the event socket against a loopback server.
#include "net/event_socket.h"
#include "net/socket_error.h"
#include "scripted_server.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using nettest::Script;
using nettest::ScriptedServer;

// Each case gives the expected what() for one code and text. With a text and a known code the
// table's text goes in parentheses after it, for example "Error resolving host name ((11001) Host
// not found.)". With an empty text only the table's text remains. An unknown code, including 0,
// gets "An unknown error occurred." without a number. A code of -1 leaves the given text alone,
// even when it is empty.
TEST(SocketErrorTest, MessageFromCodeAndText) {
    struct Case {
        int32_t code;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {11001, "Error resolving host name", "Error resolving host name ((11001) Host not found.)"},
        {10101, "", "(10094) Graceful shutdown in progress."},
        {10061, "", "(10061) Connection refused."},
        {10060, "", "(10060) Connection timed out."},
        {12345, "Socket read error", "Socket read error (An unknown error occurred.)"},
        {0, "", "An unknown error occurred."},
        {-1, "just text", "just text"},
        {-1, "", ""},
    };
    for (const Case& c : cases) {
        const CSocketError error(c.code, c.text);
        EXPECT_STREQ(c.message, error.what()) << c.code;
        EXPECT_EQ(c.code, error.code());
    }
    // A copied error must carry the same message text as the one it was copied from.
    const CSocketError original(10054, "x");
    const CSocketError copy = original;
    EXPECT_STREQ(original.what(), copy.what());
}

// Every code listed here is five digits long, so "(" plus the number plus ") " is exactly the
// first 8 characters of its table text.
TEST(SocketErrorTest, EveryTableCodeCarriesItsNumber) {
    const int32_t codes[] = {10004, 10013, 10014, 10022, 10024, 10035, 10036, 10037, 10038, 10039,
                             10040, 10041, 10042, 10043, 10044, 10045, 10046, 10047, 10048, 10049,
                             10050, 10051, 10052, 10053, 10054, 10055, 10056, 10057, 10058, 10060,
                             10061, 10064, 10065, 10067, 10091, 10092, 10093, 11001, 11002, 11003,
                             11004};
    for (int32_t code : codes) {
        EXPECT_EQ("(" + std::to_string(code) + ") ", std::string(SocketErrorText(code)).substr(0, 8))
            << code;
    }
}

// INADDR_LOOPBACK in network byte order, the form Connect takes the address in.
uint32_t Loopback() { return ::htonl(INADDR_LOOPBACK); }

// Waits on the socket's event until pred holds, up to a few seconds.
template <typename Pred>
bool WaitFor(CEventSocket& socket, Pred pred) {
    // Five seconds in all. Each wait lasts at most 50 ms, so pred is checked again at least that
    // often even when the event is never set.
    const ULONGLONG give_up = ::GetTickCount64() + 5000;
    while (!pred()) {
        if (::GetTickCount64() > give_up) return false;
        ::WaitForSingleObject(socket.GetEvent(), 50);
    }
    return true;
}

// A port on which nobody listens: bound once, then released.
uint16_t ClosedPort() {
    // Binding to port 0 lets the system pick a free port, and getsockname reads that port back.
    // Closing the socket releases the port, so nothing listens there afterwards.
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = Loopback();
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::closesocket(s);
    return ::ntohs(address.sin_port);
}

// A socket that was never connected reports no connection and returns 0 from Receive and Send. It
// also has no event yet.
TEST(EventSocketTest, NewAndClosedObjectsReportNothing) {
    nettest::StartWinsock();
    CEventSocket socket;
    char byte;
    EXPECT_FALSE(socket.IsConnected());
    EXPECT_EQ(0, socket.Receive(&byte, 1));
    EXPECT_EQ(0, socket.Send("x", 1));
    EXPECT_EQ(nullptr, socket.GetEvent());
}

TEST(EventSocketTest, RefusedConnectIsSeenThroughTheEvent) {
    nettest::StartWinsock();
    CEventSocket socket;
    // Connect returns true even though the port is closed. The refusal arrives later and is seen
    // through the event.
    ASSERT_TRUE(socket.Connect(Loopback(), ClosedPort()));
    // IsConnected turns true once the connect attempt has ended, even when it failed.
    // ConnectFailed tells the two outcomes apart.
    ASSERT_TRUE(WaitFor(socket, [&] { return socket.IsConnected(); }));
    EXPECT_TRUE(socket.ConnectFailed());
    EXPECT_EQ(10061, socket.GetConnectError());
    EXPECT_EQ(10061, socket.GetLastError());

    // Close clears the state, so the last error drops back to 0.
    socket.Close();
    EXPECT_FALSE(socket.IsConnected());
    EXPECT_EQ(0, socket.GetLastError());
}

TEST(EventSocketTest, ExchangeThenOrderlyClose) {
    ScriptedServer server;
    // The server answers "/hello" with these bytes and then closes the connection in an orderly
    // way.
    server.Route("/hello", Script().Send("hi there").Close());
    CEventSocket socket;
    ASSERT_TRUE(socket.Connect(Loopback(), server.Port()));

    char buffer[64];
    // Before the answer is there, a receive is "nothing now", not an error.
    EXPECT_EQ(0, socket.Receive(buffer, sizeof buffer));

    const std::string request = "GET /hello HTTP/1.1\r\n\r\n";
    size_t sent = 0;
    ASSERT_TRUE(WaitFor(socket, [&] {
        // Send may take only part of the request. sent keeps the offset, so the next call sends
        // the rest.
        const int32_t n = socket.Send(request.data() + sent, static_cast<int32_t>(request.size() - sent));
        if (n > 0) sent += static_cast<size_t>(n);
        return sent == request.size();
    }));

    std::string got;
    int32_t last = 0;
    ASSERT_TRUE(WaitFor(socket, [&] {
        last = socket.Receive(buffer, sizeof buffer);
        if (last > 0) got.append(buffer, static_cast<size_t>(last));
        // Receive returns the byte count when data came, 0 when nothing is there yet, and -2 once
        // the peer has closed in an orderly way. The loop gathers bytes until it gets -2.
        return last == -2;
    }));
    EXPECT_EQ("hi there", got);
    // After the close, Peek also returns -2. HasReadError stays false because the server closed
    // the connection normally.
    EXPECT_TRUE(WaitFor(socket, [&] { socket.Peek(buffer, 1); return socket.IsClosed(); }));
    EXPECT_EQ(-2, socket.Peek(buffer, 1));
    EXPECT_FALSE(socket.HasReadError());
}

}  // namespace
