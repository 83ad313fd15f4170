// tulm-pack as a person runs it: build, extract, list and check on the
// project's pack, on packs built from other files, on refused inputs and on
// the damaged inputs kept from fuzzing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "inputs.h"
#include "pack/pack.h"
#include "support/pack_entries.h"
#include "small_files.h"
#include "tool_run.h"

namespace fs = std::filesystem;

namespace {

// Drives the built tulm-pack through run_tool and judges it by its exit status, the text it prints
// and the files it leaves. Each test gets a temporary folder of its own; inputs are written there
// with put, whose returned path goes straight into the next command line. Finished packs are read
// back whole and compared with the generated one, often slot by slot through the offsets in
// PackDirectory. Status 0 means success, 2 a refused command or a show that would not start, and 1
// a check with findings under which the show would still play. The three paths below are shared by
// the tests and only read, so outputs must go to the temporary folder.
const std::string kTool = TULM_PACK_TOOL;
const std::string kPack = std::string(TULM_DATA_DIR) + "/tulm.dat";
const std::string kMusic = std::string(TULM_DATA_DIR) + "/tulm.xm";

// googletest makes a fresh fixture for each TEST_F, so no test sees another's folder and names
// such as x.dat can be used again without clashing.
class PackTool : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = tempdir_make("tulm-pack");
    // A fatal failure in SetUp makes googletest skip the test body, so no test writes files
    // without a folder to hold them.
    ASSERT_FALSE(dir_.path.empty());
  }
  void TearDown() override { tempdir_remove(dir_); }
  ToolRun run(const std::vector<std::string>& args, const std::string& tag = "run") {
    return run_tool(kTool, args, dir_.path, tag);
  }
  std::string path(const std::string& name) const { return (dir_.path / name).string(); }
  // Returns the full path so that a call can stand inside a NAME=FILE argument, as in "tulm1.gif="
  // + put(...).
  std::string put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    write_bytes(dir_.path / name, bytes);
    return path(name);
  }
  // Lists the top level of the folder only. The names are sorted because directory_iterator gives
  // no fixed order, and callers compare two listings with ==.
  std::vector<std::string> folder_names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  TempDir dir_;
};

TEST_F(PackTool, BuildingFromTheExtractedEntriesGivesTheGeneratedPackByteForByte) {
  // The base pack does not exist, so a build that succeeds must have taken every entry from the
  // files named on the command line.
  std::vector<std::string> build = {"build", "--out", path("again.dat"), "--base", path("no-such-base.dat")};
  for (const PackEntry& e : PackDirectory) {
    const ToolRun x = run({"extract", kPack, e.name, "--out", path(e.name)});
    ASSERT_EQ(x.status, 0) << e.name << ": " << x.err;
    build.push_back(std::string(e.name) + "=" + path(e.name));
  }
  // Padding is cut: a GIF ends at its trailer, a table fills its slot.
  EXPECT_EQ(file_bytes(path("tulm.pal")).size(), 768u);
  // 19556 is the size of the t1.gif slot. A strictly smaller file shows that extract dropped the
  // zero padding instead of copying the slot whole.
  EXPECT_LT(file_bytes(path("t1.gif")).size(), 19556u);
  EXPECT_EQ(file_bytes(path("t1.gif")).back(), 0x3B);
  const ToolRun b = run(build);
  ASSERT_EQ(b.status, 0) << b.err;
  // Compares the whole pack, so the padding between the end of a picture and the end of its slot
  // must match too.
  EXPECT_TRUE(file_bytes(path("again.dat")) == file_bytes(kPack));

  // Every entry round-trips: extracted from the rebuilt pack, it is the same file.
  for (const PackEntry& e : PackDirectory) {
    ASSERT_EQ(run({"extract", path("again.dat"), e.name, "--out", path("re-" + std::string(e.name))}).status, 0);
    EXPECT_TRUE(file_bytes(path(e.name)) == file_bytes(path("re-" + std::string(e.name)))) << e.name;
  }
}

