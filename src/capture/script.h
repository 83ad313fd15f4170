// What a user writes on the command line about show time: times in seconds
// and key scripts ("Enter@12.5,Space@15,Escape@40").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/settings.h"

// Parses a time in seconds ("12", "12.5", "1:02.5" for minutes and seconds)
// into clock units, rounded to the nearest unit. Digits only, at most a day;
// digits past the ninth of a fraction are ignored. False on bad input, with
// `time` unchanged.
bool capture_parse_seconds(const std::string& text, std::int64_t& time);

// Parses a key script: KEY@TIME items separated by commas, TIME as
// capture_parse_seconds takes it, KEY one of the names of capture_key_help
// (case ignored) or a single printable character. Spaces around names and
// times are allowed. The keys come out in time order, keys of the same
// moment in the order written. Returns false with a message in `error` on
// bad input; an empty or blank text is no keys.
bool capture_parse_keys(const std::string& text, std::vector<ScriptedKey>& keys, std::string& error);
// The key names the script accepts, for --help.
const char* capture_key_help();
