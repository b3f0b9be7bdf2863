/*
 * Parses Proxy-Authenticate values into ProxyChallenge entries and builds and reads the Base64
 * texts of answers. ChallengeReader is a cursor over one value. Its look-ahead tests AtToken68 and
 * AtParam decide, without moving, whether a scheme name is followed by a token68 or by
 * comma-separated parameters. ParseProxyAuthenticate uses them to split one value into several
 * challenges. StrongestChallenge depends on the declaration order of ProxyAuthScheme, where a
 * lower value means a stronger scheme.
 */
#include "net/proxy_challenge.h"

#include "frame/base64.h"
#include "frame/text_rules.h"

namespace {

// RFC 9110's tchar.
bool IsTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
        return true;
    default:
        return false;
    }
}

// RFC 9110's token68 characters, before its trailing "=".
bool IsToken68Char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '+' || c == '/';
}

// Only the unpadded part is checked here; DecodeAuthToken strips the trailing "=" first.
bool IsBase64Char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

ProxyAuthScheme SchemeOf(const std::string& name) {
    // Scheme names compare without regard to ASCII case, and name keeps the proxy's own spelling.
    if (EqualsIgnoreAsciiCase(name, "Negotiate")) return ProxyAuthScheme::Negotiate;
    if (EqualsIgnoreAsciiCase(name, "NTLM")) return ProxyAuthScheme::Ntlm;
    if (EqualsIgnoreAsciiCase(name, "Basic")) return ProxyAuthScheme::Basic;
    return ProxyAuthScheme::Other;
}

// Reads a value of the header one item at a time.
class ChallengeReader {
public:
    // Only a reference is kept, so the string must outlive the reader.
    explicit ChallengeReader(const std::string& text) : text_(text) {}

    bool AtEnd() const { return pos_ >= text_.size(); }
    // At the end Peek returns '\0', and callers treat that as end of input.
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
    void SkipSpaces() {
        while (!AtEnd() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    }
    // Spaces and empty list items (",  ,").
    void SkipSeparators() {
        while (!AtEnd() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == ',')) ++pos_;
    }
    std::string Token() {
        const size_t begin = pos_;
        while (!AtEnd() && IsTokenChar(text_[pos_])) ++pos_;
        return text_.substr(begin, pos_ - begin);
    }
    // At pos_: a token68 (its characters, then only "="s up to a comma or
    // the end) rather than a parameter ("name=value").
    bool AtToken68() const {
        size_t p = pos_;
        while (p < text_.size() && IsToken68Char(text_[p])) ++p;
        if (p == pos_) return false;
        while (p < text_.size() && text_[p] == '=') ++p;
        while (p < text_.size() && (text_[p] == ' ' || text_[p] == '\t')) ++p;
        // For example, "abc==" at the end or before a comma is a token68, while "realm=x" is not,
        // since 'x' follows the "=".
        return p >= text_.size() || text_[p] == ',';
    }
    std::string Token68() {
        const size_t begin = pos_;
        while (!AtEnd() && (IsToken68Char(text_[pos_]) || text_[pos_] == '=')) ++pos_;
        return text_.substr(begin, pos_ - begin);
    }
    // At pos_: "name" BWS "=" (a parameter of the current challenge).
    bool AtParam() const {
        size_t p = pos_;
        while (p < text_.size() && IsTokenChar(text_[p])) ++p;
        if (p == pos_) return false;
        while (p < text_.size() && (text_[p] == ' ' || text_[p] == '\t')) ++p;
        // Spaces are allowed before the "=", so "realm = x" still counts as a parameter.
        return p < text_.size() && text_[p] == '=';
    }
    // name BWS "=" BWS (token / quoted-string); false when malformed.
    bool Param(std::string& name, std::string& value) {
        name = Token();
        SkipSpaces();
        if (Peek() != '=') return false;
        ++pos_;
        SkipSpaces();
        value.clear();
        if (Peek() != '"') {
            value = Token();
            // An empty unquoted value is treated as malformed.
            return !value.empty();
        }
        ++pos_;
        while (!AtEnd()) {
            char c = text_[pos_++];
            if (c == '"') return true;
            // A backslash takes the next character literally, so \" puts a quote into the value.
            if (c == '\\') {
                if (AtEnd()) return false;
                c = text_[pos_++];
            }
            // Control characters other than tab are refused inside quotes, including escaped ones.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return false;
            value += c;
        }
        return false;  // no closing quote
    }

private:
    const std::string& text_;
    size_t pos_ = 0;
};

}  // namespace