TEST_F(PackTool, EntriesNotNamedComeFromTheBasePack) {
  const std::string gif = put("bg.gif", flat_gif(640, 480, 7));
  const ToolRun b = run({"build", "--out", path("own.dat"), "--base", kPack, "tulm1.gif=" + gif});
  ASSERT_EQ(b.status, 0) << b.err;
  const std::vector<std::uint8_t> own = file_bytes(path("own.dat")), base = file_bytes(kPack);
  // Fatal on purpose: the loop below slices own by the directory's offsets, which would run past
  // the end of a shorter pack.
  ASSERT_EQ(own.size(), static_cast<std::size_t>(kPackTotalSize));
  const std::vector<std::uint8_t> g = file_bytes(gif);
  for (int i = 0; i < kPackEntryCount; ++i) {
    const PackEntry& e = PackDirectory[i];
    // The half-open range of this entry's slot in the new pack; the same offset is used for the
    // base, since slots do not move when an entry is replaced.
    const auto from = own.begin() + e.offset, to = from + e.size;
    if (std::string(e.name) == "tulm1.gif") {
      EXPECT_TRUE(std::equal(g.begin(), g.end(), from));
      // The rest of the slot must be zeros, so nothing of the base pack's longer or shorter
      // picture may show behind the new one.
      EXPECT_TRUE(std::all_of(from + static_cast<long>(g.size()), to, [](std::uint8_t v) { return v == 0; }));
    } else {
      EXPECT_TRUE(std::equal(from, to, base.begin() + e.offset)) << e.name;
    }
  }
}

TEST_F(PackTool, TablesCanBeMadeForTheScenesPictures) {
  // The show's own table is the one made for its palette.
  ASSERT_EQ(run({"build", "--out", path("same.dat"), "--base", kPack, "--make-shade-table"}).status, 0);
  EXPECT_TRUE(file_bytes(path("same.dat")) == file_bytes(kPack));

  // A red texture: the folded palette gets a red, and the table is made for it.
  std::array<std::uint8_t, 768> reds{};
  // Colour i becomes (i, 0, 0): a ramp from black to full red with no green or blue in it.
  for (int i = 0; i < 256; ++i) reds[i * 3] = static_cast<std::uint8_t>(i);
  Canvas stripes = canvas_make(256, 256, 0);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) canvas_put(stripes, x, y, static_cast<std::uint8_t>(x & 0xF0));
  // The mask x & 0xF0 above gives sixteen stripes, each 16 pixels wide, with colours 0, 16, 32 up
  // to 240. The brightest is therefore (240, 0, 0), well over the 0xD0 looked for below.
  const std::string red = put("red.gif", gif_encode(stripes, reds));
  const ToolRun b = run({"build", "--out", path("red.dat"), "--base", kPack, "--make-palette", "t1.gif=" + red});
  ASSERT_EQ(b.status, 0) << b.err;
  const std::vector<std::uint8_t> pack = file_bytes(path("red.dat"));
  int near_red = 0;
  // The palette is the first 768 bytes of the pack, three to a colour, so colour i starts at byte
  // i * 3. A colour counts as red when its first byte is at least 0xD0 and the other two are under
  // 0x20.
  for (int i = 0; i < 256; ++i) near_red += pack[i * 3] >= 0xD0 && pack[i * 3 + 1] < 0x20 && pack[i * 3 + 2] < 0x20;
  EXPECT_GT(near_red, 0);
  // The palette must differ from the base pack's, which shows it was made anew. The temporary
  // vector from file_bytes lives until the whole expression ends, so its iterator is still valid
  // during the comparison.
  EXPECT_FALSE(std::equal(pack.begin(), pack.begin() + 768, file_bytes(kPack).begin()));
  const ToolRun l = run({"list", path("red.dat")});
  EXPECT_NE(l.out.find("made from the pack's palette"), std::string::npos) << l.out;

  // Naming a table that is also to be made is refused.
  const ToolRun twice = run({"build", "--out", path("x.dat"), "--base", kPack, "--make-palette",
                             "tulm.pal=" + put("p.pal", std::vector<std::uint8_t>(768, 0))});
  EXPECT_EQ(twice.status, 2);
  EXPECT_NE(twice.err.find("also to be made by --make-palette"), std::string::npos) << twice.err;
  // A scene whose materials name no picture: the palette comes from the
  // pack's pictures all the same, colour 0 black.
  const ToolRun none = run({"build", "--out", path("x.dat"), "--base", kPack, "--make-palette",
                            "tulm.3ds=" + put("bare.3ds", small_scene("picture.png", true, true))});
  EXPECT_EQ(none.status, 0) << none.err;
  const std::vector<std::uint8_t> bare = file_bytes(path("x.dat"));
  ASSERT_GE(bare.size(), 3u);
  // The OR of the three bytes is zero only if each of them is zero, that is, if colour 0 is pure
  // black.
  EXPECT_EQ(bare[0] | bare[1] | bare[2], 0);
  fs::remove(path("x.dat"));
  // With x.dat itself removed, any name that still starts with x.dat would be a leftover written
  // beside the output, by the refused build or by the one that worked.
  for (const std::string& name : folder_names()) EXPECT_FALSE(name.starts_with("x.dat")) << name;
}

