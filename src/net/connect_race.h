// Connects to one of a host's addresses the way dual-stack clients do
// ("Happy Eyeballs"): IPv6 first, the families taking turns, the next
// address started when the last one has not answered within
// kAttemptDelayMs (or at once when it failed), the first connected socket
// wins and the others are closed.
//
// Like the socket it never blocks: the owner waits on the events that
// AddWaitHandles gives it, for at most MsUntilNextAttempt, and calls Poll.
#pragma once

#include "net/event_socket.h"
#include "net/host_finder.h"

#include <cstdint>
#include <memory>
#include <vector>

class ConnectRace {
public:
    // RFC 8305's "connection attempt delay".
    static constexpr DWORD kAttemptDelayMs = 250;

    enum class Outcome {
        Pending,  // attempts are running or still to start
        Won,      // one attempt connected: TakeWinner
        Failed,   // every address failed: LastError (and whether any connect completed)
    };

    ConnectRace() = default;
    ConnectRace(const ConnectRace&) = delete;
    ConnectRace& operator=(const ConnectRace&) = delete;

    // Starts the race over addresses (port in host byte order) with its
    // first attempt.
    void Start(const std::vector<ResolvedAddress>& addresses, uint16_t port);
    // Looks at every running attempt, starts the next one when it is due,
    // and reports where the race stands.
    Outcome Poll();
    // Hands the connected socket to target and closes the other attempts.
    void TakeWinner(CEventSocket& target);
    // Adds the running attempts' events to handles (up to capacity).
    void AddWaitHandles(HANDLE* handles, DWORD& count, DWORD capacity) const;
    // How long the owner may wait before the next attempt is due;
    // INFINITE when none is left to start.
    DWORD MsUntilNextAttempt() const;
    // The error of the last attempt that failed.
    int32_t LastError() const { return lastError_; }
    // Some attempt failed only after its connect had started (a refusal,
    // a time-out), rather than at once (no socket, no route).
    bool SawConnectFailure() const { return sawConnectFailure_; }
    void Close();

private:
    bool StartNext();

    std::vector<ResolvedAddress> order_;  // in the order to try
    uint16_t port_ = 0;
    size_t next_ = 0;                     // first address not yet tried
    std::vector<std::unique_ptr<CEventSocket>> attempts_;  // running ones
    CEventSocket* winner_ = nullptr;
    uint64_t lastStartTick_ = 0;
    int32_t lastError_ = 0;
    bool sawConnectFailure_ = false;
};
