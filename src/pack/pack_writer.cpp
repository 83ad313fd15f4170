/*
 * Checks, measures and places the contents of the pack's fixed slots, then writes files to disk.
 * An entry's index selects its kind, and the kind selects the test for new content and the way to
 * find where stored content ends. Building a pack runs each content through those tests before
 * copying it to its offset; reading one back cuts out the slot, then drops its padding. The
 * functions share no changing state, only the constant PackDirectory, whose order the
 * index-to-kind mapping relies on.
 */
#include "pack/pack_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/io.h"
#include "base/messages.h"

namespace {

constexpr std::size_t kPaletteBytes = 768;
constexpr std::size_t kShadeBytes = 32768;

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The length is compared first because a string_view need not end in a zero byte.
bool same_name(std::string_view a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// Little-endian: 00 16 00 00 gives 0x1600 = 5632. The top byte is widened to unsigned before the
// shift, since a value of 0x80 or more would reach an int's sign bit.
std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool is_gif(std::span<const std::uint8_t> b) {
  return b.size() >= 6 && (std::memcmp(b.data(), "GIF87a", 6) == 0 || std::memcmp(b.data(), "GIF89a", 6) == 0);
}

}  // namespace

// Tied to the order of PackDirectory: moving an entry there means changing the cases here. An
// index outside the directory also comes back as a picture, so range checks belong to the caller.
PackKind pack_entry_kind(int index) {
  switch (index) {
    case 0: return PackKind::kPalette;
    case 1: return PackKind::kShadeTable;
    case 2: return PackKind::kScene;
    default: return PackKind::kPicture;
  }
}

const char* pack_kind_name(PackKind kind) {
  switch (kind) {
    case PackKind::kPalette: return "palette";
    case PackKind::kShadeTable: return "shade table";
    case PackKind::kScene: return "3DS scene";
    case PackKind::kPicture: return "GIF picture";
  }
  return "?";
}

int pack_entry_index(std::string_view name) {
  for (int i = 0; i < kPackEntryCount; ++i)
    if (same_name(name, PackDirectory[i].name)) return i;
  return -1;
}

// Walks block by block instead of searching for the trailer byte 0x3B, which may also occur inside
// colour tables or image data.
std::size_t gif_file_length(std::span<const std::uint8_t> b) {
  if (!is_gif(b) || b.size() < 13) return 0;
  std::size_t p = 13;
  // The low three bits give the colour table's size: 7 means 3 << 8 = 768 bytes. A table running
  // past the end leaves p beyond the data, so the loop below is skipped and the result is 0.
  if (b[10] & 0x80) p += 3u << ((b[10] & 7) + 1);
  // Data sub-blocks: a size byte, that many bytes, until a size of 0.
  auto skip_sub_blocks = [&]() {
    while (p < b.size()) {
      const std::size_t n = b[p++];
      if (n == 0) return true;
      p += n;
    }
    return false;
  };
  while (p < b.size()) {
    const std::uint8_t kind = b[p++];
    if (kind == 0x3B) return p;
    if (kind == 0x21) {
      // The increment steps over the extension's label byte.
      if (++p > b.size() || !skip_sub_blocks()) return 0;
    } else if (kind == 0x2C) {
      if (p + 9 > b.size()) return 0;
      // The check above keeps this read, the last of the descriptor's nine bytes, inside the data.
      const std::uint8_t flags = b[p + 8];
      p += 9;
      if (flags & 0x80) p += 3u << ((flags & 7) + 1);
      if (++p > b.size() || !skip_sub_blocks()) return 0;  // the code size byte, then the data
    } else {
      // Zero padding met before a trailer ends up here too.
      return 0;
    }
  }
  return 0;
}

std::size_t tds_file_length(std::span<const std::uint8_t> b) {
  if (b.size() < 6 || b[0] != 0x4D || b[1] != 0x4D) return 0;
  const std::uint32_t length = le32(b.data() + 2);
  // The chunk's length counts its own 6-byte header, so a smaller value cannot be real.
  if (length < 6 || length > b.size()) return 0;
  return length;
}

// Kind is tested before size, so an oversized file of the wrong type is reported as the wrong
// type.
std::string pack_refusal(int index, std::span<const std::uint8_t> bytes) {
  const std::string kind = pack_kind_refusal(index, bytes);
  if (!kind.empty()) return kind;
  if (bytes.size() > static_cast<std::size_t>(PackDirectory[index].size)) return "is larger than the slot";
  return {};
}

std::string pack_kind_refusal(int index, std::span<const std::uint8_t> bytes) {
  switch (pack_entry_kind(index)) {
    case PackKind::kPalette:
      if (bytes.size() != kPaletteBytes)
        return "is not a palette: a palette is 768 bytes (256 colours of red, green, blue)";
      break;
    case PackKind::kShadeTable:
      if (bytes.size() != kShadeBytes) return "is not a shade table: a shade table is 32768 bytes (256 colours x 128 levels)";
      break;
    case PackKind::kScene: {
      if (bytes.size() < 6 || bytes[0] != 0x4D || bytes[1] != 0x4D)
        return "is not a 3DS file: it does not start with a 3DS main chunk (4D4D)";
      const std::uint32_t length = le32(bytes.data() + 2);
      if (length < 6 || length > bytes.size())
        return "is not a whole 3DS file: its main chunk claims " + std::to_string(length) + " bytes";
      break;
    }
    case PackKind::kPicture:
      // Only the signature is tested; the blocks are not walked here.
      if (!is_gif(bytes)) return "is not a GIF picture: it does not start with GIF87a or GIF89a";
      break;
  }
  return {};
}

PackContentEnd pack_content_end(int index, std::span<const std::uint8_t> slot_bytes) {
  switch (pack_entry_kind(index)) {
    case PackKind::kPalette:
    case PackKind::kShadeTable: return {slot_bytes.size(), {}};
    case PackKind::kScene: {
      const std::size_t n = tds_file_length(slot_bytes);
      if (n == 0) return {slot_bytes.size(), "no 3DS main chunk lies inside the slot"};
      return {n, {}};
    }
    case PackKind::kPicture: {
      const std::size_t n = gif_file_length(slot_bytes);
      if (n == 0) return {slot_bytes.size(), "the GIF's blocks run to the slot's end without a trailer"};
      return {n, {}};
    }
  }
  return {slot_bytes.size(), {}};
}

std::vector<std::uint8_t> pack_assemble(const PackContents& contents) {
  // Starting from zeros supplies the padding: a 5000-byte scene leaves the last 632 bytes of its
  // 5632-byte slot at 0.
  std::vector<std::uint8_t> pack(static_cast<std::size_t>(kPackTotalSize), 0);
  for (int i = 0; i < kPackEntryCount; ++i) {
    const PackEntry& e = PackDirectory[i];
    const std::vector<std::uint8_t>& c = contents[i];
    // An empty content is refused for every kind, so all entries must be supplied. Passing this
    // test also keeps the copy below inside its slot.
    const std::string why = pack_refusal(i, c);
    if (!why.empty())
      fatal_error("%s: %zu bytes (its slot holds %d) %s\n", e.name, c.size(), e.size, why.c_str());
    std::memcpy(pack.data() + e.offset, c.data(), c.size());
  }
  return pack;
}

// Returns a view into the caller's bytes, clipped when the pack is short: with 370000 bytes, the
// last entry at 369501 yields 499 bytes.
std::span<const std::uint8_t> pack_slot(std::span<const std::uint8_t> pack, int index) {
  const PackEntry& e = PackDirectory[index];
  const std::size_t at = static_cast<std::size_t>(e.offset);
  if (at >= pack.size()) return {};
  return pack.subspan(at, std::min(static_cast<std::size_t>(e.size), pack.size() - at));
}

std::string write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return path + " is a folder";
  // Same folder as the target, so the rename stays within one file system. mkstemp replaces the
  // X's in this string, which then holds the real name.
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return "cannot write in the folder of " + path + ": " + std::strerror(errno);
  // errno is saved now because the calls below may overwrite it.
  const int write_error = write_all(fd, bytes) ? 0 : errno;
  // mkstemp makes the file readable by its owner only; give it the mode a
  // plain new file would get.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  // close comes first in the test so that it runs even after a failed write; it can also report a
  // write error itself.
  if (close(fd) != 0 || write_error != 0) {
    unlink(temporary.c_str());
    return "cannot write " + path + ": " + std::strerror(write_error != 0 ? write_error : errno);
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    // Saved before unlink, which may change errno.
    const int e = errno;
    unlink(temporary.c_str());
    return "cannot write " + path + ": " + std::strerror(e);
  }
  return {};
}
