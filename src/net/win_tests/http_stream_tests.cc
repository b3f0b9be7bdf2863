// HTTP stream against the scripted loopback server.
#include "net/http_error.h"
#include "net/http_stream.h"
#include "net/socket_error.h"
#include "scripted_server.h"
#include "stream_reading.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>

namespace {

using nettest::HttpResponse;
using nettest::OkChunked;
using nettest::OkWithLength;
using nettest::ReadAll;
using nettest::ReadSomeAll;
using nettest::Redirect;
using nettest::Script;
using nettest::ScriptedServer;

// Used as the default timeout for every Open in this file. The stall test overrides it with 300
// ms.
constexpr uint32_t kTestTimeoutMs = 10000;

// Uses only lowercase letters, so the body stays readable in failure output. For 3000 bytes the
// chunk size is bb8 in hex, which the handwritten chunked case uses.
std::string Pattern(size_t size) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return text;
}

// An empty proxy host and port 0 mean a direct connection. The tests show that Open only prepares
// the transfer: a refused connection or a bad answer surfaces later, as a throw from a read.
bool OpenDirect(CHTTPStream& stream, const std::string& url, uint32_t timeoutMs = kTestTimeoutMs) {
    return stream.Open(url, "", 0, true, timeoutMs);
}

// What a failed transfer threw: its dynamic type and message.
struct Failure {
    // "other" is also possible, for a std::exception subclass that is neither of the two known
    // error types.
    std::string type;  // "socket", "http", "protocol" or "none"
    std::string message;
    // Filled only for socket and HTTP errors, from their code(). It stays 0 otherwise.
    int32_t code = 0;
};

// Catch clauses are tried in order, so the two specific error types are matched before the general
// one. A body that returns normally yields "none".
Failure Catch(const std::function<void()>& body) {
    try {
        body();
    } catch (const CSocketError& e) {
        return {"socket", e.what(), e.code()};
    } catch (const CHTTPError& e) {
        return {"http", e.what(), e.code()};
    } catch (const std::exception& e) {
        // A plain std::exception is what the tests treat as a protocol error, and typeid tells it
        // apart from any derived type.
        return {typeid(e) == typeid(std::exception) ? "protocol" : "other", e.what(), 0};
    }
    return {"none", "", 0};
}

TEST(HttpStreamTest, BodiesByFraming) {
    const std::string body = Pattern(3000);
    struct Case {
        const char* name;
        Script script;
        int64_t lengthAfter;
    };
    const Case cases[] = {
        {"length", Script().Send(OkWithLength(body)), 3000},
        {"chunked", Script().Send(OkChunked(body, 700)), 3000},
        {"chunked with extension and trailer",
         Script().Send(HttpResponse("HTTP/1.1 200 OK", "Transfer-Encoding: chunked\r\n",
                                    "bb8;name=x\r\n" + body + "\r\n0\r\nX-Trailer: 1\r\n\r\n")),
         3000},
        {"close-delimited", Script().Send(HttpResponse("HTTP/1.0 200 OK", "", body)).Close(), 3000},
        {"length with extra bytes after it", Script().Send(OkWithLength(body) + "GARBAGE"), 3000},
    };
    // One server serves all the cases. Routing /body again replaces the script from the previous
    // case.
    ScriptedServer server;
    for (const Case& c : cases) {
        server.Route("/body", c.script);
        CHTTPStream stream;
        ASSERT_TRUE(OpenDirect(stream, server.Url("/body"))) << c.name;
        EXPECT_EQ(body, ReadAll(stream, 1000)) << c.name;
        EXPECT_TRUE(stream.IsComplete()) << c.name;
        // The content length is known once the body is complete, even for chunked or
        // close-delimited bodies, where it becomes the number of bytes received.
        EXPECT_EQ(c.lengthAfter, stream.GetContentLength()) << c.name;
        EXPECT_EQ(3000u, stream.GetBytesReceived()) << c.name;
    }
}

