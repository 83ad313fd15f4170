#include "pack/pack.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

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

// The current entry wherever it lies: its stream, and where its bytes are.
struct OpenEntry {
  std::FILE* stream = nullptr;  // PackStream, or LooseStream
  long long offset = 0;         // of its first byte in the stream
  long long size = 0;           // bytes
};
OpenEntry Current;

// The data folder loose files come from, while one is open; "" when none.
std::string LooseFolder;
bool LooseOn = false;
// The loose file read last; closed at the next lookup and at pack_close.
std::FILE* LooseStream = nullptr;

void close_loose_stream() {
  if (LooseStream != nullptr) std::fclose(LooseStream);
  LooseStream = nullptr;
}

// A regular file opened for reading, or null. Opened without blocking, so a
// FIFO or device of that name is turned away instead of waited on.
std::FILE* open_regular(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* f = fdopen(fd, "rb");
  if (f == nullptr) ::close(fd);
  return f;
}

std::string in_folder(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == ".") return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (fold(*a) != fold(*b)) return false;
    if (*a == '\0') return true;
  }
}

// Bytes left in the current entry from the stream's position; 0 when no entry
// is open or the position lies outside it.
long long entry_remaining() {
  if (Current.stream == nullptr || CurrentEntry < 0) return 0;
  const long long at = ftello(Current.stream);
  if (at < Current.offset) return 0;
  return std::max(0LL, Current.offset + Current.size - at);
}

// Opens `name` as a loose file of the data folder, when there is one.
bool open_loose(const char* name) {
  if (!LooseOn) return false;
  const std::string path = pack_loose_path(LooseFolder.c_str(), name);
  if (path.empty()) return false;
  std::FILE* f = open_regular(path);
  if (f == nullptr) return false;
  struct stat info;
  if (fstat(fileno(f), &info) != 0) {
    std::fclose(f);
    return false;
  }
  LooseStream = f;
  Current = OpenEntry{f, 0, static_cast<long long>(info.st_size)};
  CurrentEntry = kLooseEntry;
  for (int i = 0; i < kPackEntryCount; ++i)
    if (same_name(name, PackDirectory[i].name)) CurrentEntry = i;
  return true;
}

void open_pack_file(const char* path) {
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

}  // namespace

void pack_open_directory_at(const char* path) {
  LooseOn = false;
  LooseFolder.clear();
  open_pack_file(path);
}

void pack_open_folder(const char* dir) {
  const std::string folder = dir != nullptr && dir[0] != '\0' ? dir : ".";
  const std::string pack = in_folder(folder, "tulm.dat");
  LooseOn = true;
  LooseFolder = folder;
  CurrentEntry = -1;
  PackStream = nullptr;
  struct stat info;
  // Without a pack the folder's loose files are the whole show; the scene
  // has to be one of them.
  if (stat(pack.c_str(), &info) != 0 && pack_loose_path(folder.c_str(), "tulm.3ds") != "") return;
  open_pack_file(pack.c_str());
}

void pack_open_directory() { pack_open_folder("."); }

bool pack_plain_name(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strpbrk(name, "/\\") == nullptr;
}

std::string pack_loose_path(const char* dir, const char* name) {
  if (dir == nullptr || !pack_plain_name(name)) return {};
  const std::string folder = dir[0] != '\0' ? dir : ".";
  struct stat info;
  const std::string exact = in_folder(folder, name);
  if (stat(exact.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return exact;
  // Map file names in a scene are often in capitals, the files not.
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return {};
  std::string best;
  while (const dirent* e = readdir(d)) {
    if (!same_name(e->d_name, name) || (!best.empty() && best <= e->d_name)) continue;
    const std::string path = in_folder(folder, e->d_name);
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) best = e->d_name;
  }
  closedir(d);
  return best.empty() ? std::string() : in_folder(folder, best);
}

long long pack_size_of(const char* name) {
  if (name == nullptr) return -1;
  if (LooseOn) {
    const std::string path = pack_loose_path(LooseFolder.c_str(), name);
    struct stat info;
    if (!path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return info.st_size;
  }
  if (PackStream != nullptr)
    for (const PackEntry& e : PackDirectory)
      if (same_name(name, e.name)) return e.size;
  return -1;
}

bool pack_entry_loose() { return CurrentEntry >= 0 && Current.stream != nullptr && Current.stream == LooseStream; }

long long pack_entry_size() { return CurrentEntry >= 0 ? Current.size : -1; }

std::FILE* pack_open(const char* name, const char* /*mode*/) {
  CurrentEntry = -1;
  Current = OpenEntry{};
  close_loose_stream();
  if (name != nullptr && open_loose(name)) return LooseStream;
  if (name != nullptr && PackStream != nullptr) {
    for (int i = 0; i < kPackEntryCount; ++i) {
      if (same_name(name, PackDirectory[i].name)) {
        std::fseek(PackStream, PackDirectory[i].offset, SEEK_SET);
        CurrentEntry = i;
        Current = OpenEntry{PackStream, PackDirectory[i].offset, PackDirectory[i].size};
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
  if (Current.stream == nullptr || CurrentEntry < 0) return 0;
  switch (whence) {
    case 0: fseeko(Current.stream, Current.offset + distance, SEEK_SET); break;
    case 1: fseeko(Current.stream, distance, SEEK_CUR); break;
    case 2: fseeko(Current.stream, Current.offset + Current.size + distance, SEEK_SET); break;
    default: break;
  }
  return 0;
}

long pack_tell(std::FILE* /*stream*/) {
  if (Current.stream == nullptr || CurrentEntry < 0) return -1;
  return static_cast<long>(ftello(Current.stream) - Current.offset);
}

int pack_getc(std::FILE* /*stream*/) {
  if (entry_remaining() <= 0) return -1;
  return std::getc(Current.stream);
}

std::size_t pack_read(void* buffer, std::size_t size, std::FILE* /*stream*/) {
  const long long left = entry_remaining();
  if (left <= 0) return 0;
  const std::size_t n = static_cast<std::size_t>(std::min<long long>(static_cast<long long>(size), left));
  return std::fread(buffer, 1, n, Current.stream);
}

std::size_t pack_write(const void* /*buffer*/, std::size_t /*size*/, std::FILE* /*stream*/) { return 0; }

void pack_close() {
  if (PackStream != nullptr) std::fclose(PackStream);
  PackStream = nullptr;
  close_loose_stream();
  Current = OpenEntry{};
  LooseOn = false;
  LooseFolder.clear();
  CurrentEntry = -1;
}
