// The text table of a language pack: a chained hash table keyed by the
// 16-bit text key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lang/pack_text.h"

struct StringEntry {
    uint32_t hash = 0;
    std::wstring key;
    PackText text;        // the translation
    PackText sourceText;  // the English source, used when the caller has no default
    PackText note;        // translator's note
    uint32_t id = 0;
    StringEntry* next = nullptr;  // next entry in the same bucket
};

// The key hash of the pack format; packs and lookups must agree on it.
uint32_t HashTextKey(const std::wstring& key);

class StringTable {
public:
    static constexpr size_t kInitialBuckets = 1000;

    StringTable();
    StringTable(const StringTable&) = delete;
    StringTable& operator=(const StringTable&) = delete;
    StringTable(StringTable&&) noexcept = default;
    StringTable& operator=(StringTable&&) noexcept = default;

    // Inserts at the head of the bucket, so a later record with the same key
    // shadows an earlier one.
    void Add(StringEntry entry);
    const StringEntry* Find(const std::wstring& key) const;
    void Clear();

    size_t Count() const { return entries_.size(); }
    size_t BucketCount() const { return buckets_.size(); }

private:
    void Grow();

    std::vector<std::unique_ptr<StringEntry>> entries_;  // owns every entry
    std::vector<StringEntry*> buckets_;
};
