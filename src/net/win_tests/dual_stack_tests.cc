// IPv6 and dual stack: literals, the connect race between the families and
// its stop. The tests through a name that resolves to both families need
// kDualName in the hosts file (dual_stack_test.sh puts it there for its run)
// and skip without it.
#include "net/connect_race.h"
#include "net/host_finder.h"
#include "net/http_stream.h"
#include "net/socket_error.h"
#include "scripted_server.h"
#include "stream_reading.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

using nettest::BlackHole;
using nettest::Family;
using nettest::OkWithLength;
using nettest::ReadAll;
using nettest::ReadSomeAll;
using nettest::Redirect;
using nettest::Script;
using nettest::ScriptedServer;

// Generous time for one fetch; the tests that measure speed check their own tighter bounds.
constexpr uint32_t kTestTimeoutMs = 10000;
const char kDualName[] = "vel-rira-dual.test";

// Whether kDualName gives an address of each family.
bool DualNameResolves() {
    nettest::StartWinsock();
    unique_event done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    AsyncHostFinder finder;
    finder.Start(kDualName, done.get());
    // A lookup that does not finish within ten seconds counts as the name not resolving, so the
    // tests that need it skip.
    if (::WaitForSingleObject(done.get(), 10000) != WAIT_OBJECT_0) return false;
    bool v4 = false, v6 = false;
    for (const ResolvedAddress& address : finder.GetAddresses()) {
        v4 |= address.Family() == AF_INET;
        v6 |= address.Family() == AF_INET6;
    }
    return v4 && v6;
}

// Expands to an if statement ending in GTEST_SKIP, so it must sit at the top level of a test body,
// where the skip returns from the test.
#define REQUIRE_DUAL_NAME()                                                              \
    if (!DualNameResolves()) GTEST_SKIP() << kDualName << " is not in the hosts file with both families"

std::string DualUrl(uint16_t port, const std::string& path) {
    return "http://" + std::string(kDualName) + ":" + std::to_string(port) + path;
}

// Builds the loopback address of one family with no port; the port is given to ConnectRace::Start
// separately.
ResolvedAddress Loopback(Family family) {
    ResolvedAddress address;
    if (family == Family::V6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_addr = in6addr_loopback;
        address.length = sizeof *v6;
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
        v4->sin_family = AF_INET;
        v4->sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
        address.length = sizeof *v4;
    }
    return address;
}

// Drives a race the way the stream does until it ends; returns its outcome.
ConnectRace::Outcome RunRace(ConnectRace& race, DWORD giveUpMs) {
    const ULONGLONG giveUp = ::GetTickCount64() + giveUpMs;
    for (;;) {
        const ConnectRace::Outcome outcome = race.Poll();
        // Returns once the race is decided, or the still-Pending outcome once giveUp has passed,
        // so a stuck race ends the loop after about giveUpMs.
        if (outcome != ConnectRace::Outcome::Pending || ::GetTickCount64() > giveUp) return outcome;
        HANDLE handles[MAXIMUM_WAIT_OBJECTS];
        DWORD count = 0;
        race.AddWaitHandles(handles, count, MAXIMUM_WAIT_OBJECTS);
        // Waits at most 100 ms, and less when the next attempt is due sooner, so a delayed attempt
        // is polled near its start. With no handles to wait on it just sleeps.
        const DWORD limit = std::min<DWORD>(race.MsUntilNextAttempt(), 100);
        if (count == 0)
            ::Sleep(limit);
        else
            ::WaitForMultipleObjects(count, handles, FALSE, limit);
    }
}

TEST(DualStack, LiteralsOfBothFamiliesAndTheirHostLines) {
    for (Family family : {Family::V6, Family::V4}) {
        ScriptedServer server(family);
        server.Route("/x", Script().Send(OkWithLength("over one family")));
        CHTTPStream stream;
        ASSERT_TRUE(stream.Open(server.Url("/x"), "", 0, true, kTestTimeoutMs));
        EXPECT_EQ("over one family", ReadAll(stream));
        const std::string host = family == Family::V6 ? "[::1]" : "127.0.0.1";
        ASSERT_EQ(1u, server.Requests().size());
        EXPECT_NE(std::string::npos,
                  server.Requests()[0].find("\r\nHost: " + host + ":" + std::to_string(server.Port()) + "\r\n"));
    }
}

