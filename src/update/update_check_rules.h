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
