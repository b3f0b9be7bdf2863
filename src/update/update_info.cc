/*
 * Turns the update service's answer into an ordered list of entries. ParseUpdateInfo parses the
 * bytes through ParseOutsideXml and checks the root, plus its expiry for a signed answer. It
 * stores the root's newstate and then walks the root's children. Each "update" child goes through
 * ReadUpdate, which fills a CUpdateEntry and decides whether to append it, skip it or fail the
 * whole document. Each "info" child is appended with a pointer to its element, and other element
 * names are ignored. The entries and the document they point into reach `out` only after every
 * child has passed.
 */
#include "update/update_info.h"

#include <cstring>

#include <tinyxml.h>

#include "frame/outside_xml.h"
#include "frame/signed_answer.h"
#include "frame/utf8.h"
#include "update/update_check_rules.h"

namespace {

// Element names and attribute values are compared exactly, with case.
bool Is(const char* value, const char* expected) { return value != nullptr && std::strcmp(value, expected) == 0; }

// Children that come before the first text child, such as comments or elements, are passed over.
// An element with no text, such as an empty signature element, gives null.
const char* FirstText(const TiXmlElement& element) {
    for (const TiXmlNode* node = element.FirstChild(); node != nullptr; node = node->NextSibling())
        if (node->Type() == TiXmlNode::TINYXML_TEXT) return node->Value();
    return nullptr;
}

void ReadNewState(const TiXmlElement& element, UpdateInfoEntry& entry) {
    const char* state = element.Attribute("newstate");
    // A newstate attribute that is present but empty still counts: hasNewState is true and
    // newState is "".
    entry.hasNewState = state != nullptr;
    entry.newState = state != nullptr ? state : "";
}

enum class ReadOutcome { kAppend, kSkip, kFail };

// A decimal size of at most kMaxSignedInstallerSize.
bool ReadSize(const char* text, uint64_t& size) {
    // An empty or missing text fails rather than reading as 0.
    if (text == nullptr || *text == '\0') return false;
    uint64_t value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        // The value is checked after each digit. A value still within the limit, times 10 plus 9,
        // cannot overflow 64 bits, so long inputs fail here instead of wrapping. For example,
        // "1099511627777" (2^40 + 1) fails at its last digit.
        if (value > kMaxSignedInstallerSize) return false;
    }
    size = value;
    return true;
}

// 64 hex digits, kept in lowercase.
bool ReadSha256(const char* text, std::string& hex) {
    // The length must be exactly 64 before any digit is read. Uppercase digits are lowered so the
    // stored text is always lowercase.
    if (text == nullptr || std::strlen(text) != 64) return false;
    std::string lower;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') lower += c;
        else if (c >= 'a' && c <= 'f') lower += c;
        else if (c >= 'A' && c <= 'F') lower += static_cast<char>(c - 'A' + 'a');
        else return false;
    }
    // The output is set only on success, so a failed read leaves it unchanged.
    hex = lower;
    return true;
}

