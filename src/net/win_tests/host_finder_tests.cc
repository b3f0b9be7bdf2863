// Host finder: literals at once, names on the finder's worker.
#include "net/host_finder.h"
#include "scripted_server.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

uint32_t FirstAddress(const hostent* entry) {
    uint32_t address = 0;
    std::memcpy(&address, entry->h_addr_list[0], sizeof address);
    return address;
}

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

TEST_F(HostFinderTest, DottedLiteralResolvesInsideStart) {
    finder_.Start("127.0.0.1", done_.get());
    EXPECT_TRUE(Signalled(0));
    EXPECT_FALSE(finder_.IsBusy());
    const hostent* entry = finder_.GetResult();
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(AF_INET, entry->h_addrtype);
    EXPECT_EQ(4, entry->h_length);
    EXPECT_EQ(::htonl(INADDR_LOOPBACK), FirstAddress(entry));
    EXPECT_STREQ("127.0.0.1", entry->h_name);
    EXPECT_EQ(nullptr, entry->h_addr_list[1]);
    EXPECT_EQ(nullptr, finder_.GetError());
}

TEST_F(HostFinderTest, NameResolvesOnTheWorker) {
    finder_.Start("localhost", done_.get());
    ASSERT_TRUE(Signalled(10000));
    EXPECT_FALSE(finder_.IsBusy());
    const hostent* entry = finder_.GetResult();
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(AF_INET, entry->h_addrtype);
    EXPECT_EQ(::htonl(INADDR_LOOPBACK), FirstAddress(entry));
}

TEST_F(HostFinderTest, UnknownNameGivesAnErrorCopyEachTime) {
    finder_.Start("vel-rira-no-such-host.invalid", done_.get());
    ASSERT_TRUE(Signalled(20000));
    EXPECT_FALSE(finder_.IsBusy());
    EXPECT_EQ(nullptr, finder_.GetResult());
    std::unique_ptr<CSocketError> first = finder_.GetError();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(11001, first->code());
    EXPECT_STREQ("Error resolving host name ((11001) Host not found.)", first->what());
    first.reset();
    std::unique_ptr<CSocketError> second = finder_.GetError();
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(11001, second->code());
}

TEST_F(HostFinderTest, QuickFailureIsNeverTakenForARefusal) {
    // The resolver may answer "host not found" before Start has seen the
    // worker issue its request. That answer belongs to the lookup: Start
    // must not throw it, and it reaches the caller through the event.
    for (int i = 0; i < 40; ++i) {
        ::ResetEvent(done_.get());
        ASSERT_NO_THROW(finder_.Start("vel-rira-no-such-host.invalid", done_.get())) << "lookup " << i;
        ASSERT_TRUE(Signalled(20000)) << "lookup " << i;
        std::unique_ptr<CSocketError> error = finder_.GetError();
        ASSERT_NE(nullptr, error) << "lookup " << i;
        EXPECT_EQ(11001, error->code());
    }
}

TEST_F(HostFinderTest, AllOnesIsNotALiteral) {
    // 255.255.255.255 equals INADDR_NONE, so it goes to the resolver: the
    // event is set by the worker, not inside Start.
    finder_.Start("255.255.255.255", done_.get());
    ASSERT_TRUE(Signalled(10000));
    EXPECT_FALSE(finder_.IsBusy());
}

TEST_F(HostFinderTest, ResetLeavesNothingAndTheFinderIsReusable) {
    finder_.Start("localhost", done_.get());
    finder_.Reset();  // returns only once the worker has ended
    EXPECT_FALSE(finder_.IsBusy());
    EXPECT_EQ(nullptr, finder_.GetResult());
    EXPECT_EQ(nullptr, finder_.GetError());

    ::ResetEvent(done_.get());
    finder_.Start("localhost", done_.get());
    ASSERT_TRUE(Signalled(10000));
    EXPECT_NE(nullptr, finder_.GetResult());

    // A literal after a name lookup: the earlier result is gone.
    ::ResetEvent(done_.get());
    finder_.Start("10.1.2.3", done_.get());
    EXPECT_TRUE(Signalled(0));
    EXPECT_EQ(::inet_addr("10.1.2.3"), FirstAddress(finder_.GetResult()));
}

TEST_F(HostFinderTest, LeftoverWindowClassIsReplaced) {
    // What a class left behind by an earlier load of the library looks like:
    // the right name, another window procedure.
    WNDCLASSA leftover{};
    leftover.lpfnWndProc = ::DefWindowProcA;
    leftover.hInstance = ::GetModuleHandleA(nullptr);
    leftover.lpszClassName = "AsyncHostFinder window class";
    ::UnregisterClassA(leftover.lpszClassName, leftover.hInstance);
    ASSERT_NE(0, ::RegisterClassA(&leftover));

    finder_.Start("localhost", done_.get());
    ASSERT_TRUE(Signalled(10000));
    EXPECT_NE(nullptr, finder_.GetResult());
}

TEST_F(HostFinderTest, ManyLookupsInARowLeaveNoWorkerBehind) {
    for (int i = 0; i < 20; ++i) {
        ::ResetEvent(done_.get());
        finder_.Start("localhost", done_.get());
        if (i % 2) {
            ASSERT_TRUE(Signalled(10000));
        }
    }
    finder_.Reset();
    EXPECT_FALSE(finder_.IsBusy());
}

}  // namespace
