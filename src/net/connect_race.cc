/*
 * Runs one connect race over a host's addresses. Start orders copies of the addresses with
 * RaceOrder (AF_INET6 listed first), stamps the port on each and starts the first attempt. Each
 * Poll either returns the first attempt that connected without error, or drops the failed ones and
 * starts the next address when a failure freed the turn or the delay has passed. TakeWinner hands
 * the socket over, and Close resets everything for the next Start.
 */
#include "net/connect_race.h"

#include "net/address_order.h"

#include <algorithm>

void ConnectRace::Start(const std::vector<ResolvedAddress>& addresses, uint16_t port) {
    // Closing first means a repeated Start throws away the earlier attempts and any stale winner.
    Close();
    std::vector<int> families;
    for (const ResolvedAddress& address : addresses) families.push_back(address.Family());
    for (const size_t index : RaceOrder(families, {AF_INET6, AF_INET})) {
        ResolvedAddress address = addresses[index];
        // Resolved addresses carry port 0, so each copy gets the port in network byte order before
        // it is queued.
        if (address.Family() == AF_INET6)
            reinterpret_cast<sockaddr_in6*>(&address.storage)->sin6_port = ::htons(port);
        else
            reinterpret_cast<sockaddr_in*>(&address.storage)->sin_port = ::htons(port);
        order_.push_back(address);
    }
    port_ = port;
    // The result is not checked: if every address fails at once, attempts_ stays empty and the
    // first Poll returns Failed.
    StartNext();
}

// Starts attempts until one is running or none is left; an address whose
// connect fails at once (no IPv6 on this machine, no route) gives way to
// the next without a delay.
bool ConnectRace::StartNext() {
    while (next_ < order_.size()) {
        const ResolvedAddress& address = order_[next_++];
        auto attempt = std::make_unique<CEventSocket>();
        if (attempt->Connect(address.Get(), address.length)) {
            attempts_.push_back(std::move(attempt));
            lastStartTick_ = ::GetTickCount64();
            return true;
        }
        lastError_ = attempt->GetLastError();
    }
    return false;
}

ConnectRace::Outcome ConnectRace::Poll() {
    if (winner_) return Outcome::Won;
    bool turnFreed = false;
    for (auto it = attempts_.begin(); it != attempts_.end();) {
        CEventSocket& attempt = **it;
        if (!attempt.IsConnected()) {
            ++it;
            continue;
        }
        // IsConnected turns true on the completion whether or not it succeeded, so ConnectFailed
        // is what tells a refusal from a success.
        if (!attempt.ConnectFailed()) {
            winner_ = &attempt;
            return Outcome::Won;
        }
        lastError_ = attempt.GetLastError();
        sawConnectFailure_ = true;
        it = attempts_.erase(it);
        turnFreed = true;  // a failure frees the turn: the next address starts now
    }
    // For example, an attempt started at tick 1000 and still unanswered at a Poll at 1260 has
    // waited 260 >= 250 ms, so the next address starts alongside it.
    if (turnFreed || (next_ < order_.size() && ::GetTickCount64() - lastStartTick_ >= kAttemptDelayMs))
        StartNext();
    if (attempts_.empty()) return Outcome::Failed;
    return Outcome::Pending;
}

void ConnectRace::TakeWinner(CEventSocket& target) {
    if (winner_) target.TakeOver(*winner_);
    Close();
}

void ConnectRace::AddWaitHandles(HANDLE* handles, DWORD& count, DWORD capacity) const {
    for (const auto& attempt : attempts_) {
        if (count < capacity && attempt->GetEvent()) handles[count++] = attempt->GetEvent();
    }
}

DWORD ConnectRace::MsUntilNextAttempt() const {
    if (winner_ || next_ >= order_.size()) return INFINITE;
    const uint64_t since = ::GetTickCount64() - lastStartTick_;
    return since >= kAttemptDelayMs ? 0 : static_cast<DWORD>(kAttemptDelayMs - since);
}

void ConnectRace::Close() {
    winner_ = nullptr;
    attempts_.clear();
    order_.clear();
    next_ = 0;
    port_ = 0;
    lastStartTick_ = 0;
    lastError_ = 0;
    sawConnectFailure_ = false;
}
