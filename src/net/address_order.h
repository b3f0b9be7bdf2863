// The order in which a connect race tries the addresses of one host.
//
// Platform-free: it sees only each address's family.
#pragma once

#include <cstddef>
#include <vector>

// Most addresses of one host that a race tries; the rest are dropped (a
// resolver answer longer than this is a misconfiguration, and every attempt
// costs a socket and an event).
constexpr size_t kMaxRaceAddresses = 16;

// Indexes into families, in the order to try them: the resolver's order
// within each family, the families taking turns, beginning with the first
// family in preferredFirst that is present (IPv6 before IPv4 on a dual-stack
// host). Families missing from preferredFirst follow in the resolver's
// order. At most kMaxRaceAddresses entries.
std::vector<size_t> RaceOrder(const std::vector<int>& families, const std::vector<int>& preferredFirst);
