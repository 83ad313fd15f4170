// tulm-capture --stats: what a show puts on the screen, for people making
// one. Counts, over the capture, per look the faces were drawn with (the fill
// the draw dispatch chose: outline, flat, texture, reflection, texture with
// reflection, ...) and per look their material asks for (what it holds: no
// material, no picture, texture, ...), the faces drawn and the pixels
// filled, and per second of show time how much of the window changes from
// one frame to the next.
// The report goes to standard output when the program ends, as a table or as
// CSV. Nothing is counted unless capture_stats_begin was called.
#pragma once

#include <cstdio>

enum class StatsFormat { Table, Csv };

// The option --stats with its value: "" or "table" asks for a table, "csv"
// for CSV. False, asking for nothing, for any other value.
bool capture_stats_select(const char* value);

// When a report was asked for: starts counting and arranges for the report
// to be written when the program ends (also when the capture stops early at
// --to). Otherwise nothing.
void capture_stats_begin();

// Writes the report of what was counted so far.
void capture_stats_write(std::FILE* out, StatsFormat format);

// A frame changes the window when at least this share of the window's pixels
// differ from the frame before: a few stray pixels are not motion a viewer sees.
constexpr double kStatsChangedShare = 0.01;
