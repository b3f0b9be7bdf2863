#include "lang/string_table.h"

uint32_t HashTextKey(const std::wstring& key) {
    uint32_t h = 0;
    for (wchar_t unit : key) {
        uint32_t c = static_cast<uint16_t>(unit);
        // h >> 2 with the sign bit copied (an arithmetic shift of h as signed),
        // spelled out so it does not depend on the compiler.
        uint32_t sar2 = (h >> 2) | ((h & 0x80000000u) ? 0xC0000000u : 0u);
        h ^= (h << 5) + sar2 + c;
    }
    return h;
}

StringTable::StringTable() : buckets_(kInitialBuckets, nullptr) {}

void StringTable::Add(StringEntry entry) {
    entry.hash = HashTextKey(entry.key);
    auto owned = std::make_unique<StringEntry>(std::move(entry));
    StringEntry*& head = buckets_[owned->hash % buckets_.size()];
    owned->next = head;
    head = owned.get();
    entries_.push_back(std::move(owned));
    // Keep the load factor at or below 0.8.
    if (entries_.size() * 5 > buckets_.size() * 4) Grow();
}

void StringTable::Grow() {
    std::vector<StringEntry*> bigger(buckets_.size() * 2, nullptr);
    // Re-link in insertion order so that later records still shadow earlier
    // ones with the same key.
    for (auto& e : entries_) {
        StringEntry*& head = bigger[e->hash % bigger.size()];
        e->next = head;
        head = e.get();
    }
    buckets_.swap(bigger);
}

const StringEntry* StringTable::Find(const std::wstring& key) const {
    uint32_t h = HashTextKey(key);
    for (const StringEntry* e = buckets_[h % buckets_.size()]; e; e = e->next) {
        if (e->hash == h && e->key == key) return e;
    }
    return nullptr;
}

void StringTable::Clear() {
    entries_.clear();
    buckets_.assign(kInitialBuckets, nullptr);
}
