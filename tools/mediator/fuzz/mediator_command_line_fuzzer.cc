// Fuzz target: the mediator's command line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "mediator/mediator_command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Inputs over 4096 bytes are skipped, which keeps each line to at most 2048 units.
    if (size > 4096)
        return 0;
    std::wstring line;
    // Each byte pair is one little-endian unit, and an odd last byte is dropped.
    for (size_t i = 0; i + 1 < size; i += 2) line.push_back(wchar_t(data[i] | (data[i + 1] << 8)));
    auto parsed = mediator::ParseMediatorCommandLine(line);
    if (parsed) {
        // Traps on any accepted result that breaks what the parser promises: a nonzero window, a
        // message in range, and install arguments no longer than the line that do not start with a
        // blank.
        if (parsed->window == 0 || parsed->message < mediator::kFirstMessage ||
            parsed->message > mediator::kLastMessage)
            __builtin_trap();
        if (parsed->installArgs.size() > line.size())
            __builtin_trap();
        if (!parsed->installArgs.empty() &&
            (parsed->installArgs[0] == L' ' || parsed->installArgs[0] == L'\t'))
            __builtin_trap();
    }
    return 0;
}
