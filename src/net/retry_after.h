// The Retry-After header of a 429 or 503 answer: how long a server asks its
// clients to stay away. Platform-free.
#pragma once

#include <cstdint>
#include <string>

#include "frame/check_schedule.h"

// A longer request is cut to the longest back-off.
constexpr uint32_t kMaxRetryAfterSeconds = kMaxBackOffSeconds;

// Reads value as delay-seconds ("3600") or as an HTTP date in any of its
// three forms ("Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37
// GMT", "Sun Nov  6 08:49:37 1994"), and gives the seconds from nowUnix,
// between 0 (a date that has passed) and kMaxRetryAfterSeconds. False for
// anything else, which callers treat as no request at all.
bool ParseRetryAfter(const std::string& value, int64_t nowUnix, uint32_t& delaySeconds);

// Seconds since 1970-01-01 00:00:00 UTC of a date of the proleptic
// Gregorian calendar (month 1..12, day 1..31); the fields are not checked.
int64_t UnixTimeOf(int year, int month, int day, int hour, int minute, int second);
