// News replies as a server might send them: every input goes through the
// guarded door and is applied to a store that only records.
#include <cstddef>
#include <cstdint>
#include <string>

#include "news/news_reply.h"

namespace {
class NullStore : public INewsStateStore {
public:
    int32_t LastMsg() const override { return 3; }
    void StoreShowDelayDays(int32_t) override {}
    void StoreState(const std::string& state) override { bytes += state.size(); }
    size_t bytes = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxOutsideXmlBytes + 16) return 0;
    NullStore store;
    NewsReply reply;
    InterpretReply(reinterpret_cast<const char*>(data), size, store, reply);
    if (reply.hasInfo && (!reply.document || !reply.html)) __builtin_trap();
    return 0;
}
