// Reading of the update-info document: the update service's answer, which
// lists update entries (an installer to fetch, check and run) and info
// entries (news messages shown through the news checker).
//
//   <messagelist newstate="...">
//     <update id="..." type="update|successor" name="..." installargs="..."
//             autoinstall="false" closeapp="true|false" newstate="...">
//       <description><html>...</html></description>
//       <download url="..."/>
//       <signature>Base64</signature>
//       <signature-sha256>Base64</signature-sha256>    (optional)
//     </update>
//
// A signed answer (see frame/signed_answer.h) also carries "expires" on the
// root and "version", "size" and "sha256" on each update entry: what the
// signature vouches for about the installer.
//     <info newstate="...">...</info>
//   </messagelist>
//
// Platform-free: stored state is reached through IUpdateStateStore.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

constexpr int32_t kUpdateEntryKind = 0;
constexpr int32_t kInfoEntryKind = 1;

// One entry of an answer, in document order.
struct UpdateInfoEntry {
    explicit UpdateInfoEntry(int32_t entryKind) : kind(entryKind) {}
    virtual ~UpdateInfoEntry() = default;

    int32_t kind;
    bool hasNewState = false;
    std::string newState;   // stored when the entry is reached
};

struct CUpdateEntry : UpdateInfoEntry {
    CUpdateEntry() : UpdateInfoEntry(kUpdateEntryKind) {}

    std::string id;
    std::string type;           // "update" unless the document says otherwise
    std::string name;           // UTF-8 as in the document
    std::string url;            // of the installer
    std::string signature;      // Base64 of the SHA-1 signature, unchanged
    bool hasSignatureSha256 = false;
    std::string signatureSha256;
    // From a signed answer: the installer's version, its size in bytes and
    // its SHA-256 (lowercase hex); unset in an unsigned one.
    std::string version;
    bool hasSize = false;
    uint64_t size = 0;
    std::string sha256Hex;
    std::wstring installArgs;
    // The "html" element of the description inside the parsed document;
    // none for an entry that is installed without being shown. Valid only
    // while that document lives.
    const TiXmlElement* description = nullptr;
    bool autoInstall = false;
    bool closeApp = false;
    bool waitForInstaller = false;
};

struct CInfoEntry : UpdateInfoEntry {
    CInfoEntry() : UpdateInfoEntry(kInfoEntryKind) {}

    // The "info" element inside the parsed document; read by the news
    // checker's reader.
    const TiXmlElement* element = nullptr;
};

// The caller's choices that shape how a document is read.
struct UpdateInfoOptions {
    bool includeBlocked = false;      // offer updates the user declined
    bool closeAppDefault = false;
    bool autoInstallDefault = false;
    bool waitForInstaller = false;    // run the installer here (when the app stays open)
    bool skipUpdates = false;         // leave out entries of type "update"
    bool skipSuccessors = false;      // leave out entries of type "successor"
    // A signed answer, checked by the caller: it must be fresh at `now`,
    // every update entry must name its installer's version, size and
    // SHA-256, and entries not newer than `installedVersion` are left out.
    bool signedAnswer = false;
    int64_t now = 0;
    std::string installedVersion;
};

// Stored state that reading a document reads and changes.
class IUpdateStateStore {
public:
    virtual ~IUpdateStateStore() = default;
    // The product state the service hands out ("newstate").
    virtual void StoreNewState(const std::string& state) = 0;
    // Whether the user declined the update with this id.
    virtual bool IsUpdateBlocked(const std::string& updateId) = 0;
};

// Name of the stored value that marks an update as declined.
std::string BlockedUpdateValueName(const std::string& componentName, const std::string& updateId);

struct UpdateInfo {
    UpdateInfo();
    ~UpdateInfo();
    UpdateInfo(UpdateInfo&&) noexcept;
    UpdateInfo& operator=(UpdateInfo&&) noexcept;

    // Kept while the entries are processed: entries point into it.
    std::unique_ptr<TiXmlDocument> document;
    std::vector<std::unique_ptr<UpdateInfoEntry>> entries;
};

enum class UpdateInfoResult {
    kParsed,
    kNotXml,                  // refused by the XML door or not well-formed
    kWrongRoot,               // the root is not "messagelist"
    kMissingId,
    kMissingDescriptionHtml,  // "description" without "html"
    kMissingDescription,      // no "description" on an entry that is shown
    kMissingDownload,
    kMissingDownloadUrl,
    kMissingSignature,
    kMissingSignatureText,
    kStale,                   // a signed answer past its "expires", or without one
    kMissingInstallerFacts,   // a signed answer's update entry without version, size or SHA-256
};

// The largest installer size a signed answer may name (1 TiB).
constexpr uint64_t kMaxSignedInstallerSize = uint64_t{1} << 40;

// Reads `length` bytes of an answer. The root's "newstate" is stored as soon
// as the root has been read, even when a later element makes the document
// fail. Anything but kParsed leaves `out` empty: a document that breaks a
// rule anywhere offers nothing.
UpdateInfoResult ParseUpdateInfo(const char* text, std::size_t length, const UpdateInfoOptions& options,
                                 IUpdateStateStore& store, UpdateInfo& out);
