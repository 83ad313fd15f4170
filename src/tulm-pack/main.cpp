// tulm-pack: makes a show of one's own files. See print_help.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/options.h"
#include "tulm-pack/pack_tool.h"

namespace {

// The text goes to standard output, since help that was asked for is no error; main then returns
// kStatusGood.
void print_help() {
  // The adjacent literals join into one string that is printf's format, so a percent sign added to
  // the text must be doubled, and each line needs its own \n. The statuses and defaults told here
  // are carried out by the pack_ functions, so a change there has to be made here too.
  std::printf(
      "Usage: tulm-pack COMMAND ...\n"
      "Builds and checks the show's resource pack tulm.dat from your own files.\n"
      "\n"
      "  tulm-pack build --out DIR/tulm.dat [--base PACK] [--make-palette]\n"
      "                  [--make-shade-table] [--fit crop|bars] [--loose]\n"
      "                  [--camera-keys FILE] [--no-file-camera] [--map MATERIAL=PICTURE]\n"
      "                  [--scene-as-is]\n"
      "                  NAME=FILE ...\n"
      "      writes a pack with each named entry at its slot, zero padded; the\n"
      "      entries not named come from the base pack (default: the show's own).\n"
      "      A picture entry takes PNG, JPEG, GIF, BMP, TGA or WebP: resized to the\n"
      "      entry, remapped to the palette and fitted into its slot with the\n"
      "      fewest colours lost, and build says what it became; a GIF of the\n"
      "      entry's size that fits goes in unchanged.\n"
      "      A file too large for its slot, of the wrong kind, or an unknown name\n"
      "      is refused (status 2) and nothing is written.\n"
      "      --loose             write a file too large for its slot as a loose\n"
      "                          file of the entry's name beside the pack (the\n"
      "                          show reads it in place of the slot)\n"
      "      --make-palette      make tulm.pal from the textures and overlays\n"
      "                          (colour 0 black, all 256 colours used) and\n"
      "                          tulm.tab for it\n"
      "      --fit crop|bars     a picture of another aspect than its place on\n"
      "                          the screen is cut to fill it (crop, the default)\n"
      "                          or shown whole with black bars (bars)\n"
      "      --make-shade-table  make tulm.tab for the pack's palette\n"
      "      tulm.3ds=FILE takes a scene of any format the import library reads\n"
      "      (glTF .gltf/.glb, OBJ, FBX, Collada, PLY, 3DS, ...); one that is not a\n"
      "      3DS with a camera path is converted, its textures going to t1.gif and\n"
      "      t2.gif unless those are named.\n"
      "      --map MATERIAL=PICTURE  the picture (a file, or t1.gif / t2.gif of the\n"
      "                          pack) the scene's material MATERIAL takes\n"
      "      --scene-as-is       tulm.3ds goes in as it is, never converted\n"
      "      --camera-keys FILE  the camera path of a converted scene: one key a\n"
      "                          line, seconds eye-x eye-y eye-z target-x target-y\n"
      "                          target-z; # starts a comment\n"
      "      --no-file-camera    a converted scene's own camera is left out: its\n"
      "                          path is then --camera-keys or an orbit around it\n"
      "  tulm-pack check DIR [--music FILE]   (or check DIR/tulm.dat)\n"
      "      runs the show's start-up on a data folder (or a pack and its music,\n"
      "      default: tulm.xm beside it), then plays the whole show on a simulated\n"
      "      clock, writing nothing, and tells what to fix and what a person would\n"
      "      see. Status 0: plays as meant; 1: would play, with findings; 2: would\n"
      "      not start (or would stop on the way).\n"
      "  tulm-pack list DIR/tulm.dat\n"
      "      each entry: its size against its slot, its kind and a summary.\n"
      "  tulm-pack extract DIR/tulm.dat NAME --out FILE\n"
      "      writes the entry without its padding.\n"
      "\n"
      "Entries: tulm.pal (palette, 768 bytes), tulm.tab (shade table, 32768 bytes),\n"
      "tulm.3ds (the scene), clovek.gif, musky.gif, osk.gif, t1.gif, t2.gif,\n"
      "tulm1.gif, tulm2.gif, tulm_li1.gif (pictures). docs/make-your-own-show.md\n"
      "says what each is for.\n"
      "  -h, --help     show this help and exit\n"
      "      --version  show the version and exit\n");
}

}  // namespace

int main(int argc, char** argv) {
  // The command comes first; its own words are scanned by the command.
  OptionScan scan = option_scan(kToolName, {}, argc, argv);
  // The lines below rely on usage_error not returning: with no command, argv[1] is no string and
  // argv + 2 lies past the end of the range copied into args.
  if (argc < 2) usage_error(scan, "give a command: build, check, list or extract");
  const std::string command = argv[1];
  // Program name and command are left out: "tulm-pack list DIR/tulm.dat" has argc 3 and hands on
  // one word. A command given alone gets an empty vector and has to deal with that itself.
  std::vector<std::string> args(argv + 2, argv + argc);
  // Help is looked for in the command's place only. "tulm-pack build --help" does not come here;
  // pack_build gets "--help" as its first word. The bare word "help" works as well, though the
  // text doesn't list it.
  if (command == "-h" || command == "--help" || command == "help") {
    print_help();
    return kStatusGood;
  }
  if (command == "--version") {
    std::printf("tulm-pack %s\n", TULM_VERSION);
    return kStatusGood;
  }
  // What the command returns becomes the exit status of the program, so the statuses promised in
  // the help text must come from these functions unchanged. The names are compared exactly,
  // capitals included. A new command needs a line here, its part in print_help and its name in the
  // message for a missing command.
  if (command == "build") return pack_build(args);
  if (command == "check") return pack_check(args);
  if (command == "list") return pack_list(args);
  if (command == "extract") return pack_extract(args);
  // Reached when no name matched, which includes an empty first argument. No return follows, so
  // this call too has to end the program; falling off the end of main would give status 0, a
  // success.
  usage_error(scan, "unknown command '" + command + "'");
}