TEST(DualStack, RedirectsBetweenTheFamilies) {
    ScriptedServer v4;
    ScriptedServer v6(Family::V6);
    v4.Route("/start", Script().Send(Redirect(302, v6.Url("/there"))));
    v6.Route("/there", Script().Send(Redirect(301, v4.Url("/back"))));
    v4.Route("/back", Script().Send(OkWithLength("home again")));
    CHTTPStream stream;
    ASSERT_TRUE(stream.Open(v4.Url("/start"), "", 0, true, kTestTimeoutMs));
    EXPECT_EQ("home again", ReadSomeAll(stream, 512, nettest::BetweenReads::kWaitForActivity));
}

TEST(DualStack, ProxyGivenAsAnIPv6Literal) {
    ScriptedServer proxy(Family::V6);
    proxy.Route("/via", Script().Send(OkWithLength("proxied")));
    const std::string url = "http://[fd00::7]:8123/via";
    // The proxy host is accepted both bare and in brackets; both requests must reach the same IPv6
    // proxy.
    for (const char* proxyHost : {"::1", "[::1]"}) {
        CHTTPStream stream;
        ASSERT_TRUE(stream.Open(url, proxyHost, proxy.Port(), false, kTestTimeoutMs)) << proxyHost;
        EXPECT_EQ("proxied", ReadAll(stream)) << proxyHost;
    }
    ASSERT_EQ(2u, proxy.Requests().size());
    // Through a proxy the request line carries the whole target URL, so the fd00 target is only
    // named in it.
    EXPECT_EQ(0u, proxy.Requests()[0].find("GET " + url + " HTTP/1.1\r\n"));
}

TEST(DualStack, RaceMovesOnFromABlackHoledAddressAfterTheDelay) {
    // The same port on both families: IPv6 swallows, IPv4 answers.
    BlackHole hole(Family::V6);
    // Listens on the hole's port, so one port number meets the black hole on IPv6 and the server
    // on IPv4.
    ScriptedServer server(Family::V4, hole.Port());
    ConnectRace race;
    const ULONGLONG began = ::GetTickCount64();
    race.Start({Loopback(Family::V4), Loopback(Family::V6)}, hole.Port());
    ASSERT_EQ(ConnectRace::Outcome::Won, RunRace(race, 5000));
    const ULONGLONG took = ::GetTickCount64() - began;
    std::printf("race over a black-holed IPv6 address won after %llu ms\n", took);
    // The 20 ms slack covers the coarse tick count; a win no sooner than the attempt delay shows
    // IPv4 started only after the delay.
    EXPECT_GE(took, ConnectRace::kAttemptDelayMs - 20);  // IPv6 went first
    EXPECT_LT(took, 1000u);
    CEventSocket winner;
    race.TakeWinner(winner);
    EXPECT_TRUE(winner.IsOpen());
    // The server may register the connection after TakeWinner returns, so its count is polled for
    // up to five seconds.
    EXPECT_TRUE(nettest::WaitUntil([&] { return server.Connections() == 1; }, 5000));
}

TEST(DualStack, RaceTakesTheNextAddressAtOnceWhenOneIsRefused) {
    ScriptedServer server(Family::V4);
    // Nothing listens on [::1] at the server's port: refused.
    ConnectRace race;
    const ULONGLONG began = ::GetTickCount64();
    race.Start({Loopback(Family::V6), Loopback(Family::V4)}, server.Port());
    ASSERT_EQ(ConnectRace::Outcome::Won, RunRace(race, 5000));
    // Winning within kAttemptDelayMs shows the refusal started the IPv4 attempt without waiting
    // out the delay.
    EXPECT_LT(::GetTickCount64() - began, ConnectRace::kAttemptDelayMs);
}

