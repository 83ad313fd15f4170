// Damaged scene files: cut at every length, and with lengths, counts, indices
// and single bytes changed. Each must load, or end through the program's
// fatal path with a message (exit status 1); never crash or hang.
#include <gtest/gtest.h>

#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

#include "scene_files.h"

namespace {

// One file that holds every kind of chunk the reader handles.
Bytes full_scene() {
  // Two triangles make the square at z = 1; the others lie on x = 1 and y = 1. The different
  // directions give the box mapping of the second mesh more than one side to choose from.
  std::vector<SceneTriangle> tris = {
      {{{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}}}}, {{{{0, 0, 1}, {1, 1, 1}, {0, 1, 1}}}},
      {{{{1, 0, 0}, {1, 1, 0}, {1, 1, 1}}}}, {{{{0, 1, 0}, {0, 1, 1}, {1, 1, 1}}}},
  };
  std::vector<TdsPoint> points;
  std::vector<TdsFace> faces;
  scene_mesh_lists(tris, points, faces);
  // One UV pair for each point, so that the mapping list is as long as the vertex list.
  std::vector<TdsUv> uvs(points.size(), TdsUv{0.25f, 0.5f});
  return scene_file(
      [&](TdsWriter& w) {
        tds_begin(w, 0x1200);
        tds_begin(w, tds::kColourFloat);
        for (int i = 0; i < 3; ++i) tds_f32(w, 0.5f);
        tds_end(w);
        tds_end(w);
        material_block(w, "Wood", [](TdsWriter& v) {
          tds_colour_bytes(v, tds::kAmbientColour, 1, 2, 3);
          tds_shading(v, 3);
          tds_map(v, tds::kTextureMap, "T1.GIF");
          tds_map(v, tds::kBumpMap, "T2.GIF");
        });
        material_block(w, "Chrome", [](TdsWriter& v) { tds_map(v, tds::kReflectionMap, "tulm1.gif"); });
        tds_object_begin(w, "Mapped");
        tds_begin(w, tds::kTriMesh);
        tds_vertex_list(w, points);
        tds_mapping_list(w, uvs);
        tds_mesh_matrix(w, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {5, 6, 7});
        tds_face_list_begin(w, faces);
        // Face 2 is left out of the group on purpose, so the mesh also holds a face that no
        // material chunk names.
        const std::uint16_t group[] = {0, 1, 3};
        tds_face_material(w, "Wood", group);
        tds_end(w);
        tds_end(w);
        tds_end(w);
        tds_object_begin(w, "Boxed");
        tds_begin(w, tds::kTriMesh);
        tds_vertex_list(w, points);
        tds_face_list_begin(w, faces);
        // Closes the face list first, so the box mapping that follows is a child of the mesh and
        // not of the face list.
        tds_end(w);
        tds_box_mapping(w, {"Wood", "DEFAULT", "Chrome", "DEFAULT", "Wood", "Chrome"});
        tds_end(w);
        tds_end(w);
        camera_object(w, "Camera01", {0, -100, 20}, {0, 0, 0}, 0, 50);
        tds_object_begin(w, "Lamp");
        tds_light(w, {1, 2, 3}, true, {0, 0, 0}, 20, 30);
        tds_end(w);
      },
      [](TdsWriter& w) {
        tds_frames(w, 0, 300);
        TdsPositionKey k = pos_key(50, 1, 2, 3);
        // 0x19 sets bits 0, 3 and 4, so this key has several flag bits on while the key before it
        // comes straight from pos_key.
        k.key.flags = 0x19;
        camera_track(w, tds::kCameraTrack, "Camera01", {pos_key(0, 10, 20, 30), k});
        camera_track(w, tds::kCameraTargetTrack, "Camera01", {pos_key(0, 0, 0, 0)});
        tds_begin(w, tds::kObjectTrack);
        tds_node_id(w, 3);
        tds_node_header(w, "Mapped");
        tds_pivot(w, {1, 1, 1});
        tds_position_keys(w, std::vector<TdsPositionKey>{pos_key(0, 1, 1, 1)});
        const TdsRotationKey rot[] = {{tds_key(0), 1.0f, 0, 0, 1}};
        tds_rotation_keys(w, rot);
        tds_scale_keys(w, std::vector<TdsPositionKey>{pos_key(0, 1, 1, 1)});
        const TdsRollKey roll[] = {{{0, 1, {0.5f}}, 10}};
        tds_roll_keys(w, roll);
        tds_end(w);
      });
}

