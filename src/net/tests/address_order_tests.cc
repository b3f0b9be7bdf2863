/*
 * Checks RaceOrder, which turns a list of address families into the order the connects are raced
 * in, given the preferred families. Families take turns with the preferred one first, the order
 * within a family is kept, an unknown family goes last, and a long list is cut to
 * kMaxRaceAddresses.
 */
#include "net/address_order.h"

#include <gtest/gtest.h>

namespace {

constexpr int k4 = 2;   // the families' values do not matter here, only
constexpr int k6 = 23;  // that they differ
constexpr int kOther = 99;

TEST(RaceOrder, FamiliesTakeTurnsPreferredFirst) {
    struct Case {
        const char* what;
        std::vector<int> families;
        std::vector<size_t> order;
    } cases[] = {
        {"nothing", {}, {}},
        {"one address", {k4}, {0}},
        {"IPv4 listed first still goes second", {k4, k6}, {1, 0}},
        {"interleaved, order kept within a family", {k4, k4, k6, k6, k4}, {2, 0, 3, 1, 4}},
        {"IPv6 only", {k6, k6}, {0, 1}},
        {"an unknown family after the preferred ones", {kOther, k4, k6}, {2, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RaceOrder(c.families, {k6, k4}), c.order);
    }
}

TEST(RaceOrder, LongAnswersAreCut) {
    std::vector<int> families(40, k4);
    families.push_back(k6);
    const std::vector<size_t> order = RaceOrder(families, {k6, k4});
    ASSERT_EQ(order.size(), kMaxRaceAddresses);
    // Of 41 addresses only index 40 is in the first preferred family, so the cut keeps it first
    // and then goes on from index 0.
    EXPECT_EQ(order[0], 40u);  // the lone IPv6 address still comes first
    EXPECT_EQ(order[1], 0u);
}

}  // namespace