// The gist of a refusal, and what must then be true.
struct Refusal {
  const char* what;
  std::vector<std::string> args;      // after "build --out OUT --base PACK"
  // Each part must occur somewhere in the error text; their order is not checked.
  std::vector<std::string> expected;  // parts of the message
};

TEST_F(PackTool, RefusedInputsNameTheEntryAndTheFileAndWriteNothing) {
  std::vector<Refusal> cases;
  // Each slot's size plus one byte, of the right kind.
  for (const PackEntry& e : PackDirectory) {
    // One byte over the slot is the smallest size that must be refused, so an off-by-one in the
    // limit shows up here for every entry.
    const std::size_t n = static_cast<std::size_t>(e.size) + 1;
    std::vector<std::uint8_t> bytes(n, 0);
    const std::string name = e.name;
    if (name.ends_with(".gif")) std::copy_n("GIF89a", 6, bytes.begin());
    if (name.ends_with(".3ds")) {
      // A 3DS file opens with the identifier 0x4D4D and its whole length, low byte first. For the
      // 5632-byte slot n is 5633, or 0x1601, stored as 01 16 00 00. With the length right, size is
      // what the refusal has to name.
      bytes[0] = 0x4D, bytes[1] = 0x4D;
      for (int k = 0; k < 4; ++k) bytes[2 + k] = static_cast<std::uint8_t>(n >> (8 * k));
    }
    const std::string file = put("big-" + name, bytes);
    cases.push_back({"one byte too many", {name + "=" + file},
                     {name + ": " + file, "(" + std::to_string(n) + " bytes", "slot holds " + std::to_string(e.size)}});
  }
  // The eight-byte PNG signature and the four-byte length of the first chunk, 12 bytes in all:
  // enough to be known as a PNG, with no picture to read.
  const std::string png = put("picture.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13});
  const std::string gif = put("small.gif", flat_gif(8, 8, 1));
  std::vector<std::uint8_t> cut = small_scene("t1.gif", true, true);
  // The opening bytes stay as they were, so the file still begins like a 3DS scene, and the
  // message must say it is not whole rather than not a 3DS.
  cut.resize(cut.size() / 2);
  const std::string half = put("half.3ds", cut);
  cases.push_back({"a broken PNG", {"t1.gif=" + png}, {"t1.gif: " + png, "(12 bytes", "19556", "cannot be read as a picture"}});
  cases.push_back({"a GIF for the scene", {"tulm.3ds=" + gif}, {"tulm.3ds: " + gif, "5632", "not a 3DS"}});
  cases.push_back({"a cut 3DS file", {"tulm.3ds=" + half}, {"tulm.3ds: " + half, "not a whole 3DS file"}});
  // One byte short of 256 colours at three bytes each.
  cases.push_back({"a short palette", {"tulm.pal=" + put("p.pal", std::vector<std::uint8_t>(767, 1))},
                   {"tulm.pal: ", "(767 bytes", "slot holds 768", "not a palette"}});
  cases.push_back({"a picture for the shade table", {"tulm.tab=" + gif}, {"tulm.tab: " + gif, "32768", "not a shade table"}});
  cases.push_back({"an unknown name", {"tulm3.gif=" + gif}, {"tulm3.gif: no such entry", gif}});
  cases.push_back({"a missing file", {"t2.gif=" + path("nowhere.gif")}, {"t2.gif: " + path("nowhere.gif"), "cannot be read", "17359"}});
  // The two names differ only in case, so this also requires entry names to be matched without
  // regard to case.
  cases.push_back({"one entry named twice", {"t2.gif=" + gif, "T2.GIF=" + gif}, {"t2.gif: named twice"}});
  cases.push_back({"not NAME=FILE", {gif}, {"is not NAME=FILE"}});

  // Taken after every input has been written, so any later difference comes from a run of the
  // tool.
  const std::vector<std::string> before = folder_names();
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"build", "--out", path("out.dat"), "--base", kPack};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = run(args);
    EXPECT_EQ(r.status, 2);
    for (const std::string& part : c.expected) EXPECT_NE(r.err.find(part), std::string::npos) << part << " in " << r.err;
    EXPECT_FALSE(fs::exists(path("out.dat")));
    // Stricter than the check for out.dat: a temporary file under any other name fails the case
    // too.
    EXPECT_EQ(folder_names(), before);
  }

  // Outputs that cannot be written.
  fs::create_directory(dir_.path / "a-folder");
  // The first has no parent folder, which the tool must not create; the second is itself a folder,
  // which it must neither replace nor write into.
  const std::vector<std::string> places = {path("no-such-folder/tulm.dat"), path("a-folder")};
  for (const std::string& out : places) {
    SCOPED_TRACE(out);
    const ToolRun r = run({"build", "--out", out, "--base", kPack, "t1.gif=" + gif});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(out), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing written"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(fs::is_empty(dir_.path / "a-folder"));
  EXPECT_FALSE(fs::exists(path("no-such-folder")));
  // The listing in before was taken before this folder was made, so it has to go before the two
  // can be compared.
  fs::remove(dir_.path / "a-folder");
  EXPECT_EQ(folder_names(), before);
}