bool ParseProxyAuthenticate(const std::string& value, std::vector<ProxyChallenge>& out) {
    ChallengeReader reader(value);
    // Leading spaces and empty list items are skipped.
    reader.SkipSeparators();
    while (!reader.AtEnd()) {
        ProxyChallenge challenge;
        challenge.name = reader.Token();
        if (challenge.name.empty()) return false;
        challenge.scheme = SchemeOf(challenge.name);
        const char after = reader.Peek();
        // The scheme must end at a space, a comma or the end, so "Basic;x" is refused.
        if (after != '\0' && after != ',' && after != ' ' && after != '\t') return false;
        reader.SkipSpaces();
        // Whether a comma has already set this challenge apart from the next.
        bool separated = false;
        if (reader.AtToken68()) {
            challenge.token = reader.Token68();
            // One oversized token makes the whole value malformed.
            if (challenge.token.size() > kMaxChallengeToken) return false;
        } else {
            // Parameters, separated by commas, up to the next challenge (a
            // token that no "=" follows).
            size_t params = 0;
            // The loop ends at an item that is not name=value. In "Basic realm=a, NTLM", the comma
            // is skipped, AtParam fails at "NTLM", and NTLM starts the next challenge.
            while (reader.AtParam()) {
                std::string name, text;
                if (!reader.Param(name, text)) return false;
                // Every parameter is parsed and checked, but realm is taken only from the first
                // kMaxChallengeParams of them.
                if (++params <= kMaxChallengeParams && EqualsIgnoreAsciiCase(name, "realm")) {
                    challenge.realm = text;
                }
                reader.SkipSpaces();
                if (reader.AtEnd()) break;
                if (reader.Peek() != ',') return false;
                reader.SkipSeparators();
                separated = true;
            }
        }
        reader.SkipSpaces();
        // After a token68 or a challenge with no parameters, only a comma or the end may follow,
        // so "Negotiate abc def" is refused.
        if (!separated && !reader.AtEnd() && reader.Peek() != ',') return false;
        // Challenges past the limit are still parsed and checked, then dropped.
        if (out.size() < kMaxProxyChallenges) out.push_back(std::move(challenge));
        reader.SkipSeparators();
    }
    return true;
}

const ProxyChallenge* StrongestChallenge(const std::vector<ProxyChallenge>& challenges, unsigned excluded) {
    const ProxyChallenge* best = nullptr;
    for (const ProxyChallenge& c : challenges) {
        if (c.scheme == ProxyAuthScheme::Other) continue;
        if (excluded & (1u << static_cast<unsigned>(c.scheme))) continue;
        // The strict comparison keeps the first challenge among several with the same scheme.
        if (!best || static_cast<int>(c.scheme) < static_cast<int>(best->scheme)) best = &c;
    }
    return best;
}

std::string EncodeAuthToken(const uint8_t* bytes, size_t length) {
    std::string text = Base64EncodeUnpadded(bytes, length);
    while (text.size() % 4 != 0) text += '=';
    return text;
}

bool DecodeAuthToken(const std::string& token, std::vector<uint8_t>& out) {
    size_t end = token.size();
    while (end > 0 && token[end - 1] == '=') --end;
    const size_t padding = token.size() - end;
    // "QQ=" fails because it has padding but a length of 3. An unpadded "QQ" passes. A remainder
    // of one character is refused because six bits cannot make a byte.
    if (padding > 2 || (padding > 0 && token.size() % 4 != 0) || end % 4 == 1) return false;
    for (size_t i = 0; i < end; ++i) {
        if (!IsBase64Char(token[i])) return false;
    }
    // Only the part before the padding is decoded.
    return Base64Decode(token.data(), end, out);
}

std::string BasicAuthorization(const std::string& user, const std::string& password) {
    // A colon in user would move the split; BasicFromCredentialManager refuses such names before
    // calling here.
    const std::string pair = user + ":" + password;
    return "Basic " + EncodeAuthToken(reinterpret_cast<const uint8_t*>(pair.data()), pair.size());
}
