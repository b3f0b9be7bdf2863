// The update check's request and schedule, apart from the registry and the
// network that feed them.
// Platform-free.
#pragma once

#include <cstdint>
#include <string>

// Target of the update check among the link targets.
constexpr char kUpdateCheckTarget[] = "updatecheck";

// Seven days between two automatic checks.
constexpr uint32_t kDefaultCheckIntervalSeconds = 604800;

// Stored check time that stands for "never checked" (the registry read's
// default when the value is missing).
constexpr uint32_t kNoCheckTime = 0xFFFFFFFFu;

// The part of the request address that follows the standard link-target
// parameters: "comp=", "&compversion=" and "&inparams=" with each value
// escaped; empty values leave the bare names.
std::string UpdateCheckQuery(const std::string& componentName, const std::string& componentVersion,
                             const std::string& installerParams);

// Name of the file, in the base folder, that keeps an answer which arrived
// after the caller stopped waiting: "velinet_updateinfo-" and the five parts
// joined by "-", then ".xml". In each part the characters \ / % ? * # $ and
// the double quote become "_", so no part can leave the folder.
std::wstring SavedAnswerFileName(const std::wstring& productId, const std::wstring& productVersion,
                                 const std::wstring& productEdition, const std::wstring& componentName,
                                 const std::wstring& componentVersion);

// Whether an automatic check is due at `now` (seconds since 1970-01-01 UTC)
// when the last one was stored as `storedCheckTime`. A time in the future
// makes the check wait until the interval has passed after it.
bool IsCheckDueAt(uint32_t storedCheckTime, int64_t now, uint32_t intervalSeconds);

// Versions as dotted decimal numbers ("2", "1.10.3"): each part one or more
// digits, of any length. Parts are compared as numbers, so 1.10 is newer
// than 1.9, and missing parts count as 0, so 1.0 is 1.
bool IsDottedVersion(const std::string& version);
// Whether `candidate` is newer than `installed`. An installed version that
// is not dotted decimal is read up to its first other character ("2.1b"
// reads as 2.1); a candidate that is not dotted decimal is never newer.
bool IsNewerVersion(const std::string& candidate, const std::string& installed);