struct ChunkAt {
  std::size_t offset;  // of the header
  std::uint16_t id;
  std::uint32_t length;
};

// Every chunk header of a well-formed file, found by walking it the way the
// writer nested it (containers and chunks whose data is known).
void find_chunks(const Bytes& b, std::size_t from, std::size_t to, std::vector<ChunkAt>& out) {
  // A header takes six bytes, two for the id and four for the length; fewer than that before the
  // end cannot hold another chunk.
  while (from + 6 <= to) {
    const std::uint16_t id = static_cast<std::uint16_t>(b[from] | (b[from + 1] << 8));
    std::uint32_t len = 0;
    // Copied because the field may sit at an odd address. The bytes are taken in host order, which
    // matches the file on a little-endian machine.
    std::memcpy(&len, &b[from + 2], 4);
    // A parent is recorded before its children, so the list runs in order of rising offset.
    out.push_back({from, id, len});
    std::size_t data = from + 6;
    switch (id) {
      case tds::kObject:
      case tds::kFaceList:
      case tds::kLight:
        // Own data first: a name, a face array or a position.
        if (id == tds::kObject) {
          while (b[data] != 0) ++data;
          // Steps over the terminating zero of the name, to the first child.
          ++data;
        } else if (id == tds::kFaceList) {
          // A 16-bit count, then four 16-bit values per face: 4 faces take 2 + 32 = 34 bytes
          // before the first child.
          data += 2 + 8 * static_cast<std::size_t>(b[data] | (b[data + 1] << 8));
        } else {
          // Three 4-byte floats.
          data += 12;
        }
        // The length counts the header too, so the children end at from + len, not at data + len.
        find_chunks(b, data, from + len, out);
        break;
      // These have no data of their own before their children, so the walk starts right behind the
      // header.
      case tds::kMain: case tds::kEditor: case tds::kTriMesh: case tds::kMaterial: case tds::kTextureMap:
      case tds::kBumpMap: case tds::kReflectionMap: case tds::kAmbientColour: case tds::kDiffuseColour:
      case tds::kKeyframer: case tds::kCameraTrack: case tds::kCameraTargetTrack: case tds::kObjectTrack:
      case 0x1200:
        find_chunks(b, data, from + len, out);
        break;
      default:
        break;
    }
    // Lands on the next sibling. This moves forward only if the length is not zero, so the walk
    // must be given the undamaged file.
    from += len;
  }
}

// Overwrites two bytes in place, low byte first: 0x7FFF is stored as FF 7F. The file keeps its
// size, so the offsets in chunks_ still hold for the changed copy.
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Loads `bytes` in a child process. Returns "" when it loaded, or ended
// through the fatal path with a message; otherwise what went wrong.
std::string load_in_child(const Bytes& bytes) {
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid < 0) return "no fork";
  if (pid == 0) {
    close(out[0]);
    // The fatal message is looked for on standard output, so that is what goes into the pipe;
    // standard error stays where it was.
    dup2(out[1], 1);
    alarm(10);  // a hang ends the child with SIGALRM
    load_bytes(bytes);
    // Leaves without running exit handlers or flushing stdio buffers, which are copies of the
    // parent's; a plain exit could print the test runner's pending output a second time.
    _exit(0);
  }
  // The parent has to drop its own write end, or read would never report end of file and the loop
  // below would not finish.
  close(out[1]);
  std::string printed;
  char buf[256];
  // Drains the pipe before waiting. In the other order a child that prints more than the pipe
  // holds would block, and the parent would wait for it until the alarm.
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) printed.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Covers both a crash and the SIGALRM of a hang; the number in the text tells them apart.
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  if (!WIFEXITED(status)) return "did not exit";
  const int code = WEXITSTATUS(status);
  if (code == 0) return "";
  // Status 1 alone is not enough: the output must be there and end in a newline, so a silent or
  // half-printed exit is still reported.
  if (code == 1 && !printed.empty() && printed.back() == '\n') return "";
  return "exit " + std::to_string(code) + " printing \"" + printed + "\"";
}

