// Loads a language pack from memory through both readers, which must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "chf/stream.h"
#include "lang/chf_pack_walker.h"
#include "lang/lang_resource_file.h"
#include "lang/pack_format.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;

bool SameTexts(const LangResourceFile& a, const LangResourceFile& b) {
    return a.tag.Text() == b.tag.Text() && a.applicationId == b.applicationId && a.comment == b.comment &&
           a.table.Count() == b.table.Count();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    // Inputs that are not a pack file become the chunk area of one, so that
    // the search starts past the signature.
    std::vector<uint8_t> file;
    if (size >= 8 && std::memcmp(data, langpack::kSignature, 8) == 0) {
        file.assign(data, data + size);
    } else {
        file.assign(langpack::kSignature, langpack::kSignature + 8);
        for (int i = 0; i < 8; ++i) file.push_back(uint8_t(uint64_t(size) >> 8 * i));
        file.insert(file.end(), data, data + size);
    }

    LangResourceFile fromBytes;
    bool okBytes = fromBytes.LoadFromBytes(file.data(), file.size());
    LangResourceFile fromChunks;
    chf::RefPtr<chf::MemoryStream> stream(new chf::MemoryStream(file));
    bool okChunks = LoadPackFromStream(fromChunks, stream.get());
    if (okBytes != okChunks || !SameTexts(fromBytes, fromChunks)) std::abort();
    for (const TextKey& probe : {TextKey{L"k", L"d"}, TextKey{L"", nullptr}}) {
        if (fromBytes.GetText(probe) != fromChunks.GetText(probe)) std::abort();
    }
    return 0;
}