TEST_F(PackTool, ListTellsEachEntrysSizeKindAndContent) {
  const ToolRun r = run({"list", kPack});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* part : {"tulm.pal", "palette", "256 colours", "tulm.tab", "made from the pack's palette", "tulm.3ds",
                           "5632", "5 meshes", "1 cameras", "tulm1.gif", "640x480", "clovek.gif", "100x6000"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << " in\n" << r.out;
}

TEST_F(PackTool, ThePacksOwnShowHasNothingToFix) {
  const ToolRun r = run({"check", kPack, "--music", kMusic});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("nothing to fix"), std::string::npos) << r.out;
}

// One altered pack (or music), the finding it must give, and the status.
struct Alteration {
  // Shown by SCOPED_TRACE with any failure, to tell which row of the table it came from.
  const char* what;
  std::vector<std::string> entries;  // NAME=FILE for build
  std::string music;                 // empty: the show's own
  std::string finding;
  // 1 when check has findings but the show would still play, 2 when it would not start; the
  // closing words expected from check are chosen by this value.
  int status;
};

TEST_F(PackTool, CheckTellsWhatToFixAndWhetherTheShowWouldPlay) {
  // The scenes differ in one respect each: no camera, a camera without a path, a texture name the
  // pack lacks, an eye path without target keys, and a frame range stretched to 150000.
  const std::string no_camera = put("no-camera.3ds", small_scene("t1.gif", false, false));
  const std::string no_path = put("no-path.3ds", small_scene("t1.gif", true, false));
  const std::string missing = put("missing.3ds", small_scene("wood.gif", true, true));
  const std::string half_path = put("half-path.3ds", small_scene("t1.gif", true, true, false));
  const std::string long_range = put("long-range.3ds", small_scene("t1.gif", true, true, true, 150000));
  const std::string odd_texture = put("odd.gif", flat_gif(100, 60, 3));
  const std::string small_bg = put("small-bg.gif", flat_gif(320, 200, 5));
  const std::string bright = put("bright.gif", flat_gif(640, 480, 200));
  const std::string short_music = put("short.xm", small_module(3, 49));
  std::vector<std::uint8_t> broken = flat_gif(640, 480, 9);
  // These are the last three bytes of the GIF screen descriptor: flags, background colour and
  // aspect. 0x87 announces a global table of 2^(7+1) = 256 colours, so the flags still describe a
  // full palette and the aspect byte is what the reader must object to.
  broken[10] = 0x87, broken[11] = 0, broken[12] = 7;  // a non-zero aspect byte
  const std::string bad_end = put("bad-end.gif", broken);
  // A main chunk of length 6, which is just its own header of two identifier and four length
  // bytes, so it has nothing inside.
  const std::string empty_scene = put("empty.3ds", {0x4D, 0x4D, 6, 0, 0, 0});
  std::vector<std::uint8_t> broken_xm(500, 'x');
  const std::string signature = "Extended Module: ";
  // Only the 17 signature characters are copied, without a terminating zero. The file thus begins
  // like an XM module while the rest of its header is filler.
  std::copy(signature.begin(), signature.end(), broken_xm.begin());
  const std::string not_xm = put("broken.xm", broken_xm);
  // A ProTracker module ("M.K."), which libxmp plays and the show refuses:
  // title, 31 empty sample headers, one position of pattern 0, the tag and
  // one empty pattern of 64 rows by 4 channels.
  std::vector<std::uint8_t> mod(1084 + 64 * 4 * 4, 0);
  // The song length sits at 950, after the 20-byte title and 31 sample headers of 30 bytes. The
  // length, the byte at 951 and 128 positions end at 1080, where the tag goes; pattern data starts
  // at 1084.
  mod[950] = 1;
  mod[951] = 127;
  std::copy_n("M.K.", 4, mod.begin() + 1080);
  const std::string mod_file = put("song.mod", mod);
  // A path that exists but is not a file, which must be told apart from the missing no.xm.
  fs::create_directories(path("music-folder"));

  const std::vector<Alteration> cases = {
      {"no camera", {"tulm.3ds=" + no_camera}, "", "the scene has no camera", 1},
      {"no camera path", {"tulm.3ds=" + no_path}, "", "no camera path for its camera \"Cam\"", 1},
      {"half a camera path", {"tulm.3ds=" + half_path}, "", "keys for its eye but none for its target", 1},
      {"a frame range past the path's closing key", {"tulm.3ds=" + long_range}, "",
       "the show would stop when it places the camera: chyba v get_bezier_pos", 2},
      {"a material naming a missing picture", {"tulm.3ds=" + missing}, "", "\"wood.gif\", which the pack does not hold", 1},
      {"a texture to resample", {"t1.gif=" + odd_texture}, "", "t1.gif (texture of material \"PANEL\") is 100x60", 1},
      {"a 320x200 background", {"tulm1.gif=" + small_bg}, "", "tulm1.gif (background) is 320x200 but must be 640x480", 1},
      {"a light map with 200s", {"tulm_li1.gif=" + bright}, "", "tulm_li1.gif has values up to 200", 1},
      {"a module that never reaches position 6", {}, short_music, "never passes position 6", 1},
      {"an end picture the reader refuses", {"osk.gif=" + bad_end}, "",
       "would not start: osk.gif (end picture) cannot be read: corrupt GIF file (bad screen descriptor)", 2},
      {"a scene without meshes", {"tulm.3ds=" + empty_scene}, "", "would not start", 2},
      {"music libxmp does not load", {}, not_xm, "is not a module libxmp can load", 2},
      {"a module of another format", {}, mod_file, "is not an XM module", 2},
      {"a folder for the music", {}, path("music-folder"), "the music " + path("music-folder") + " is a folder", 2},
      {"no music", {}, path("no.xm"), "the show would not start: the music", 2},
  };
  for (const Alteration& c : cases) {
    SCOPED_TRACE(c.what);
    // The damaged scenes go in as they are, for check to find what is wrong.
    std::vector<std::string> build = {"build", "--out", path("altered.dat"), "--base", kPack, "--scene-as-is"};
    build.insert(build.end(), c.entries.begin(), c.entries.end());
    // Built from the good pack each time, so every case carries its own alteration and nothing
    // from the case before.
    const ToolRun b = run(build, "build");
    ASSERT_EQ(b.status, 0) << b.err;
    // build resizes a picture of the wrong size; check must judge packs made
    // by other means too, so each named GIF goes into its slot as it is.
    std::vector<std::uint8_t> altered = file_bytes(path("altered.dat"));
    for (const std::string& named : c.entries) {
      // Split at the first equals sign: the entry's name before it, the path of the file after it.
      const std::string name = named.substr(0, named.find('=')), file = named.substr(named.find('=') + 1);
      const int index = pack_entry_index(name.c_str());
      const std::vector<std::uint8_t> gif = file_bytes(file);
      // Scenes stay as build placed them. A GIF larger than its slot is skipped as well, because
      // copying it would overwrite the next entry.
      if (!name.ends_with(".gif") || index < 0 || gif.size() > static_cast<std::size_t>(PackDirectory[index].size)) continue;
      const auto at = altered.begin() + PackDirectory[index].offset;
      // Clears the slot first, or the tail of the picture that build put there would remain behind
      // a shorter file.
      std::fill(at, at + PackDirectory[index].size, 0);
      std::copy(gif.begin(), gif.end(), at);
    }
    write_bytes(path("altered.dat"), altered);
    // An empty music field stands for the show's own module, so only the music cases change what
    // check is given to play.
    const ToolRun r = run({"check", path("altered.dat"), "--music", c.music.empty() ? kMusic : c.music}, "check");
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.out.find(c.finding), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.status == 1 ? "would still play" : "would not start"), std::string::npos) << r.out;
    fs::remove(path("altered.dat"));
  }
}