// googletest builds a new fixture for each test, so every test starts from a fresh file_. The
// offsets in chunks_ belong to file_, which is why the tests damage copies.
class DamagedSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = full_scene();
    find_chunks(file_, 0, file_.size(), chunks_);
  }
  void expect_survives(const Bytes& bytes, const std::string& what) {
    const std::string wrong = load_in_child(bytes);
    // EXPECT and not ASSERT, so one bad case is reported and the sweep goes on to the rest.
    EXPECT_EQ(wrong, "") << what;
  }
  Bytes file_;
  std::vector<ChunkAt> chunks_;
};

TEST_F(DamagedSceneTest, TheUndamagedFileLoadsWhole) {
  Loaded l = load_bytes(file_);
  EXPECT_EQ(l.scene->mesh_count, 2);
  EXPECT_EQ(l.scene->material_count, 2);
  EXPECT_EQ(l.scene->camera_count, 1);
  // The eye and target chunks of Camera01 share one track, and the object track adds none.
  ASSERT_EQ(l.tracks->track_count, 1);
  EXPECT_EQ(key_count(l.tracks->tracks[0]->position_keys), 2);
  // Guards the walk itself: if find_chunks stopped descending, the sweeps over chunks_ would pass
  // while testing almost nothing.
  EXPECT_GT(chunks_.size(), 40u);
}

TEST_F(DamagedSceneTest, CutAtEveryLength) {
  // Cutting changes no value, so nothing may end the program: every cut loads
  // in-process and keeps a prefix of the scene.
  int meshes_before = 0;
  // Runs from the empty file up to and including the full length, so the last round loads the
  // whole scene and the check after the loop can expect both meshes.
  for (std::size_t n = 0; n <= file_.size(); ++n) {
    Bytes cut(file_.begin(), file_.begin() + static_cast<std::ptrdiff_t>(n));
    Loaded l = load_bytes(cut);
    ASSERT_EQ(l.result, 1) << n;
    ASSERT_GE(l.scene->mesh_count, meshes_before) << n;
    meshes_before = l.scene->mesh_count;
    for (int m = 0; m < l.scene->mesh_count; ++m) {
      const Mesh& mesh = *l.scene->meshes[m];
      // A mesh whose data was cut short must still get one normal per vertex and one plane per
      // face.
      ASSERT_EQ(mesh.normal_count, mesh.vertex_count) << n;
      ASSERT_EQ(mesh.plane_count, mesh.face_count) << n;
      for (int f = 0; f < mesh.face_count; ++f)
        for (const FaceCorner* c = mesh.faces[f].corners; c; c = c->next) {
          ASSERT_GE(c->vertex, mesh.vertices) << n;
          ASSERT_LT(c->vertex, mesh.vertices + mesh.vertex_count) << n;
          ASSERT_NE(c->vertex->plane_dist, nullptr) << n;
        }
    }
  }
  EXPECT_EQ(meshes_before, 2);
}

