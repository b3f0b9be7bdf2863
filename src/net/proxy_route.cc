/*
 * Holds the ordered proxy list and a cursor: Assign restarts it, and MoveToNext advances until
 * Settle fixes the choice.
 */
#include "net/proxy_route.h"

#include <utility>

void ProxyRoute::Assign(std::vector<ProxyChoice> choices) {
    choices_ = std::move(choices);
    if (choices_.empty()) choices_.push_back(ProxyChoice{});
    index_ = 0;
    settled_ = false;
}

bool ProxyRoute::MoveToNext() {
    if (settled_ || index_ + 1 >= choices_.size()) return false;
    ++index_;
    return true;
}