// Every kept fuzz input, placed where the readers meet it, checked: the tool
// itself must end normally with one of its statuses. Scene and picture inputs
// replace an entry; the damaged-pack inputs are edits of the whole pack.
TEST_F(PackTool, CheckSurvivesTheKeptFuzzInputs) {
  const std::vector<std::uint8_t> base = file_bytes(kPack);
  ASSERT_EQ(base.size(), static_cast<std::size_t>(kPackTotalSize));
  struct Input {
    fs::path file;
    // For other values, the index into PackDirectory.
    int slot;  // entry the input replaces; -1: edits of the pack
  };
  std::vector<Input> inputs;
  const fs::path fuzz = fs::path(TULM_SOURCE_DIR) / "fuzz";
  // The GIF corpus is listed twice with different slots, so each of its files is tried in two
  // entries.
  for (const auto& [folder, slot] : {std::pair{"corpus/3ds", 2}, {"corpus/gif", 8}, {"corpus/gif", 3},
                                     {"regressions/gif", 10}, {"corpus/scene", -1}}) {
    for (const auto& e : fs::directory_iterator(fuzz / folder)) inputs.push_back({e.path(), slot});
  }
  // Directory order is unspecified. Sorting gives each input the same index, and so the same tag,
  // on every run over the same files; the slot breaks the tie for GIFs that appear twice.
  std::sort(inputs.begin(), inputs.end(), [](const Input& a, const Input& b) {
    return a.file != b.file ? a.file < b.file : a.slot < b.slot;
  });
  // Without this the test would pass with nothing tried if the input folders were almost empty.
  ASSERT_GT(inputs.size(), 150u);
  std::atomic<std::size_t> next{0};
  // One element per input, sized before the threads start: each worker writes only the elements
  // whose index it claimed, so no lock is needed and the vector never moves.
  std::vector<std::string> failures(inputs.size());
  auto worker = [&] {
    // The atomic increment hands each index to exactly one worker. A worker stops when it draws a
    // number at or past the end.
    for (std::size_t i; (i = next++) < inputs.size();) {
      const std::vector<std::uint8_t> bytes = file_bytes(inputs[i].file);
      std::vector<std::uint8_t> pack;
      std::string where = "the pack";
      if (inputs[i].slot < 0) {
        pack = edit_pack(base, bytes);
      } else {
        pack = base;
        const PackEntry& e = PackDirectory[inputs[i].slot];
        where = e.name;
        std::fill(pack.begin() + e.offset, pack.begin() + e.offset + e.size, 0);
        // An input longer than the slot is cut to fit, which keeps the neighbouring entries and
        // the size of the pack unchanged; a shorter one is followed by the zeros just filled in.
        std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), e.size), pack.begin() + e.offset);
      }
      // The index makes the pack's file name unique, so workers running at once do not overwrite
      // or remove each other's files.
      const std::string tag = "fuzz-" + std::to_string(i);
      const std::string p = path(tag + ".dat");
      write_bytes(p, pack);
      const ToolRun r = run_tool(kTool, {"check", p, "--music", kMusic}, dir_.path, tag);
      fs::remove(p);
      const bool told = r.out.find("nothing to fix") != std::string::npos ||
                        r.out.find("would play") != std::string::npos ||
                        r.out.find("would not start") != std::string::npos;
      if (r.status < 0 || r.status > 2 || !told || r.out.find("crash") != std::string::npos ||
          r.out.find("hang") != std::string::npos)
        failures[i] = inputs[i].file.string() + " in " + where + ": status " + std::to_string(r.status) + "\n" + r.out + r.err;
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) threads.emplace_back(worker);
  // The workers hold references to this function's locals, so all must have ended before it
  // returns. Joining also makes their writes to failures visible to the loop below, where the
  // assertions run on the test's own thread.
  for (std::thread& t : threads) t.join();
  for (const std::string& f : failures) EXPECT_TRUE(f.empty()) << f;
}

TEST_F(PackTool, ExtractOfAnUnknownNameOrAShortPackIsRefused) {
  EXPECT_EQ(run({"extract", kPack, "nope.gif", "--out", path("x")}).status, 2);
  // The entry asked for is a real one, so only the 1000-byte length of the pack can be the reason
  // for this refusal.
  const std::string short_pack = put("short.dat", std::vector<std::uint8_t>(1000, 0));
  const ToolRun r = run({"extract", short_pack, "t1.gif", "--out", path("x")});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("not a whole pack"), std::string::npos) << r.err;
  // Both refused commands named this output, so one check covers the two.
  EXPECT_FALSE(fs::exists(path("x")));
}

}  // namespace