TEST_F(DamagedSceneTest, CutFilesInThePackSlot) {
  // Nothing at all, one byte past a chunk header, two cuts inside the scene, and all but the last
  // byte.
  for (std::size_t n : {std::size_t{0}, std::size_t{7}, file_.size() / 3, file_.size() / 2, file_.size() - 1}) {
    Bytes cut(file_.begin(), file_.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(load_through_pack(cut).result, 1) << n;
  }
}

TEST_F(DamagedSceneTest, ChangedLengths) {
  for (const ChunkAt& c : chunks_) {
    const std::uint32_t rest = static_cast<std::uint32_t>(file_.size() - c.offset);
    // 0, 1 and 5 are shorter than the header, 6 means no data, rest ends exactly at the end of the
    // file and rest + 1 one byte beyond. The last two are the largest signed value and, read as
    // signed, -1.
    for (std::uint32_t len : {0u, 1u, 5u, 6u, 7u, c.length - 1, c.length + 1, c.length + 6, rest, rest + 1,
                              0x7FFFFFFFu, 0xFFFFFFFFu}) {
      Bytes b = file_;
      put32(b, c.offset + 2, len);
      expect_survives(b, "chunk " + std::to_string(c.id) + " at " + std::to_string(c.offset) + " length " +
                             std::to_string(len));
    }
  }
}

TEST_F(DamagedSceneTest, ChangedCountsAndIndices) {
  int changed = 0;
  for (const ChunkAt& c : chunks_) {
    std::vector<std::size_t> fields;  // offsets of 16-bit counts and indices
    const std::size_t data = c.offset + 6;
    switch (c.id) {
      case tds::kVertexList:
      case tds::kMappingList:
        fields.push_back(data);
        break;
      case tds::kFaceList: {
        const std::size_t n = file_[data] | (file_[data + 1] << 8);
        fields.push_back(data);
        // Four fields per face: 4 faces give 16 offsets besides the count.
        for (std::size_t i = 0; i < 4 * n; ++i) fields.push_back(data + 2 + 2 * i);  // a, b, c and flags
        break;
      }
      case tds::kFaceMaterial: {
        std::size_t at = data;
        while (file_[at] != 0) ++at;
        ++at;
        const std::size_t n = file_[at] | (file_[at + 1] << 8);
        // Step 0 is the count itself and the n indices follow, hence <= n; the group of three
        // faces gives four fields.
        for (std::size_t i = 0; i <= n; ++i) fields.push_back(at + 2 * i);
        break;
      }
      case tds::kPositionKeys:
      case tds::kRotationKeys:
      case tds::kScaleKeys:
      case tds::kRollKeys:
        // Count and frame are four bytes wide, and put16 changes just their low halves. Every key
        // list in the file has at least one key, so the first key's fields exist.
        fields.push_back(data + 10);  // key count
        fields.push_back(data + 14);  // first key's frame
        fields.push_back(data + 18);  // first key's flags
        break;
      default:
        break;
    }
    for (std::size_t at : fields) {
      const std::uint16_t was = static_cast<std::uint16_t>(file_[at] | (file_[at + 1] << 8));
      // The casts wrap: a field that was 0 gives 0xFFFF for was - 1. Repeated values only run the
      // same case twice.
      for (std::uint16_t v : {std::uint16_t{0}, std::uint16_t{1}, static_cast<std::uint16_t>(was - 1),
                              static_cast<std::uint16_t>(was + 1), std::uint16_t{0x7FFF}, std::uint16_t{0xFFFF}}) {
        Bytes b = file_;
        put16(b, at, v);
        expect_survives(b, "chunk " + std::to_string(c.id) + " field at " + std::to_string(at) + " = " +
                               std::to_string(v));
        ++changed;
      }
    }
  }
  // Fails if the switch stops finding fields, which would leave the loops with nothing to do.
  EXPECT_GT(changed, 100);
}

TEST_F(DamagedSceneTest, ChangedBytes) {
  // A fixed start value, so a failing case comes back at the same offset on every run.
  std::uint32_t state = 12345;
  for (int i = 0; i < 600; ++i) {
    state = state * 1664525u + 1013904223u;
    // Drops the low eight bits, which repeat with a short period in a generator of this kind.
    const std::size_t at = (state >> 8) % file_.size();
    state = state * 1664525u + 1013904223u;
    Bytes b = file_;
    b[at] = static_cast<std::uint8_t>(state >> 24);
    // Every tenth case changes a run of bytes instead of one.
    if (i % 10 == 0)
      for (std::size_t k = at; k < std::min(b.size(), at + 16); ++k) b[k] = static_cast<std::uint8_t>(state >> (k % 24));
    expect_survives(b, "byte " + std::to_string(at));
  }
}

}  // namespace
