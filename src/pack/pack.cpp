#include "pack/pack.h"

#include <sys/stat.h>

#include <algorithm>

#include "base/messages.h"

const std::array<PackEntry, kPackEntryCount> PackDirectory = {{
    {"tulm.pal", 768, 0},
    {"tulm.tab", 32768, 768},
    {"tulm.3ds", 5632, 33536},
    {"clovek.gif", 168346, 39168},
    {"musky.gif", 5810, 207514},
    {"osk.gif", 63756, 213324},
    {"t1.gif", 19556, 277080},
    {"t2.gif", 17359, 296636},
    {"tulm1.gif", 33239, 313995},
    {"tulm2.gif", 22267, 347234},
    {"tulm_li1.gif", 14408, 369501},
}};

std::FILE* PackStream = nullptr;
int CurrentEntry = -1;

namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (fold(*a) != fold(*b)) return false;
    if (*a == '\0') return true;
  }
}

// Bytes left in the current entry from the stream's position; 0 when no entry
// is open or the position lies outside it.
long entry_remaining() {
  if (PackStream == nullptr || CurrentEntry < 0) return 0;
  const PackEntry& e = PackDirectory[CurrentEntry];
  long at = std::ftell(PackStream);
  if (at < e.offset) return 0;
  return std::max(0L, static_cast<long>(e.offset) + e.size - at);
}

}  // namespace

void pack_open_directory_at(const char* path) {
  PackStream = std::fopen(path, "rb");
  CurrentEntry = -1;
  // A folder of that name opens like a file and then reads nothing; it is
  // reported as what it is, not as a pack that lacks the scene.
  struct stat info;
  if (PackStream != nullptr && (fstat(fileno(PackStream), &info) != 0 || S_ISDIR(info.st_mode))) {
    std::fclose(PackStream);
    PackStream = nullptr;
  }
  if (PackStream == nullptr) fatal_error("Can't open the data file %s!\n", path);
  // The entries lie at fixed places: a pack shorter than they need is cut
  // short, and saying so beats the confusing message of whichever reader
  // would first run out of data.
  if (info.st_size < kPackTotalSize) {
    std::fclose(PackStream);
    PackStream = nullptr;
    fatal_error("The data file %s is damaged: it holds %lld bytes of the %d it needs.\n", path,
                static_cast<long long>(info.st_size), static_cast<int>(kPackTotalSize));
  }
}

void pack_open_directory() { pack_open_directory_at("tulm.dat"); }

std::FILE* pack_open(const char* name, const char* /*mode*/) {
  CurrentEntry = -1;
  if (name != nullptr && PackStream != nullptr) {
    for (int i = 0; i < kPackEntryCount; ++i) {
      if (same_name(name, PackDirectory[i].name)) {
        std::fseek(PackStream, PackDirectory[i].offset, SEEK_SET);
        CurrentEntry = i;
        return PackStream;
      }
    }
  }
  std::printf(" %s file %s is not in database ! \n", kConsoleMarker, name ? name : "(null)");
  std::fflush(stdout);
  return nullptr;
}

int pack_close_entry(std::FILE* /*stream*/) { return 0; }

int pack_seek(std::FILE* /*stream*/, long distance, int whence) {
  if (PackStream == nullptr || CurrentEntry < 0) return 0;
  const PackEntry& e = PackDirectory[CurrentEntry];
  switch (whence) {
    case 0: std::fseek(PackStream, e.offset + distance, SEEK_SET); break;
    case 1: std::fseek(PackStream, distance, SEEK_CUR); break;
    case 2: std::fseek(PackStream, static_cast<long>(e.offset) + e.size + distance, SEEK_SET); break;
    default: break;
  }
  return 0;
}

long pack_tell(std::FILE* /*stream*/) {
  if (PackStream == nullptr || CurrentEntry < 0) return -1;
  return std::ftell(PackStream) - PackDirectory[CurrentEntry].offset;
}

int pack_getc(std::FILE* /*stream*/) {
  if (entry_remaining() <= 0) return -1;
  return std::getc(PackStream);
}

std::size_t pack_read(void* buffer, std::size_t size, std::FILE* /*stream*/) {
  long left = entry_remaining();
  if (left <= 0) return 0;
  std::size_t n = std::min(size, static_cast<std::size_t>(left));
  return std::fread(buffer, 1, n, PackStream);
}

std::size_t pack_write(const void* /*buffer*/, std::size_t /*size*/, std::FILE* /*stream*/) { return 0; }

void pack_close() {
  if (PackStream != nullptr) std::fclose(PackStream);
  PackStream = nullptr;
  CurrentEntry = -1;
}