ReadOutcome ReadUpdate(const TiXmlElement& element, const UpdateInfoOptions& options, IUpdateStateStore& store,
                       CUpdateEntry& entry, UpdateInfoResult& failure) {
    const char* id = element.Attribute("id");
    // A missing id fails the whole document, not just this entry.
    if (id == nullptr) {
        failure = UpdateInfoResult::kMissingId;
        return ReadOutcome::kFail;
    }
    entry.id = id;

    const char* type = element.Attribute("type");
    // A missing or empty type counts as "update". Any other type, for example "beta", is kept and
    // neither skip option filters it.
    entry.type = (type != nullptr && *type != '\0') ? type : "update";
    // The skip comes before every later rule, so an entry of a skipped type cannot fail the
    // document even when its download is missing.
    if ((entry.type == "update" && options.skipUpdates) || (entry.type == "successor" && options.skipSuccessors))
        return ReadOutcome::kSkip;

    const char* name = element.Attribute("name");
    entry.name = name != nullptr ? name : "";
    const char* installArgs = element.Attribute("installargs");
    // The attribute is a C string, so it ends at its NUL; bytes that are not
    // UTF-8 are left out of the command line.
    const char* args = installArgs != nullptr ? installArgs : "";
    entry.installArgs = Utf8ToUtf16(args, std::strlen(args), Utf8Invalid::kDrop);

    // Only an exact "false" turns automatic installation off; "true" or any
    // other value leaves the caller's choice.
    entry.autoInstall = options.autoInstallDefault;
    if (Is(element.Attribute("autoinstall"), "false")) entry.autoInstall = false;

    entry.closeApp = options.closeAppDefault;
    const char* closeApp = element.Attribute("closeapp");
    // Any closeapp value other than "true" or "false" keeps the caller's default.
    if (Is(closeApp, "true")) entry.closeApp = true;
    if (Is(closeApp, "false")) entry.closeApp = false;

    // The installer cannot be waited for when the application closes.
    entry.waitForInstaller = options.waitForInstaller && !entry.closeApp;

    const TiXmlElement* description = element.FirstChildElement("description");
    // A description must hold "html". Having no description at all is allowed only for an entry
    // that installs automatically, and this test runs after the autoinstall attribute has been
    // applied.
    if (description != nullptr) {
        entry.description = description->FirstChildElement("html");
        if (entry.description == nullptr) {
            failure = UpdateInfoResult::kMissingDescriptionHtml;
            return ReadOutcome::kFail;
        }
    } else if (!entry.autoInstall) {
        failure = UpdateInfoResult::kMissingDescription;
        return ReadOutcome::kFail;
    }

    const TiXmlElement* download = element.FirstChildElement("download");
    if (download == nullptr) {
        failure = UpdateInfoResult::kMissingDownload;
        return ReadOutcome::kFail;
    }
    const char* url = download->Attribute("url");
    if (url == nullptr) {
        failure = UpdateInfoResult::kMissingDownloadUrl;
        return ReadOutcome::kFail;
    }
    entry.url = url;

    const TiXmlElement* signature = element.FirstChildElement("signature");
    if (signature == nullptr) {
        failure = UpdateInfoResult::kMissingSignature;
        return ReadOutcome::kFail;
    }
    const char* signatureText = FirstText(*signature);
    if (signatureText == nullptr) {
        failure = UpdateInfoResult::kMissingSignatureText;
        return ReadOutcome::kFail;
    }
    entry.signature = signatureText;

    // The SHA-256 signature is optional; once present it follows the rule
    // of the SHA-1 one.
    const TiXmlElement* signatureSha256 = element.FirstChildElement("signature-sha256");
    if (signatureSha256 != nullptr) {
        const char* text = FirstText(*signatureSha256);
        if (text == nullptr) {
            failure = UpdateInfoResult::kMissingSignatureText;
            return ReadOutcome::kFail;
        }
        entry.hasSignatureSha256 = true;
        entry.signatureSha256 = text;
    }

    // For a signed answer, a version that is not dotted decimal fails the document. A dotted
    // version that is not newer only skips the entry.
    if (options.signedAnswer) {
        const char* version = element.Attribute("version");
        if (version == nullptr || !ReadSize(element.Attribute("size"), entry.size) ||
            !ReadSha256(element.Attribute("sha256"), entry.sha256Hex) || !IsDottedVersion(version)) {
            failure = UpdateInfoResult::kMissingInstallerFacts;
            return ReadOutcome::kFail;
        }
        entry.version = version;
        entry.hasSize = true;
        // A replayed older answer cannot offer what is installed already.
        if (!IsNewerVersion(entry.version, options.installedVersion)) return ReadOutcome::kSkip;
    }

    // The blocked test comes after all the rules, so a declined entry that breaks a rule still
    // fails the document.
    if (!options.includeBlocked && store.IsUpdateBlocked(entry.id)) return ReadOutcome::kSkip;

    // Only appended entries read their newstate, so a skipped entry's newstate is never stored.
    ReadNewState(element, entry);
    return ReadOutcome::kAppend;
}

}  // namespace

std::string BlockedUpdateValueName(const std::string& componentName, const std::string& updateId) {
    // For example, component "core" and update "42" give "core-42".
    return componentName + "-" + updateId;
}

UpdateInfo::UpdateInfo() = default;
UpdateInfo::~UpdateInfo() = default;
UpdateInfo::UpdateInfo(UpdateInfo&&) noexcept = default;
UpdateInfo& UpdateInfo::operator=(UpdateInfo&&) noexcept = default;

UpdateInfoResult ParseUpdateInfo(const char* text, std::size_t length, const UpdateInfoOptions& options,
                                 IUpdateStateStore& store, UpdateInfo& out) {
    // `out` is emptied first, so every early return below leaves it empty.
    out.entries.clear();
    out.document.reset();

    auto document = std::make_unique<TiXmlDocument>();
    if (ParseOutsideXml(text, length, *document) != OutsideXmlResult::kParsed) return UpdateInfoResult::kNotXml;

    const TiXmlElement* root = document->FirstChildElement();
    if (root == nullptr || !Is(root->Value(), "messagelist")) return UpdateInfoResult::kWrongRoot;
    // A stale signed answer changes nothing, not even the stored state.
    if (options.signedAnswer && CheckAnswerExpiry(root->Attribute("expires"), options.now) != AnswerExpiry::kFresh)
        return UpdateInfoResult::kStale;

    if (const char* state = root->Attribute("newstate")) store.StoreNewState(state);

    std::vector<std::unique_ptr<UpdateInfoEntry>> entries;
    for (const TiXmlElement* element = root->FirstChildElement(); element != nullptr;
         element = element->NextSiblingElement()) {
        if (Is(element->Value(), "update")) {
            auto entry = std::make_unique<CUpdateEntry>();
            UpdateInfoResult failure = UpdateInfoResult::kParsed;
            switch (ReadUpdate(*element, options, store, *entry, failure)) {
                case ReadOutcome::kAppend:
                    entries.push_back(std::move(entry));
                    break;
                case ReadOutcome::kSkip:
                    break;
                case ReadOutcome::kFail:
                    // Returning here frees the local document and the entries built so far, and
                    // `out` stays empty.
                    return failure;
            }
        } else if (Is(element->Value(), "info")) {
            auto entry = std::make_unique<CInfoEntry>();
            entry->element = element;
            ReadNewState(*element, *entry);
            entries.push_back(std::move(entry));
        }
    }
    // The document moves together with the entries, because their description and element pointers
    // point into it.
    out.document = std::move(document);
    out.entries = std::move(entries);
    return UpdateInfoResult::kParsed;
}
