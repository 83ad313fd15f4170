// tulm-pack: builds a resource pack from a person's own files, checks what
// the show would make of a pack, lists it, and gives entries back.
//
// The show's readers end the program through fatal_error on a data error;
// tulm-pack runs them in child processes (run_contained), so that a damaged
// entry becomes a message instead of the end of the tool.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The program's name, which starts its messages.
constexpr const char* kToolName = "tulm-pack";

constexpr int kStatusGood = 0;      // check: the show plays as meant
constexpr int kStatusFindings = 1;  // check: it would play, with the findings told
constexpr int kStatusRefused = 2;   // refused input, bad options, a show that would not start

// Commands; `args` are the words after the command's name.
int pack_build(const std::vector<std::string>& args);
int pack_check(const std::vector<std::string>& args);
int pack_list(const std::vector<std::string>& args);
int pack_extract(const std::vector<std::string>& args);

// Prints "tulm-pack: <text>" on standard error.
void pack_error(const std::string& text);

// A whole file, or false with the reason in `error`.
bool read_whole_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);

// The outcome of a job run in a child process.
struct Contained {
  bool finished = false;     // the job returned (the child ended with status 0)
  bool stopped = false;      // it ended through fatal_error; `message` is what it printed
  bool crashed = false;      // it ended by a signal (a crash, or the time limit)
  int signal = 0;
  std::string message;       // the reader's fatal message, trimmed
  std::vector<std::string> lines;  // what the job emitted, in order
};

// Runs `job` in a child process with a time limit; the job reports through
// contained_emit. Standard output of the child (where fatal_error prints its
// message, and the pack its miss messages) is collected apart.
Contained run_contained(const std::function<void()>& job, unsigned seconds = 60);
// In the child: one line of the job's result.
void contained_emit(const std::string& line);