TEST(DualStack, RaceFailsWhenEveryAddressIsRefused) {
    uint16_t port = 0;
    {
        ScriptedServer gone;  // a port that was free a moment ago
        port = gone.Port();
    }
    ConnectRace race;
    race.Start({Loopback(Family::V6), Loopback(Family::V4)}, port);
    ASSERT_EQ(ConnectRace::Outcome::Failed, RunRace(race, 5000));
    // With both attempts refused, the race reports the refusal code and that a connect attempt
    // failed.
    EXPECT_EQ(WSAECONNREFUSED, race.LastError());
    EXPECT_TRUE(race.SawConnectFailure());

    CHTTPStream stream;
    // Open returns true here; the refusal surfaces on the first read as a CSocketError whose
    // message starts with Error connecting to host.
    ASSERT_TRUE(stream.Open("http://[::1]:" + std::to_string(port) + "/", "", 0, true, kTestTimeoutMs));
    try {
        ReadAll(stream);
        ADD_FAILURE() << "no failure";
    } catch (const CSocketError& e) {
        EXPECT_EQ(WSAECONNREFUSED, e.code());
        EXPECT_EQ(0, std::string(e.what()).find("Error connecting to host"));
    }
}

TEST(DualStack, NameOfBothFamiliesWithTheIPv6PathBroken) {
    REQUIRE_DUAL_NAME();
    BlackHole hole(Family::V6);
    ScriptedServer server(Family::V4, hole.Port());
    server.Route("/x", Script().Send(OkWithLength("over IPv4")));
    CHTTPStream stream;
    const ULONGLONG began = ::GetTickCount64();
    ASSERT_TRUE(stream.Open(DualUrl(hole.Port(), "/x"), "", 0, true, kTestTimeoutMs));
    EXPECT_EQ("over IPv4", ReadAll(stream));
    const ULONGLONG took = ::GetTickCount64() - began;
    std::printf("name with a black-holed IPv6 address fetched after %llu ms\n", took);
    // Under a second means the race moved on to IPv4 rather than waiting for the IPv6 connect to
    // give up.
    EXPECT_LT(took, 1000u);
}

TEST(DualStack, NameOfBothFamiliesEachServedAlone) {
    REQUIRE_DUAL_NAME();
    for (Family family : {Family::V6, Family::V4}) {
        ScriptedServer server(family);
        server.Route("/x", Script().Send(OkWithLength("one family")));
        CHTTPStream stream;
        ASSERT_TRUE(stream.Open(DualUrl(server.Port(), "/x"), "", 0, true, kTestTimeoutMs));
        EXPECT_EQ("one family", ReadAll(stream));
        ASSERT_EQ(1u, server.Requests().size());
        // The Host line keeps the name, not the address that answered.
        EXPECT_NE(std::string::npos, server.Requests()[0].find("\r\nHost: " + std::string(kDualName) + ":"));
    }
}

TEST(DualStack, StopDuringARaceReturnsAtOnce) {
    REQUIRE_DUAL_NAME();
    BlackHole v6(Family::V6);
    // Both families swallow connects on one port, so no attempt wins and only the stop can end the
    // read.
    BlackHole v4(Family::V4, v6.Port());
    unique_event stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    CHTTPStream stream;
    stream.SetStopEvent(stop.get());
    ASSERT_TRUE(stream.Open(DualUrl(v6.Port(), "/"), "", 0, true, kTestTimeoutMs));
    ULONGLONG stoppedAt = 0;
    // Sets the stop event from another thread 400 ms in; the blocked Read must then return 0
    // within 150 ms.
    std::thread stopper([&] {
        ::Sleep(400);  // both attempts are running by now
        stoppedAt = ::GetTickCount64();
        ::SetEvent(stop.get());
    });
    char buffer[64];
    const size_t got = stream.Read(buffer, sizeof buffer);
    const ULONGLONG returnedAt = ::GetTickCount64();
    stopper.join();
    EXPECT_EQ(0u, got);
    EXPECT_LT(returnedAt - stoppedAt, 150u);
    stream.Close();
}

TEST(DualStack, TimeOutDuringARace) {
    REQUIRE_DUAL_NAME();
    BlackHole v6(Family::V6);
    BlackHole v4(Family::V4, v6.Port());
    CHTTPStream stream;
    // A 700 ms time-out with both families black-holed: the read must throw WSAETIMEDOUT, and
    // within two seconds.
    ASSERT_TRUE(stream.Open(DualUrl(v6.Port(), "/"), "", 0, true, 700));
    const ULONGLONG began = ::GetTickCount64();
    try {
        ReadAll(stream);
        ADD_FAILURE() << "no time-out";
    } catch (const CSocketError& e) {
        EXPECT_EQ(WSAETIMEDOUT, e.code());
    }
    EXPECT_LT(::GetTickCount64() - began, 2000u);
}

}  // namespace
