// Host finder: literals at once, names on a pool thread.
#include "net/host_finder.h"
#include "scripted_server.h"

#include <gtest/gtest.h>


namespace {

// Reads the stored address as IPv4; meaningful only when Family() is AF_INET.
const sockaddr_in& V4(const ResolvedAddress& address) {
    return *reinterpret_cast<const sockaddr_in*>(&address.storage);
}
const sockaddr_in6& V6(const ResolvedAddress& address) {
    return *reinterpret_cast<const sockaddr_in6*>(&address.storage);
}

// Each test gets a fresh finder and a manual-reset event, created unsignalled, which Start is
// given to set when its result is ready.
class HostFinderTest : public ::testing::Test {
protected:
    void SetUp() override {
        nettest::StartWinsock();
        done_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    }
    bool Signalled(DWORD ms) { return ::WaitForSingleObject(done_.get(), ms) == WAIT_OBJECT_0; }

    unique_event done_;
    AsyncHostFinder finder_;
};

// For a literal, Start sets the event before it returns, so a zero wait must already see it and
// the finder is never busy.
TEST_F(HostFinderTest, LiteralsResolveInsideStart) {
    struct Case {
        const char* host;
        int family;
    } cases[] = {
        {"127.0.0.1", AF_INET},
        {"10.1", AF_INET},  // read the way inet_addr reads it: 10.0.0.1
        {"::1", AF_INET6},
        {"[::1]", AF_INET6},  // as a proxy setting may give it
        {"fd00::2", AF_INET6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        ::ResetEvent(done_.get());
        finder_.Start(c.host, done_.get());
        EXPECT_TRUE(Signalled(0));
        EXPECT_FALSE(finder_.IsBusy());
        const std::vector<ResolvedAddress> addresses = finder_.GetAddresses();
        ASSERT_EQ(1u, addresses.size());
        EXPECT_EQ(c.family, addresses[0].Family());
        EXPECT_EQ(nullptr, finder_.GetError());
    }
    finder_.Start("10.1", done_.get());
    EXPECT_EQ(::inet_addr("10.0.0.1"), V4(finder_.GetAddresses()[0]).sin_addr.s_addr);
    finder_.Start("[::1]", done_.get());
    EXPECT_TRUE(IN6_IS_ADDR_LOOPBACK(&V6(finder_.GetAddresses()[0]).sin6_addr));
}

// A bracketed literal that does not parse is reported at once, with no lookup, and with the same
// code as an unknown name.
TEST_F(HostFinderTest, MalformedV6LiteralIsNotFound) {
    finder_.Start("[::1::2]", done_.get());
    EXPECT_TRUE(Signalled(0));
    EXPECT_TRUE(finder_.GetAddresses().empty());
    std::unique_ptr<CSocketError> error = finder_.GetError();
    ASSERT_NE(nullptr, error);
    EXPECT_EQ(11001, error->code());
}

TEST_F(HostFinderTest, NameResolvesOnTheWorker) {
    finder_.Start("localhost", done_.get());
    ASSERT_TRUE(Signalled(10000));
    EXPECT_FALSE(finder_.IsBusy());
    const std::vector<ResolvedAddress> addresses = finder_.GetAddresses();
    ASSERT_FALSE(addresses.empty());
    bool loopback = false;
    for (const ResolvedAddress& address : addresses) {
        if (address.Family() == AF_INET) loopback |= V4(address).sin_addr.s_addr == ::htonl(INADDR_LOOPBACK);
        if (address.Family() == AF_INET6) loopback |= IN6_IS_ADDR_LOOPBACK(&V6(address).sin6_addr) != 0;
    }
    EXPECT_TRUE(loopback);
}

TEST_F(HostFinderTest, UnknownNameGivesAnErrorCopyEachTime) {
    finder_.Start("vel-rira-no-such-host.invalid", done_.get());
    ASSERT_TRUE(Signalled(20000));
    EXPECT_FALSE(finder_.IsBusy());
    EXPECT_TRUE(finder_.GetAddresses().empty());
    // GetError hands out a new object on each call, so releasing the first copy leaves the
    // finder's error for the second call.
    std::unique_ptr<CSocketError> first = finder_.GetError();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(11001, first->code());
    EXPECT_STREQ("Error resolving host name ((11001) Host not found.)", first->what());
    first.reset();
    std::unique_ptr<CSocketError> second = finder_.GetError();
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(11001, second->code());
}

// Zero-time checks would fail here, hence the ten-second wait.
TEST_F(HostFinderTest, AllOnesIsNotALiteral) {
    // 255.255.255.255 equals INADDR_NONE, so it goes to the resolver: the
    // event is set by the lookup on the pool, not inside Start.
    finder_.Start("255.255.255.255", done_.get());
    ASSERT_TRUE(Signalled(10000));
    EXPECT_FALSE(finder_.IsBusy());
}

TEST_F(HostFinderTest, ResetAbandonsTheLookupAtOnceAndTheFinderIsReusable) {
    finder_.Start("localhost", done_.get());
    const ULONGLONG before = ::GetTickCount64();
    finder_.Reset();
    // Reset returns within 50 ms although the lookup may still be running, and leaves neither
    // addresses nor an error behind.
    EXPECT_LT(::GetTickCount64() - before, 50u);
    EXPECT_FALSE(finder_.IsBusy());
    EXPECT_TRUE(finder_.GetAddresses().empty());
    EXPECT_EQ(nullptr, finder_.GetError());
    // After the Reset the abandoned lookup never sets the event it was
    // given (one that ended before the Reset may have set it already).
    ::ResetEvent(done_.get());
    EXPECT_FALSE(Signalled(300));

    // The same finder and event serve a new lookup right after the Reset.
    finder_.Start("localhost", done_.get());
    ASSERT_TRUE(Signalled(10000));
    EXPECT_FALSE(finder_.GetAddresses().empty());

    // A literal after a name lookup: the earlier result is gone.
    ::ResetEvent(done_.get());
    finder_.Start("10.1.2.3", done_.get());
    EXPECT_TRUE(Signalled(0));
    ASSERT_EQ(1u, finder_.GetAddresses().size());
    EXPECT_EQ(::inet_addr("10.1.2.3"), V4(finder_.GetAddresses()[0]).sin_addr.s_addr);
}

TEST_F(HostFinderTest, ManyLookupsInARowLeaveNothingBehind) {
    for (int i = 0; i < 20; ++i) {
        ::ResetEvent(done_.get());
        finder_.Start("localhost", done_.get());
        // Odd passes wait for the result; even passes start the next lookup while one may still
        // run, so Start must replace an unfinished lookup.
        if (i % 2) {
            ASSERT_TRUE(Signalled(10000));
        }
    }
    finder_.Reset();
    EXPECT_FALSE(finder_.IsBusy());
}

}  // namespace
