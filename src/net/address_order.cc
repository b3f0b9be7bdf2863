/*
 * Builds the try order for a connect race. Address indexes are grouped into one queue per family,
 * and the queues are ordered by preference first, then by first appearance. One index is then
 * taken from each queue per round until every index is taken or the cap is reached.
 */
#include "net/address_order.h"

#include <algorithm>

std::vector<size_t> RaceOrder(const std::vector<int>& families, const std::vector<int>& preferredFirst) {
    // One queue per family, in the order the families take their turns.
    std::vector<int> turnOrder;
    // A family in preferredFirst counts only when it is present, and only once.
    for (const int family : preferredFirst) {
        if (std::find(families.begin(), families.end(), family) != families.end() &&
            std::find(turnOrder.begin(), turnOrder.end(), family) == turnOrder.end())
            turnOrder.push_back(family);
    }
    for (const int family : families) {
        if (std::find(turnOrder.begin(), turnOrder.end(), family) == turnOrder.end())
            turnOrder.push_back(family);
    }
    std::vector<std::vector<size_t>> queues(turnOrder.size());
    for (size_t i = 0; i < families.size(); ++i) {
        const size_t queue =
            static_cast<size_t>(std::find(turnOrder.begin(), turnOrder.end(), families[i]) - turnOrder.begin());
        queues[queue].push_back(i);
    }

    std::vector<size_t> order;
    // For example, families {4,4,6,6,4} with preferred {6} give queues 6→[2,3] and 4→[0,1,4], and
    // the rounds yield 2,0,3,1,4. The bound is min(size, cap), so empty input returns an empty
    // order.
    for (size_t round = 0; order.size() < std::min(families.size(), kMaxRaceAddresses); ++round) {
        for (const std::vector<size_t>& queue : queues) {
            if (round < queue.size() && order.size() < kMaxRaceAddresses) order.push_back(queue[round]);
        }
    }
    return order;
}
