/*
 * Reads the mediator's command line. It skips the program's name, quoted or as one word, then
 * takes three hexadecimal words for window, message and token, and keeps whatever follows as the
 * install arguments. Each TakeHexWord call consumes from the one shared string_view, so the words
 * must be taken in their order, with blanks skipped between them. Any missing, overlong or
 * non-hexadecimal word, a zero window or token, or a message outside the allowed range yields
 * nullopt.
 */
#include "mediator_command_line.h"

namespace mediator {
namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

void SkipBlanks(std::wstring_view& text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
}

// Takes one hexadecimal word of at most maxDigits digits; the word must end
// at a blank or at the end of the text.
std::optional<std::uint64_t> TakeHexWord(std::wstring_view& text, std::size_t maxDigits) {
    std::uint64_t value = 0;
    std::size_t digits = 0;
    // A word ends only at a blank or at the end of the text. A letter after digits, as in "473x",
    // makes the whole line fail rather than end the word.
    while (!text.empty() && !IsBlank(text.front())) {
        wchar_t c = text.front();
        unsigned digit;
        if (c >= L'0' && c <= L'9') digit = unsigned(c - L'0');
        else if (c >= L'A' && c <= L'F') digit = unsigned(c - L'A' + 10);
        else if (c >= L'a' && c <= L'f') digit = unsigned(c - L'a' + 10);
        else return std::nullopt;
        // The digit limit prevents overflow: 16 digits exactly fill a uint64_t, and 8 fit the
        // uint32_t casts at the end.
        if (++digits > maxDigits) return std::nullopt;
        value = value * 16 + digit;
        text.remove_prefix(1);
    }
    // An empty text or a word that starts at a blank yields no digits, which is how a missing word
    // is refused.
    if (digits == 0) return std::nullopt;
    return value;
}

}  // namespace

std::optional<MediatorCommand> ParseMediatorCommandLine(std::wstring_view text) {
    SkipBlanks(text);
    // The program's own name: quoted (it may hold blanks) or one word.
    if (!text.empty() && text.front() == L'"') {
        std::size_t close = text.find(L'"', 1);
        if (close == std::wstring_view::npos) return std::nullopt;
        // The first closing quote ends the name, with no escapes. An unclosed quote refuses the
        // whole line.
        text.remove_prefix(close + 1);
    } else {
        while (!text.empty() && !IsBlank(text.front())) text.remove_prefix(1);
    }
    SkipBlanks(text);
    auto window = TakeHexWord(text, 16);
    SkipBlanks(text);
    auto message = TakeHexWord(text, 8);
    SkipBlanks(text);
    auto token = TakeHexWord(text, 8);
    if (!window || !message || !token || *window == 0 || *token == 0) return std::nullopt;
    if (*message < kFirstMessage || *message > kLastMessage) return std::nullopt;
    SkipBlanks(text);
    MediatorCommand command;
    command.window = *window;
    command.message = std::uint32_t(*message);
    command.token = std::uint32_t(*token);
    // Blanks were skipped before this point, but trailing ones stay. For example "  \"a b\"  c "
    // keeps "\"a b\"  c ".
    command.installArgs.assign(text);
    return command;
}

}  // namespace mediator