TEST(HttpStreamTest, ResponseSplitAtEveryByte) {
    const std::string body = "0123456789abcdef";
    const std::string responses[] = {OkWithLength(body), OkChunked(body, 5)};
    ScriptedServer server;
    for (const std::string& response : responses) {
        // Every split point is tried, from 1 to size - 1, so that the split falls inside the
        // status line, the headers, a chunk-size line and each CRLF. The 3 ms pause makes the two
        // parts arrive separately.
        for (size_t split = 1; split < response.size(); ++split) {
            server.Route("/split", Script()
                                       .Send(response.substr(0, split))
                                       .Pause(3)
                                       .Send(response.substr(split))
                                       .Close());
            CHTTPStream stream;
            ASSERT_TRUE(OpenDirect(stream, server.Url("/split")));
            EXPECT_EQ(body, ReadAll(stream)) << "split after byte " << split;
            EXPECT_TRUE(stream.IsComplete());
        }
    }
}

TEST(HttpStreamTest, ChunkedBodyDrippedByteByByte) {
    const std::string body = Pattern(200);
    ScriptedServer server;
    // 200 bytes in chunks of 13 is 15 full chunks and one chunk of 5, each sent one byte at a
    // time. The two blocks cover the blocking Read path and the ReadSome path.
    server.Route("/drip", Script().Drip(OkChunked(body, 13)).Close());
    {
        CHTTPStream stream;
        ASSERT_TRUE(OpenDirect(stream, server.Url("/drip")));
        EXPECT_EQ(body, ReadAll(stream, 64));
        EXPECT_EQ(200, stream.GetContentLength());
    }
    {
        CHTTPStream stream;
        ASSERT_TRUE(OpenDirect(stream, server.Url("/drip")));
        EXPECT_EQ(body, ReadSomeAll(stream));
    }
}

