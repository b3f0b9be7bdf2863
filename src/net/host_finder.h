// Resolves a host name to its addresses (IPv4 and IPv6) without blocking its
// caller.
//
// An IPv4 or IPv6 literal is answered inside Start. Any other name goes to
// GetAddrInfoW on a thread of the system's pool. The caller waits on the
// completion event it gave to Start and then asks for the addresses or the
// error. Reset returns at once: a lookup that the system resolver is still
// working on is abandoned (it cannot be cancelled) and ends on its own
// without touching the finder or the caller's event again.
#pragma once

#include "frame/win_handle.h"
#include "net/socket_error.h"

#include <ws2tcpip.h>

#include <memory>
#include <string>
#include <vector>

// One address of a resolved host, port 0 (the connect sets the port).
struct ResolvedAddress {
    sockaddr_storage storage{};
    int length = 0;

    int Family() const { return storage.ss_family; }
    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

class AsyncHostFinder {
public:
    AsyncHostFinder() = default;
    ~AsyncHostFinder();
    AsyncHostFinder(const AsyncHostFinder&) = delete;
    AsyncHostFinder& operator=(const AsyncHostFinder&) = delete;

    // Begins a lookup of host (a name, a dotted IPv4 address or an IPv6
    // address with or without brackets); completionEvent (not owned, may be
    // null) is set when it ends with a result or an error, never after
    // Reset. Throws std::exception when the lookup cannot be queued.
    void Start(const std::string& host, HANDLE completionEvent);

    bool IsBusy();
    // The addresses in the resolver's order; empty while there is no result.
    std::vector<ResolvedAddress> GetAddresses();
    std::unique_ptr<CSocketError> GetError();  // a fresh copy, or null
    void Reset();

private:
    struct Lookup;
    struct Job;
    static void CALLBACK LookupCallback(PTP_CALLBACK_INSTANCE instance, void* context);
    void FinishAtOnce(Lookup& lookup, int code, const addrinfoW* answer);

    std::shared_ptr<Lookup> lookup_;  // shared with the running lookup
    critical_section lock_;
};
