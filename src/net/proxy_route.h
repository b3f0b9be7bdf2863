// The proxies one transfer may take, in the order the configuration gives
// them: the stream starts with the first and moves to the next when one
// cannot be connected (refused, unreachable, no address, silent). Once a
// connection stands, the choice is made: later failures are the transfer's
// own. Platform-free.
#pragma once

#include <cstddef>
#include <vector>

#include "frame/proxy_rules.h"

class ProxyRoute {
public:
    // An empty list means one direct attempt.
    void Assign(std::vector<ProxyChoice> choices);
    const ProxyChoice& Current() const { return choices_[index_]; }
    // Moves to the next entry; false (and no move) when the choice is
    // settled or none is left.
    bool MoveToNext();
    void Settle() { settled_ = true; }

private:
    std::vector<ProxyChoice> choices_{ProxyChoice{}};
    size_t index_ = 0;
    bool settled_ = false;
};