TEST(HttpStreamTest, ChunkedBodyEndsOnlyWhenTheServerCloses) {
    ScriptedServer server;
    unique_event sent(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // After the zero-size chunk, the server keeps the connection open for 2 seconds before
    // closing.
    server.Route("/late", Script().Send(OkChunked("hello", 5)).Mark(sent.get()).Pause(2000).Close());
    CHTTPStream stream;
    ASSERT_TRUE(OpenDirect(stream, server.Url("/late")));
    // Reads until the body has come and the server has sent the whole
    // answer, the zero-size chunk included (one send); then once more, so
    // that the reader has seen that chunk too.
    char buffer[64];
    size_t got = 0;
    // Polls for at most 1500 ms, which is well inside the 2000 ms pause, so the close cannot have
    // arrived yet.
    ASSERT_TRUE(nettest::WaitUntil([&] {
        got += stream.ReadSome(buffer + got, sizeof buffer - got);
        return got >= 5 && ::WaitForSingleObject(sent.get(), 0) == WAIT_OBJECT_0;
    }, 1500));
    got += stream.ReadSome(buffer + got, sizeof buffer - got);
    EXPECT_EQ(5u, got);
    EXPECT_FALSE(stream.IsComplete());  // zero-size chunk seen, connection still open
    // The length stays -1 until the connection closes. It then becomes the 5 bytes that arrived.
    EXPECT_EQ(-1, stream.GetContentLength());
    EXPECT_EQ(0u, stream.Read(buffer, sizeof buffer));  // waits for the close
    EXPECT_TRUE(stream.IsComplete());
    EXPECT_EQ(5, stream.GetContentLength());
}

TEST(HttpStreamTest, ZeroContentLength) {
    ScriptedServer server;
    // The connection stalls after the head, so a Read that returns 0 at once shows that completion
    // comes from the zero length, not from a close.
    server.Route("/empty", Script().Send(OkWithLength("")).Stall());
    CHTTPStream stream;
    ASSERT_TRUE(OpenDirect(stream, server.Url("/empty")));
    char buffer[16];
    EXPECT_EQ(0u, stream.Read(buffer, sizeof buffer));
    EXPECT_TRUE(stream.IsComplete());
    EXPECT_EQ(0, stream.GetContentLength());
}

TEST(HttpStreamTest, ReadNeverPassesAKnownLength) {
    ScriptedServer server;
    server.Route("/ten", Script().Send(OkWithLength("0123456789")));
    CHTTPStream stream;
    ASSERT_TRUE(OpenDirect(stream, server.Url("/ten")));
    char buffer[64];
    // A Read for 4 bytes returns 4. The next Read returns only the 6 that remain, even though the
    // buffer has room for 64, and every Read after that returns 0.
    EXPECT_EQ(4u, stream.Read(buffer, 4));
    EXPECT_FALSE(stream.IsComplete());
    EXPECT_EQ(6u, stream.Read(buffer, sizeof buffer));
    EXPECT_EQ("456789", std::string(buffer, 6));
    EXPECT_TRUE(stream.IsComplete());
    EXPECT_EQ(0u, stream.Read(buffer, sizeof buffer));
}

TEST(HttpStreamTest, RequestTextOnTheWire) {
    ScriptedServer server;
    server.Route("/a%20b", Script().Send(OkWithLength("x")));
    CHTTPStream stream;
    ASSERT_TRUE(OpenDirect(stream, server.Url("/a b")));
    ReadAll(stream);
    ASSERT_EQ(1u, server.Requests().size());
    // The space is sent as %20, Host includes the port, and Connection: close is sent, so the
    // server ends the body by closing.
    EXPECT_EQ("GET /a%20b HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                  "\r\nAccept: */*\r\nConnection: close\r\n\r\n",
              server.Requests()[0]);
}

TEST(HttpStreamTest, RedirectsAreFollowedInsideOneRead) {
    ScriptedServer server;
    server.Route("/r1", Script().Send(Redirect(301, server.Url("/r2"))));
    // This hop uses the name localhost instead of the IP address, so the redirects also cross to a
    // different host name.
    server.Route("/r2", Script().Send(Redirect(302, "http://localhost:" + std::to_string(server.Port()) + "/r3")));
    server.Route("/r3", Script().Send(Redirect(307, server.Url("/final"))));
    server.Route("/final", Script().Send(OkWithLength("the end")));
    CHTTPStream stream;
    ASSERT_TRUE(OpenDirect(stream, server.Url("/r1")));
    char buffer[64];
    // A single Read follows all three redirects and returns the final body.
    ASSERT_EQ(7u, stream.Read(buffer, sizeof buffer));
    EXPECT_EQ("the end", std::string(buffer, 7));
    EXPECT_TRUE(stream.IsComplete());
    EXPECT_EQ(4u, server.Requests().size());
}

TEST(HttpStreamTest, RedirectBound) {
    ScriptedServer server;
    // Creates /hop0 to /hop10, each redirecting to the next. /hop10 is then routed again to a
    // plain answer, so /hop0 takes exactly ten redirects.
    for (int i = 0; i < 11; ++i) {
        server.Route("/hop" + std::to_string(i),
                     Script().Send(Redirect(302, server.Url("/hop" + std::to_string(i + 1)))));
    }
    server.Route("/hop10", Script().Send(OkWithLength("ten hops")));
    // /loop redirects to itself forever, so only the limit on redirects ends the reading.
    server.Route("/loop", Script().Send(Redirect(302, server.Url("/loop"))));
    {
        CHTTPStream stream;  // ten redirects are followed
        ASSERT_TRUE(OpenDirect(stream, server.Url("/hop0")));
        EXPECT_EQ("ten hops", ReadAll(stream));
    }
    {
        CHTTPStream stream;  // the eleventh is a protocol error
        ASSERT_TRUE(OpenDirect(stream, server.Url("/loop")));
        const Failure failure = Catch([&] { ReadAll(stream); });
        EXPECT_EQ("protocol", failure.type);
    }
}

TEST(HttpStreamTest, UrlsThatCannotBeRequested) {
    // No server is created in this test, so Winsock is started here before any Open.
    nettest::StartWinsock();
    // Each URL is refused by Open itself: a scheme other than http, a missing scheme, and a port
    // that is not a number.
    const char* urls[] = {"ftp://127.0.0.1/x", "127.0.0.1/x", "http://127.0.0.1:8x/"};
    for (const char* url : urls) {
        CHTTPStream stream;
        EXPECT_FALSE(OpenDirect(stream, url)) << url;
    }
}

// A port nobody listens on.
uint16_t ClosedPort() {
    // Binding to port 0 lets the system pick a free loopback port, which is read back before the
    // socket is closed. Nothing listens on that port afterwards, so a connection to it is refused.
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::closesocket(s);
    return ::ntohs(address.sin_port);
}

TEST(HttpStreamTest, Failures) {
    ScriptedServer server;
    server.Route("/404", Script().Send(HttpResponse("HTTP/1.1 404 Not Found", "Content-Length: 0\r\n", "")));
    server.Route("/304", Script().Send(HttpResponse("HTTP/1.1 304 Not Modified", "", "")));
    server.Route("/half-head", Script().Send("HTTP/1.1 200 OK\r\nContent-Le").Close());
    server.Route("/no-head", Script().Close());
    // Announces 10 bytes, sends 5, then closes. It is checked separately at the end.
    server.Route("/short", Script().Send(HttpResponse("HTTP/1.1 200 OK", "Content-Length: 10\r\n", "12345")).Close());
    // The chunk announces 5 bytes, but only 3 arrive before the close.
    server.Route("/short-chunked", Script().Send(HttpResponse("HTTP/1.1 200 OK", "Transfer-Encoding: chunked\r\n", "5\r\nabc")).Close());
    // "zz" is not a hex chunk size.
    server.Route("/bad-chunk", Script().Send(HttpResponse("HTTP/1.1 200 OK", "Transfer-Encoding: chunked\r\n", "zz\r\n")));
    server.Route("/gzip", Script().Send(HttpResponse("HTTP/1.1 200 OK", "Transfer-Encoding: gzip\r\n", "")));
    server.Route("/http2", Script().Send("HTTP/2.0 200 OK\r\n\r\n"));
    server.Route("/relative", Script().Send(Redirect(302, "/elsewhere")));
    // Sends 3 of the 100000 announced bytes, then performs an abortive reset.
    server.Route("/reset", Script().Send(HttpResponse("HTTP/1.1 200 OK", "Content-Length: 100000\r\n", "abc")).Pause(50).Reset());

    struct Case {
        std::string url;
        const char* type;
        std::string message;  // empty: not compared
    };
    const Case cases[] = {
        {server.Url("/404"), "http", "HTTP Error: Not Found (404)"},
        {server.Url("/304"), "http", "HTTP Error: Not Modified (304)"},
        {server.Url("/half-head"), "protocol", ""},
        {server.Url("/no-head"), "protocol", ""},
        {server.Url("/short-chunked"), "protocol", ""},
        {server.Url("/bad-chunk"), "protocol", ""},
        {server.Url("/gzip"), "protocol", ""},
        {server.Url("/http2"), "protocol", ""},
        {server.Url("/relative"), "protocol", ""},
        // An abortive close reads as a reset or as an early end, by platform.
        {server.Url("/reset"), "failed", ""},
        {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", "socket",
         "Error connecting to host ((10061) Connection refused.)"},
        {"http://vel-rira-no-such-host.invalid/", "socket",
         "Error resolving host name ((11001) Host not found.)"},
    };
    for (const Case& c : cases) {
        // Every case runs through both the blocking Read path and the ReadSome path, and each path
        // must report the same kind of failure.
        for (bool polling : {false, true}) {
            CHTTPStream stream;
            ASSERT_TRUE(OpenDirect(stream, c.url)) << c.url;
            const Failure failure = Catch([&] { polling ? (void)ReadSomeAll(stream) : (void)ReadAll(stream); });
            // "failed" accepts either a socket error or a protocol error, because an abortive
            // close can show up as either one.
            if (std::string(c.type) == "failed") {
                EXPECT_TRUE(failure.type == "socket" || failure.type == "protocol") << failure.type;
            } else {
                EXPECT_EQ(c.type, failure.type) << c.url << (polling ? " ReadSome" : " Read");
            }
            if (!c.message.empty()) {
                EXPECT_EQ(c.message, failure.message) << c.url;
            }
        }
    }

    // A body cut short hands out what came, then fails.
    CHTTPStream stream;
    ASSERT_TRUE(OpenDirect(stream, server.Url("/short")));
    char buffer[64];
    // The 5 bytes that arrived are handed out first. Only the next Read throws.
    EXPECT_EQ(5u, stream.Read(buffer, sizeof buffer));
    EXPECT_FALSE(stream.IsComplete());
    EXPECT_EQ("protocol", Catch([&] { stream.Read(buffer, sizeof buffer); }).type);
}

TEST(HttpStreamTest, StalledServerTimesOutInEveryState) {
    ScriptedServer server;
    // This server accepts the connection and never answers, so the stream is stuck before the
    // head. The second server covers a partial head and a partial body.
    server.Route("*", Script().Stall());  // accepts, never answers
    ScriptedServer late;
    late.Route("/head", Script().Send("HTTP/1.1 200 OK\r\n").Stall());
    late.Route("/body", Script().Send(HttpResponse("HTTP/1.1 200 OK", "Content-Length: 10\r\n", "12")).Stall());
    const std::string urls[] = {server.Url("/"), late.Url("/head"), late.Url("/body")};
    for (const std::string& url : urls) {
        for (bool polling : {false, true}) {
            CHTTPStream stream;
            // The 300 ms timeout keeps the test short. The lower bound of 250 ms allows for the
            // coarse resolution of the tick counter.
            ASSERT_TRUE(OpenDirect(stream, url, 300));
            const ULONGLONG began = ::GetTickCount64();
            const Failure failure = Catch([&] { polling ? (void)ReadSomeAll(stream) : (void)ReadAll(stream); });
            const ULONGLONG took = ::GetTickCount64() - began;
            EXPECT_EQ("socket", failure.type) << url;
            // 10060 is the Winsock connection-timed-out code.
            EXPECT_EQ(10060, failure.code) << url;
            EXPECT_EQ("(10060) Connection timed out.", failure.message);
            EXPECT_GE(took, 250u) << url;
            EXPECT_LT(took, 5000u) << url;
        }
    }
}

TEST(HttpStreamTest, StopEventWakesABlockedRead) {
    ScriptedServer server;
    server.Route("/stall", Script().Send(HttpResponse("HTTP/1.1 200 OK", "Content-Length: 10\r\n", "12")).Stall());
    unique_event stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    CHTTPStream stream;
    stream.SetStopEvent(stop.get());
    ASSERT_TRUE(OpenDirect(stream, server.Url("/stall")));
    // Sets the stop event from another thread after 200 ms, while the main thread is blocked in
    // Read.
    std::thread stopper([&] {
        ::Sleep(200);
        ::SetEvent(stop.get());
    });
    char buffer[64];
    const ULONGLONG began = ::GetTickCount64();
    const size_t got = stream.Read(buffer, sizeof buffer);
    const ULONGLONG took = ::GetTickCount64() - began;
    stopper.join();
    // A stopped Read returns the 2 bytes that had arrived, without throwing. The stream is left
    // incomplete.
    EXPECT_EQ(2u, got);  // what had come before the stop
    EXPECT_LT(took, 3000u);
    EXPECT_FALSE(stream.IsComplete());
    stream.Close();
}

TEST(HttpStreamTest, ReopenAfterCloseAndAfterFailure) {
    ScriptedServer server;
    server.Route("/ok", Script().Send(OkWithLength("fine")));
    server.Route("/404", Script().Send(HttpResponse("HTTP/1.1 404 Not Found", "", "")));
    CHTTPStream stream;
    ASSERT_TRUE(OpenDirect(stream, server.Url("/404")));
    // A 404 throws an HTTP error. The same stream object is then reused after Close.
    EXPECT_EQ("http", Catch([&] { ReadAll(stream); }).type);
    stream.Close();
    ASSERT_TRUE(OpenDirect(stream, server.Url("/ok")));
    EXPECT_EQ("fine", ReadAll(stream));
    // Open on an open stream drops the earlier transfer.
    ASSERT_TRUE(OpenDirect(stream, server.Url("/ok")));
    EXPECT_EQ("fine", ReadAll(stream));
}

TEST(HttpStreamTest, ThroughAProxy) {
    ScriptedServer proxy;  // plays the proxy: answers the absolute-form request itself
    proxy.Route("/via", Script().Send(OkWithLength("proxied")));
    const std::string url = "http://vel-origin.invalid:8123/via";
    // With pre-resolving, the lookup of the .invalid origin fails, but Open and the read still
    // succeed through the proxy.
    for (bool preResolve : {false, true}) {
        CHTTPStream stream;
        ASSERT_TRUE(stream.Open(url, "127.0.0.1", proxy.Port(), preResolve, kTestTimeoutMs));
        // With pre-resolving, the origin lookup fails and is ignored.
        EXPECT_EQ("proxied", ReadAll(stream));
    }
    const std::vector<std::string> requests = proxy.Requests();
    ASSERT_EQ(2u, requests.size());
    // Through the proxy, the request line carries the absolute URL including its port, and no Host
    // header is sent.
    EXPECT_EQ("GET " + url + " HTTP/1.1\r\nAccept: */*\r\nConnection: close\r\n\r\n", requests[0]);
}

TEST(HttpStreamTest, LongUrlThroughAProxy) {
    // The proxy request line carries the whole URL, whatever its length.
    ScriptedServer proxy;
    proxy.Route("/long", Script().Send(OkWithLength("long ok")));
    // The URL is over 20000 characters long and must reach the proxy unshortened in the request
    // line.
    const std::string url = "http://vel-origin.invalid/long?q=" + std::string(20000, 'x');
    CHTTPStream stream;
    ASSERT_TRUE(stream.Open(url, "127.0.0.1", proxy.Port(), false, kTestTimeoutMs));
    EXPECT_EQ("long ok", ReadAll(stream));
    ASSERT_EQ(1u, proxy.Requests().size());
    EXPECT_EQ(0u, proxy.Requests()[0].find("GET " + url + " HTTP/1.1\r\n"));
}

TEST(HttpStreamTest, ThroughTheApplicationsProxySettings) {
    ScriptedServer proxy;
    proxy.Route("/set", Script().Send(OkWithLength("explicit")));
    ProxySettings settings;
    settings.host = "127.0.0.1";
    settings.port = proxy.Port();
    settings.preResolve = false;
    // set must be true for these settings to route the request through the proxy.
    settings.set = true;
    CHTTPStream stream;
    ASSERT_TRUE(stream.Open("http://vel-origin.invalid/set", settings));
    EXPECT_EQ("explicit", ReadAll(stream));
    ASSERT_EQ(1u, proxy.Requests().size());
    EXPECT_EQ(0u, proxy.Requests()[0].find("GET http://vel-origin.invalid/set HTTP/1.1\r\n"));
}

}  // namespace
