// Where the show finds its two files, "tulm.dat" and "tulm.xm". A folder may
// hold the pack's entries as loose files (pack.h) beside tulm.dat or instead
// of it; without tulm.dat it needs a loose "tulm.3ds", the scene.
//
// The programs look in this order: a folder the user named (--data), the
// current folder (where the show has always looked), the folder that holds
// the program, the data folder of the tree the program is installed in
// (<prefix>/games/tulm and <prefix>/bin/tulm-capture find <prefix>/share/tulm,
// whatever the prefix it was installed to), and the installed data folder
// the build was configured for. The show then runs in the folder found and
// opens its files by their bare names.
//
// `from_program` is the way from the folder the program is installed in to
// the installed data folder ("../share/tulm" from bin/ or games/), which the
// build sets for each program when it is configured.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The installed data folder (CMAKE_INSTALL_FULL_DATADIR/tulm).
std::filesystem::path installed_data_folder();
// The data folder of the tree that holds the program (its folder, then the
// path from the installed program folder to the installed data folder), or
// empty when the program's folder cannot be told.
std::filesystem::path data_folder_beside_program(const char* from_program);
// The folder of the running program, or empty when it cannot be told.
std::filesystem::path program_folder();
// True when `dir` holds the scene's data: tulm.dat, or a loose tulm.3ds.
bool holds_scene_data(const std::filesystem::path& dir);
// True when `dir` holds the scene's data and tulm.xm, as regular files.
bool holds_show_data(const std::filesystem::path& dir);

// The folders of the lookup order, each once; `named` (may be empty) is the
// user's --data folder, which is then the only one.
std::vector<std::filesystem::path> data_folder_candidates(const std::string& named, const char* from_program);

// The first folder of the lookup order that holds show data (holds_show_data); `named` (may be
// empty) is the user's --data folder, which is then the only one tried.
// Returns an empty path when none holds them.
std::filesystem::path find_data_folder(const std::string& named, const char* from_program);

// For a program that found its data nowhere: "PROGRAM: ...; looked in:" and
// one line per folder of the lookup order, each saying which of the two
// files it lacks (or that there is no such folder).
std::string data_folder_report(const char* program, const std::string& named, const char* from_program);
