/*
 * Builds small 3DS files in memory with the chunk writer, loads them, and compares the scene and
 * tracks that come out with values worked out by hand. Most tests pass callbacks to scene_file,
 * which wraps their chunks in a main chunk with an editor and perhaps a keyframer section, and
 * then call load_bytes, which makes a fresh scene and track list for that load. Others write the
 * framing themselves, to give chunks wrong lengths or unusual places. Expected points are the
 * file's (x, y, z) turned into (x, -z, -y). MessageBuffer outlives a single load, so tests that
 * read it depend on what was written there last. Loads that must end the program run in the child
 * process of a death test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <unistd.h>

#include "base/messages.h"
#include "scene/load3ds_internal.h"
#include "scene_files.h"

namespace {

// ---- Framing and walking ------------------------------------------------

TEST(ChunkWalkTest, EmptyFileLoadsNothing) {
  // A file with no chunk at all counts as loaded: the result is 1, not the -1 that a missing pack
  // entry or a null scene gives.
  Loaded l = load_bytes({});
  EXPECT_EQ(l.result, 1);
  EXPECT_EQ(l.scene->mesh_count, 0);
  EXPECT_EQ(l.scene->material_count, 0);
  EXPECT_EQ(l.scene->camera_count, 0);
}

// Each pair is compared once, since j starts at i + 1. Two rows with the same identifier would
// leave it open which of them a chunk belongs to.
TEST(ChunkWalkTest, TableHasEveryIdentifierOnce) {
  for (int i = 0; i < kChunkTableSize; ++i)
    for (int j = i + 1; j < kChunkTableSize; ++j) EXPECT_NE(ChunkTable[i].id, ChunkTable[j].id) << i << " " << j;
}

// Material names at the top level of the editor section show which chunks
// the walker reached.
std::vector<std::string> material_names(const Loaded& l) {
  std::vector<std::string> names;
  // The names come in table order, so comparing the whole list checks the order of loading as well
  // as which materials were reached.
  for (int i = 0; i < l.scene->material_count; ++i) names.emplace_back(l.scene->materials[i]->name);
  return names;
}

TEST(ChunkWalkTest, LevelsEndAndSkipAsFramed) {
  const std::uint8_t unknown[] = {1, 2, 3, 4};  // 6 + 4 = 10 bytes
  struct Case {
    const char* what;
    Build editor;
    // The names expected from the section under test alone; the loop below adds "Next" for the
    // section that follows it.
    std::vector<std::string> want;
  } cases[] = {
      {"unknown chunk skipped whole",
       [&](TdsWriter& w) {
         tds_chunk(w, 0x1234, unknown);
         material_block(w, "A");
       },
       {"A"}},
      {"zero length ends the level",
       [&](TdsWriter& w) {
         material_block(w, "A");
         // The header is written by hand because tds_begin and tds_end would give it a true
         // length. A length counts its own 6-byte header, so going on by 0 would read the same
         // header for ever; the level has to end here, and B is not reached.
         tds_u16(w, 0xAFFF);
         tds_u32(w, 0);
         material_block(w, "B");
       },
       {"A"}},
      {"length below the header ends the level",
       [&](TdsWriter& w) {
         material_block(w, "A");
         tds_u16(w, 0xAFFF);
         // A length of 3 would place the next chunk inside this one's own header, so it ends the
         // level just as 0 does.
         tds_u32(w, 3);
         material_block(w, "B");
       },
       {"A"}},
      {"sub-chunks of a skipped chunk are not visited",
       [&](TdsWriter& w) {
         // Two containers with different identifiers, each hiding a material. "Seen" after them is
         // found only if both are passed by their full length.
         tds_begin(w, 0x3DAA);
         material_block(w, "Hidden");
         tds_end(w);
         tds_begin(w, 0xC23D);
         material_block(w, "Hidden2");
         tds_end(w);
         material_block(w, "Seen");
       },
       {"Seen"}},
      {"sub-chunks of an unknown chunk are not visited",
       [&](TdsWriter& w) {
         tds_begin(w, 0x7777);
         material_block(w, "Hidden");
         tds_end(w);
       },
       {}},
  };
  for (const Case& c : cases) {
    // A second editor section after the first shows that the outer level
    // goes on after an inner level ended.
    TdsWriter w;
    tds_begin(w, tds::kMain);
    tds_begin(w, tds::kEditor);
    c.editor(w);
    tds_end(w);
    tds_begin(w, tds::kEditor);
    material_block(w, "Next");
    tds_end(w);
    tds_end(w);
    Loaded l = load_bytes(tds_finish(w));
    std::vector<std::string> want = c.want;
    // In the zero length case the list becomes A, Next: B is lost with the rest of its level, but
    // the main chunk's level goes on from the end of the first section as its own length gives it.
    want.push_back("Next");
    EXPECT_EQ(material_names(l), want) << c.what;
  }
}

TEST(ChunkWalkTest, UnknownTopLevelChunkIsSkippedToItsLength) {
  // 1234 of length 10 at offset 0; the next chunk is read at offset 10.
  Bytes bytes = {0x34, 0x12, 10, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  // A complete file with its own main chunk. "After" is found only if the walker lands exactly on
  // its first byte.
  Bytes rest = scene_file([](TdsWriter& w) { material_block(w, "After"); });
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  Loaded l = load_bytes(bytes);
  EXPECT_EQ(material_names(l), std::vector<std::string>{"After"});
}

TEST(ChunkWalkTest, ChunkLongerThanItsParentStaysInsideIt) {
  // The first material block claims far more than its editor section holds.
  // Walked as a container, it takes the section's later chunks as its own,
  // but no read and no walk goes past the section's end: the main chunk's
  // next section and a second main chunk still load.
  TdsWriter w;
  tds_begin(w, tds::kMain);
  tds_begin(w, tds::kEditor);
  // Remembers where the header of "Long" starts. The identifier takes bytes 0 and 1 of it, so the
  // length lies at at + 2 to at + 5, low byte first.
  const std::size_t at = w.bytes.size();
  material_block(w, "Long");
  material_block(w, "Swallowed");
  // Setting the three low bytes makes the length 0xFFFFFF, or 16777215, since the high byte of so
  // short a block is 0. The patch has to wait until the block is closed, because tds_end fills in
  // the length.
  w.bytes[at + 2] = 0xFF;
  w.bytes[at + 3] = 0xFF;
  w.bytes[at + 4] = 0xFF;
  tds_end(w);
  tds_begin(w, tds::kEditor);
  material_block(w, "Sibling");
  tds_end(w);
  tds_end(w);
  Bytes bytes = tds_finish(w);
  Bytes second = scene_file([](TdsWriter& v) { material_block(v, "Second"); });
  bytes.insert(bytes.end(), second.begin(), second.end());
  Loaded l = load_bytes(bytes);
  EXPECT_EQ(material_names(l), (std::vector<std::string>{"Long", "Swallowed", "Sibling", "Second"}));
}

TEST(ChunkWalkTest, ReadNameStopsAtZeroOrAfter127Bytes) {
  const std::uint8_t box[] = {'B', 'o', 'x', '0', '1', 0, 'X'};
  // The stream starts at position 0 and ends after the last byte, so the zero inside the array,
  // not the end, is what stops this first read.
  ChunkStream s{box, 0, sizeof box};
  char buffer[kNameBufferSize];
  // The filling makes a missing terminator show: without one, the Q characters would follow the
  // name.
  std::memset(buffer, 'Q', sizeof buffer);
  read_name(s, buffer);
  EXPECT_STREQ(buffer, "Box01");
  // Five letters and the zero: the terminator is consumed with the name, and the X after it is
  // left for the next read.
  EXPECT_EQ(s.pos, 6u);

  std::vector<std::uint8_t> longer(130, 'n');
  ChunkStream t{longer, 0, longer.size()};
  read_name(t, buffer);
  EXPECT_EQ(std::strlen(buffer), 127u);
  // With no zero in 130 bytes the length limit stops the read. The buffer then holds 127 letters
  // and a terminator, and the last 3 bytes of the stream stay unread.
  EXPECT_EQ(t.pos, 127u);

  // A name cut by the chunk's end is terminated there.
  ChunkStream u{box, 0, 3};
  // The byte at position 3 is the digit '0', not a zero byte, and lies past the stream's end, so
  // the terminator after "Box" must come from the reader itself.
  read_name(u, buffer);
  EXPECT_STREQ(buffer, "Box");
  EXPECT_EQ(u.pos, 3u);
}

TEST(ChunkWalkTest, QuietLoadLeavesTheMessageBufferAlone) {
  // The file has a material, a mesh, a camera, a light and a track, but no box mapping and no face
  // group with an unknown material: those two do write to the buffer, as later tests show.
  Bytes bytes = scene_file(
      [](TdsWriter& w) {
        material_block(w, "Wood", [](TdsWriter& v) { tds_map(v, tds::kTextureMap, "T1.GIF"); });
        mesh_object(w, "Box", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}}, nullptr);
        camera_object(w, "Cam", {0, -100, 0}, {0, 0, 0}, 0, 45);
        tds_light(w, {1, 2, 3}, true, {0, 0, 0}, 10, 20);
      },
      [](TdsWriter& w) {
        tds_frames(w, 0, 100);
        camera_track(w, tds::kCameraTrack, "Cam", {pos_key(0, 1, 2, 3)});
      });
  // The mark must be set just before the load, since the buffer keeps whatever an earlier load
  // left in it.
  std::strcpy(MessageBuffer, "untouched");
  Loaded l = load_bytes(bytes);
  // Shows that the file was really read, so an unchanged buffer is not merely the result of a load
  // that did nothing.
  EXPECT_EQ(l.scene->mesh_count, 1);
  EXPECT_STREQ(MessageBuffer, "untouched");
}

TEST(ChunkWalkTest, DeepNestingIsCutWithoutRunningOutOfStack) {
  // A hundred thousand nested containers: a hostile file must not recurse
  // that deep.
  TdsWriter w;
  // Each level costs just the 6 bytes of a header, so this nesting fits in about 600000 bytes.
  for (int i = 0; i < 100000; ++i) tds_begin(w, tds::kMain);
  material_block(w, "Deep");
  for (int i = 0; i < 100000; ++i) tds_end(w);
  Loaded l = load_bytes(tds_finish(w));
  // Cutting the nesting is not an error: the load still gives 1, and the material at the bottom is
  // simply absent.
  EXPECT_EQ(l.result, 1);
  EXPECT_EQ(l.scene->material_count, 0);
}

TEST(ChunkWalkTest, ChunksInsideTheNestingLimitAreReadAndDeeperOnesSkipped) {
  // The material's name chunk lies inside `mains` main chunks and its
  // material block: inside k3dsMaxChunkNesting chunks it is read, inside one
  // more it is skipped.
  for (int deeper : {0, 1}) {
    const int mains = k3dsMaxChunkNesting - 1 + deeper;
    TdsWriter w;
    for (int i = 0; i < mains; ++i) tds_begin(w, tds::kMain);
    material_block(w, "Deep");
    for (int i = 0; i < mains; ++i) tds_end(w);
    Loaded l = load_bytes(tds_finish(w));
    // When deeper is 1, the material block itself is still inside the limit and its name chunk
    // alone is past it. The count is then 0, so a material comes into being with its name and not
    // with its block.
    EXPECT_EQ(l.scene->material_count, deeper ? 0 : 1) << mains << " main chunks";
  }
}

// ---- The pack door --------------------------------------------------------

TEST(PackLoadTest, LoadsTheSceneEntryOfThePack) {
  Bytes bytes = scene_file([](TdsWriter& w) {
    material_block(w, "M");
    mesh_object(w, "Box", {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}, {{0, 1, 2, 0}});
  });
  // load_through_pack cuts the bytes at the slot's size, so the file must stay small for the
  // loader to see all of it.
  ASSERT_LT(bytes.size(), 5632u);
  // The name differs from the helper's default in case alone, so finding the entry must not depend
  // on upper or lower case.
  Loaded l = load_through_pack(bytes, "TULM.3DS");
  EXPECT_EQ(l.result, 1);
  ASSERT_EQ(l.scene->mesh_count, 1);
  EXPECT_STREQ(l.scene->meshes[0]->name, "Box");
  // The third file point is (7, 8, 10), stored as (7, -10, -8): y is the file's z with its sign
  // changed.
  EXPECT_EQ(l.scene->meshes[0]->vertices[2].y, -10.0f);
  // The slot's bytes after the file are zero-filled padding: a zero length
  // ends the top level quietly.
  EXPECT_EQ(l.scene->material_count, 1);
}

TEST(PackLoadTest, MissingNameOrNullPathGiveMinusOne) {
  EXPECT_EQ(load_through_pack({}, "nothere.3ds").result, -1);
  Loaded l{scene_create(1, 1), track_list_create(), 0};
  // The helper has closed the pack again by now, so a null name has to give -1 with no pack open.
  EXPECT_EQ(load_3ds(nullptr, l.scene, l.tracks), -1);
  // The same empty input gives 1 when there is a scene to load into; here the null scene alone
  // makes the difference.
  EXPECT_EQ(load_3ds_memory({}, nullptr, l.tracks), -1);
}

// ---- Meshes ----------------------------------------------------------------

const Mesh& only_mesh(const Loaded& l) {
  // Loaded holds plain pointers and releases nothing, so the reference stays valid after the
  // Loaded it came from is gone.
  EXPECT_EQ(l.scene->mesh_count, 1);
  return *l.scene->meshes[0];
}

// Follows the linked corners in their stored order and turns each vertex pointer into its index by
// subtracting the start of the mesh's array, so an expected face can be written as a short list
// such as 0, 2, 1.
std::vector<int> corner_vertices(const Mesh& m, const Face& f) {
  std::vector<int> v;
  for (const FaceCorner* c = f.corners; c; c = c->next) v.push_back(static_cast<int>(c->vertex - m.vertices));
  return v;
}

TEST(MeshTest, VerticesAreMappedAndCornersReordered) {
  Loaded l = load_bytes(scene_file([](TdsWriter& w) {
    mesh_object(w, "Tri", {{1, 2, 3}, {4, 5, 6}, {0, 7, 1}}, {{0, 1, 2, 0}});
  }));
  const Mesh& m = only_mesh(l);
  EXPECT_STREQ(m.name, "Tri");
  ASSERT_EQ(m.vertex_count, 3);
  EXPECT_EQ(m.normal_count, 3);
  // File point (1, 2, 3) becomes (1, -3, -2).
  EXPECT_EQ(m.vertices[0].x, 1.0f);
  EXPECT_EQ(m.vertices[0].y, -3.0f);
  EXPECT_EQ(m.vertices[0].z, -2.0f);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(m.vertices[i].plane_dist, nullptr);
    EXPECT_EQ(m.vertices[i].clip_stamp, 0);
    EXPECT_EQ(m.vertices[i].view_stamp, 0);
  }
  ASSERT_EQ(m.face_count, 1);
  EXPECT_EQ(m.plane_count, 1);
  // Turning (x, y, z) into (x, -z, -y) mirrors space, which would reverse the winding of each
  // face. Exchanging the second and third corner reverses it back, so normals keep pointing to the
  // side the file meant.
  EXPECT_EQ(corner_vertices(m, m.faces[0]), (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(m.faces[0].corner_count, 3);
  EXPECT_EQ(m.faces[0].plane, &m.planes[0]);
  // Normals belong to vertices and not to corners: the corner at vertex i points to normal i, so
  // faces that share a vertex share its normal too.
  for (const FaceCorner* c = m.faces[0].corners; c; c = c->next)
    EXPECT_EQ(c->normal, &m.normals[c->vertex - m.vertices]);
}

TEST(MeshTest, FaceFlagsGiveTheWrapBits) {
  struct Case {
    std::uint16_t flags;
    // The wrap value is bits 3 and 4 of the flags moved down by three: 0x18 gives 3, 0x08 gives 1
    // and 0x10 gives 2. 0x07 and 0xFFE7 have neither bit, which shows that the other bits have no
    // effect.
    int wrap;
  } cases[] = {{0x18, 3}, {0x07, 0}, {0x08, 1}, {0x10, 2}, {0xFFE7, 0}};
  for (const Case& c : cases) {
    Loaded l = load_bytes(scene_file([&](TdsWriter& w) {
      mesh_object(w, "T", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, c.flags}});
    }));
    EXPECT_EQ(only_mesh(l).faces[0].wrap, c.wrap) << std::hex << c.flags;
  }
}

TEST(MeshTest, PlanesAndVertexNormals) {
  // Scene-space triangles: one facing +z, one facing +x, sharing the origin;
  // one degenerate; and a vertex no face uses.
  std::vector<SceneTriangle> tris = {
      {{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}},
      {{{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
      {{{{5, 5, 5}, {5, 5, 5}, {5, 5, 5}}}},
  };
  std::vector<TdsPoint> points;
  std::vector<TdsFace> faces;
  // Equal corners are merged, so nine corners give five points: the origin is 0, (1, 0, 0) is 1,
  // (0, 1, 0) is 2, (0, 0, 1) is 3 and (5, 5, 5) is 4. The checks on the normals below rely on
  // this numbering.
  scene_mesh_lists(tris, points, faces);
  points.push_back(to_file(9, 9, 9));
  Loaded l = load_bytes(scene_file([&](TdsWriter& w) { mesh_object(w, "N", points, faces); }));
  const Mesh& m = only_mesh(l);
  ASSERT_EQ(m.face_count, 3);
  // The first face gives (1, 0, 0) x (0, 1, 0) = (0, 0, 1) and the second (0, 1, 0) x (0, 0, 1) =
  // (1, 0, 0). The degenerate one has edges of length zero, and its plane must be all zeros rather
  // than the NaN that dividing by its length would give.
  struct Want {
    float nx, ny, nz, d;
  } planes[] = {{0, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(m.planes[i].nx, planes[i].nx) << i;
    EXPECT_FLOAT_EQ(m.planes[i].ny, planes[i].ny) << i;
    EXPECT_FLOAT_EQ(m.planes[i].nz, planes[i].nz) << i;
    // As a negated product, d can come out as -0; adding 0.0f turns that into a plain 0.
    EXPECT_FLOAT_EQ(m.planes[i].d + 0.0f, planes[i].d) << i;
  }
  // The origin is vertex 0: normals (0,0,1) + (1,0,0), scaled to length 0.5.
  EXPECT_NEAR(m.normals[0].nx, 0.35355f, 1e-5f);
  // The sum is (1, 0, 1) with length 1.41421, and 0.5 / 1.41421 = 0.35355 for x and z.
  EXPECT_NEAR(m.normals[0].ny, 0.0f, 1e-6f);
  EXPECT_NEAR(m.normals[0].nz, 0.35355f, 1e-5f);
  // (1,0,0) is used by the +z face only.
  EXPECT_NEAR(m.normals[1].nz, 0.5f, 1e-6f);
  // The point added last, which no face names. Its sum of normals is zero and has no direction, so
  // it must stay zero and not be divided by its length.
  const VertexNormal& unused = m.normals[m.vertex_count - 1];
  EXPECT_EQ(unused.nx, 0.0f);
  EXPECT_EQ(unused.ny, 0.0f);
  EXPECT_EQ(unused.nz, 0.0f);

  // A face off the origin gets d = -n.p.
  Loaded k = load_bytes(scene_file([](TdsWriter& w) {
    std::vector<TdsPoint> p;
    std::vector<TdsFace> f;
    scene_mesh_lists({{{{{0, 0, 4}, {1, 0, 4}, {0, 1, 4}}}}}, p, f);
    mesh_object(w, "D", p, f);
  }));
  // The normal is (0, 0, 1) and each corner has z = 4, so d = -(1 * 4) = -4.
  EXPECT_FLOAT_EQ(only_mesh(k).planes[0].d, -4.0f);
}

TEST(MeshTest, FaceWithAVertexOutsideTheListIsDropped) {
  Loaded l = load_bytes(scene_file([](TdsWriter& w) {
    // Valid vertex numbers are 0 to 2. The second face names 3, the first number past the list,
    // and the fourth names 65535, the largest a 16-bit number can hold, which would turn into -1
    // if it were read as signed.
    mesh_object(w, "T", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}, {0, 1, 3, 0}, {2, 1, 0, 0}, {65535, 0, 1, 0}});
  }));
  const Mesh& m = only_mesh(l);
  ASSERT_EQ(m.face_count, 2);
  EXPECT_EQ(m.plane_count, 2);
  EXPECT_EQ(corner_vertices(m, m.faces[0]), (std::vector<int>{0, 2, 1}));
  // The kept face is the file's (2, 1, 0) with its last two corners exchanged.
  EXPECT_EQ(corner_vertices(m, m.faces[1]), (std::vector<int>{2, 0, 1}));
  // Planes are numbered like the kept faces, without gaps: file face 2 has become face 1 and uses
  // plane 1.
  EXPECT_EQ(m.faces[1].plane, &m.planes[1]);
}

TEST(MeshTest, GroupsKeepTheFileNumbersOfDroppedFaces) {
  // File faces 0 and 2 are kept (as faces 0 and 1); file face 1 names a
  // vertex the list does not have.
  Loaded l = load_bytes(scene_file([](TdsWriter& w) {
    material_block(w, "Red");
    material_block(w, "Blue");
    // Written out by hand because mesh_object closes the face list before its callback runs, and
    // face groups belong inside that list.
    tds_object_begin(w, "G");
    tds_begin(w, tds::kTriMesh);
    tds_vertex_list(w, std::vector<TdsPoint>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    tds_face_list_begin(w, std::vector<TdsFace>{{0, 1, 2, 0}, {0, 1, 9, 0}, {2, 1, 0, 0}});
    // Group entries are file numbers. Taken as numbers of kept faces, Red's 2 would be out of
    // range and Blue's 0 and 1 would cover both faces; Blue's entry 1 names the dropped face and
    // must colour nothing.
    const std::uint16_t red[] = {2};
    const std::uint16_t blue[] = {0, 1};
    tds_face_material(w, "Red", red);
    tds_face_material(w, "Blue", blue);
    tds_end(w);
    tds_end(w);
    tds_end(w);
  }));
  const Mesh& m = only_mesh(l);
  ASSERT_EQ(m.face_count, 2);
  EXPECT_EQ(corner_vertices(m, m.faces[1]), (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(m.faces[0].material, l.scene->materials[1]);  // Blue's file face 0
  EXPECT_EQ(m.faces[1].material, l.scene->materials[0]);  // Red's file face 2
}

TEST(MeshTest, AShortVertexListKeepsItsStatedCountWithTheRestAtTheOrigin) {
  Loaded l = load_bytes(scene_file([](TdsWriter& w) {
    tds_object_begin(w, "Short");
    tds_begin(w, tds::kTriMesh);
    // Three vertices stated, two held.
    TdsWriter list;
    const std::vector<TdsPoint> two = {{1, 2, 3}, {4, 5, 6}};
    tds_vertex_list(list, two);
    std::vector<std::uint8_t> bytes = tds_finish(list);
    // The first 6 bytes are the header, which tds_chunk writes anew with the right length; the
    // count and the two points remain.
    std::vector<std::uint8_t> data(bytes.begin() + 6, bytes.end());
    // Changes the low byte of the count from 2 to 3 while the data still ends after the second
    // point.
    data[0] = 3;
    tds_chunk(w, tds::kVertexList, data);
    // A mapping list with the stated count is then valid.
    const TdsUv uvs[3] = {{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}};
    tds_mapping_list(w, uvs);
    tds_face_list_begin(w, std::vector<TdsFace>{{0, 1, 2, 0}});
    tds_end(w);
    tds_end(w);
    tds_end(w);
  }));
  const Mesh& m = only_mesh(l);
  ASSERT_EQ(m.vertex_count, 3);
  EXPECT_EQ(m.normal_count, 3);
  EXPECT_EQ(m.texel_count, 3);
  EXPECT_EQ(m.face_count, 1);
  EXPECT_FLOAT_EQ(m.vertices[1].x, 4.0f);
  EXPECT_FLOAT_EQ(m.vertices[1].y, -6.0f);
  EXPECT_EQ(m.vertices[2].x, 0.0f);
  EXPECT_EQ(m.vertices[2].y, 0.0f);
  EXPECT_EQ(m.vertices[2].z, 0.0f);
  // Each vertex owns four entries of one shared block, so vertex 2 starts at 2 * 4 = 8. The vertex
  // that the file did not hold has its share as well.
  EXPECT_EQ(m.vertices[2].plane_dist, m.vertices[0].plane_dist + 8);
  EXPECT_FLOAT_EQ(m.texels[2].u, 0.5f);
}

TEST(MeshTest, MappingCoordinates) {
  std::vector<TdsPoint> pts = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  struct Case {
    TdsUv uv;
    float u, v;  // expected; NAN: the planar fallback of vertex 0
  } cases[] = {
      {{0.25f, 0.75f}, 0.25f, 0.25f},
      {{2000000.0f, 0.0f}, NAN, NAN},
      {{0.0f, -2000000.0f}, NAN, NAN},
      {{1048576.0f, -1048576.0f}, 1048576.0f, 1048577.0f},
      {{NAN, 0.5f}, NAN, NAN},
  };
  // The file's v is turned over as 1 - v: 0.75 gives 0.25 and -1048576 gives 1048577. A size of
  // 1048576 is still taken while 2000000 is not, and one bad number, too large or NaN, makes both
  // coordinates of that texel fall back.
  for (const Case& c : cases) {
    Loaded l = load_bytes(scene_file([&](TdsWriter& w) {
      tds_object_begin(w, "M");
      tds_begin(w, tds::kTriMesh);
      tds_vertex_list(w, pts);
      const TdsUv uvs[3] = {c.uv, {0, 0}, {0, 0}};
      tds_mapping_list(w, uvs);
      tds_face_list_begin(w, std::vector<TdsFace>{{0, 1, 2, 0}});
      tds_end(w);
      tds_end(w);
      tds_end(w);
    }));
    const Mesh& m = only_mesh(l);
    ASSERT_EQ(m.texel_count, 3);
    const Vertex& v0 = m.vertices[0];
    // Vertex 0 is (1, -3, -2) in the scene, so its planar values are u = (1 - 2) / 256 =
    // -0.00390625 and v = (-3 - 2) / 256 = -0.01953125.
    const float u = std::isnan(c.u) ? (v0.x + v0.z) / 256.0f : c.u;
    const float v = std::isnan(c.v) ? (v0.y + v0.z) / 256.0f : c.v;
    EXPECT_FLOAT_EQ(m.texels[0].u, u) << c.uv.u << "," << c.uv.v;
    EXPECT_FLOAT_EQ(m.texels[0].v, v) << c.uv.u << "," << c.uv.v;
    // The neighbour's (0, 0) still becomes v = 1 - 0 = 1, so the fallback replaces single texels
    // and not the whole list.
    EXPECT_FLOAT_EQ(m.texels[1].v, 1.0f);
    for (const FaceCorner* k = m.faces[0].corners; k; k = k->next) EXPECT_EQ(k->texel, &m.texels[k->vertex - m.vertices]);
  }
}

TEST(MeshTest, MeshWithoutMappingGetsPlanarTexels) {
  Loaded l = load_bytes(scene_file([](TdsWriter& w) {
    mesh_object(w, "P", {{16, 32, 64}, {-8, 0, 128}, {0, 256, 0}}, {{0, 1, 2, 0}});
  }));
  const Mesh& m = only_mesh(l);
  ASSERT_EQ(m.texel_count, 3);
  for (int i = 0; i < 3; ++i) {
    // The planar values use scene coordinates: file point (16, 32, 64) is (16, -64, -32), which
    // gives u = (16 - 32) / 256 = -0.0625 and v = (-64 - 32) / 256 = -0.375.
    EXPECT_FLOAT_EQ(m.texels[i].u, (m.vertices[i].x + m.vertices[i].z) / 256.0f);
    EXPECT_FLOAT_EQ(m.texels[i].v, (m.vertices[i].y + m.vertices[i].z) / 256.0f);
  }
  for (const FaceCorner* c = m.faces[0].corners; c; c = c->next) EXPECT_EQ(c->texel, &m.texels[c->vertex - m.vertices]);
}

TEST(MeshTest, MappingAfterTheFaceListIsLinkedAtTheMeshEnd) {
  Loaded l = load_bytes(scene_file([](TdsWriter& w) {
    const TdsUv uvs[3] = {{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}};
    // The callback runs after the face list is closed, so the corners exist before there are
    // texels to point to; their links can be set only later.
    mesh_object(w, "Late", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}},
                [&](TdsWriter& v) { tds_mapping_list(v, uvs); });
  }));
  const Mesh& m = only_mesh(l);
  ASSERT_EQ(m.texel_count, 3);
  EXPECT_FLOAT_EQ(m.texels[2].u, 0.5f);
  // 1 - 0.6 = 0.4: a late list has its v turned over like an early one.
  EXPECT_FLOAT_EQ(m.texels[2].v, 0.4f);
  for (const FaceCorner* c = m.faces[0].corners; c; c = c->next) EXPECT_EQ(c->texel, &m.texels[c->vertex - m.vertices]);
}

// The program's fatal messages go to standard output; the death tests read
// standard error, so the child sends one to the other.
void load_with_stdout_on_stderr(const Bytes& bytes) {
  // This changes descriptor 1 for the whole process, so the function belongs inside EXPECT_EXIT,
  // where it runs in a child and leaves the test program's own output alone.
  dup2(2, 1);
  load_bytes(bytes);
}

TEST(MeshTest, WrongMappingCountEndsTheProgramWithAMessage) {
  // One too few and one too many for three vertices, and none: a mapping list that is present but
  // empty counts as wrong and is not treated like a mesh without mapping.
  for (int count : {2, 4, 0}) {
    Bytes bytes = scene_file([&](TdsWriter& w) {
      const std::vector<TdsUv> uvs(count, TdsUv{0.5f, 0.5f});
      mesh_object(w, "Bad", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}}, nullptr,
                  [&](TdsWriter& v) { tds_mapping_list(v, uvs); });
    });
    EXPECT_EXIT(load_with_stdout_on_stderr(bytes), ::testing::ExitedWithCode(1), "wrong number of texels in 3DS")
        << count;
  }
}

TEST(LoaderTest, NumbersThatAreNotFiniteEndTheProgramWithAMessage) {
  const float nan = NAN, inf = INFINITY;
  struct Case {
    // The label is also part of the message expected below, so it must match the loader's own
    // wording for that chunk.
    const char* what;
    Build editor, keyframer;
  } cases[] = {
      {"vertex list",
       [&](TdsWriter& w) { mesh_object(w, "V", {{0, 0, 0}, {nan, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}}); }, nullptr},
      {"mesh matrix",
       [&](TdsWriter& w) {
         mesh_object(w, "M", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}}, nullptr,
                     [&](TdsWriter& v) { tds_mesh_matrix(v, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {inf, 0, 0}); });
       },
       nullptr},
      {"camera", [&](TdsWriter& w) { camera_object(w, "C", {0, 0, 0}, {0, 1, 0}, 0, nan); }, nullptr},
      {"camera keys", nullptr,
       [&](TdsWriter& w) { camera_track(w, tds::kCameraTrack, "C", {pos_key(0, 0, -inf, 0)}); }},
  };
  for (const Case& c : cases) {
    // Either callback may be null: without an editor callback the editor section is written empty,
    // and without a keyframer callback that section is left out. Each case therefore brings just
    // one bad number, NaN or an infinity of either sign.
    Bytes bytes = scene_file(c.editor, c.keyframer);
    EXPECT_EXIT(load_with_stdout_on_stderr(bytes), ::testing::ExitedWithCode(1),
                std::string("bad number in the ") + c.what + " of the 3DS file")
        << c.what;
  }
}

TEST(MeshTest, MeshMatrix) {
  // File coordinates, as a 3DS file stores them: vertices in their world place, with the mesh
  // matrix given separately. The loader moves them into the mesh's own space.
  const std::vector<TdsPoint> world = {{11, 22, 33}, {14, 22, 33}, {11, 25, 33}};
  struct Case {
    const char* what;
    std::array<float, 9> axes;
    std::array<float, 3> origin;
    // False for a matrix without an inverse. The vertices then keep their world place and the
    // stored matrix is the identity, so the origin (10, 20, 30) is dropped too.
    bool applied;
  } cases[] = {
      {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}, true},
      {"translation", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {10, 20, 30}, true},
      {"turn and scale", {0, 2, 0, -2, 0, 0, 0, 0, 2}, {1, -2, 3}, true},
      {"singular", {0, 0, 0, 0, 0, 0, 0, 0, 0}, {10, 20, 30}, false},
  };
  for (const Case& c : cases) {
    Loaded l = load_bytes(scene_file([&](TdsWriter& w) {
      mesh_object(w, "M", world, {{0, 1, 2, 0}}, nullptr,
                  [&](TdsWriter& v) { tds_mesh_matrix(v, c.axes, c.origin); });
    }));
    const Mesh& m = only_mesh(l);
    for (int i = 0; i < 3; ++i) {
      // The stored matrix takes the local vertex back to its world place.
      const Vertex& v = m.vertices[i];
      const float* M = m.matrix;
      // A row vector times the matrix, with the move in entries 12 to 14. In the translation case
      // the local x of vertex 0 is 1, and 1 * 1 + 10 gives back the world's 11.
      const float wx = v.x * M[0] + v.y * M[4] + v.z * M[8] + M[12];
      const float wy = v.x * M[1] + v.y * M[5] + v.z * M[9] + M[13];
      const float wz = v.x * M[2] + v.y * M[6] + v.z * M[10] + M[14];
      EXPECT_NEAR(wx, world[i].x, 1e-4f) << c.what;
      EXPECT_NEAR(wy, -world[i].z, 1e-4f) << c.what;
      EXPECT_NEAR(wz, -world[i].y, 1e-4f) << c.what;
    }
    if (!c.applied || std::string(c.what) == "identity") {
      // Entries 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, the ones that i % 5 == 0
      // picks.
      for (int i = 0; i < 16; ++i) EXPECT_EQ(m.matrix[i], (i % 5 == 0) ? 1.0f : 0.0f) << c.what << " " << i;
    }
    if (std::string(c.what) == "translation") {
      // World point (11, 22, 33) less the origin (10, 20, 30) leaves (1, 2, 3), which is (1, -3,
      // -2) in scene coordinates. The origin is turned the same way, into (10, -30, -20).
      EXPECT_FLOAT_EQ(m.vertices[0].x, 1.0f);
      EXPECT_FLOAT_EQ(m.vertices[0].y, -3.0f);
      EXPECT_FLOAT_EQ(m.vertices[0].z, -2.0f);
      EXPECT_FLOAT_EQ(m.matrix[12], 10.0f);
      EXPECT_FLOAT_EQ(m.matrix[13], -30.0f);
      EXPECT_FLOAT_EQ(m.matrix[14], -20.0f);
    }
  }
}

TEST(MeshTest, FaceMaterialGroups) {
  // Emptied first, because the whole text of the buffer is compared at the end.
  std::strcpy(MessageBuffer, "");
  Loaded l = load_bytes(scene_file([](TdsWriter& w) {
    material_block(w, "Red");
    material_block(w, "Blue");
    const std::uint16_t red[] = {0, 2, 9};  // 9 is past the faces: ignored
    const std::uint16_t blue[] = {1};
    // Red has already taken face 2. Naming it again in a group whose material does not exist shows
    // that the later group wins even when it has nothing to give.
    const std::uint16_t gone[] = {2};
    // This mesh has no groups. Its faces must still be without material after the load, which
    // shows that the second mesh's groups did not reach back to it.
    mesh_object(w, "G", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}, {0, 1, 2, 0}, {0, 1, 2, 0}}, nullptr, nullptr);
    // Groups live inside the face list; write a second mesh by hand.
    tds_object_begin(w, "H");
    tds_begin(w, tds::kTriMesh);
    tds_vertex_list(w, std::vector<TdsPoint>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    tds_face_list_begin(w, std::vector<TdsFace>{{0, 1, 2, 0}, {0, 1, 2, 0}, {0, 1, 2, 0}});
    tds_face_material(w, "Red", red);
    tds_face_material(w, "Blue", blue);
    tds_face_material(w, "Green", gone);
    tds_end(w);
    tds_end(w);
    tds_end(w);
  }));
  ASSERT_EQ(l.scene->mesh_count, 2);
  const Mesh& m = *l.scene->meshes[1];
  EXPECT_EQ(m.faces[0].material, l.scene->materials[0]);
  EXPECT_EQ(m.faces[1].material, l.scene->materials[1]);
  EXPECT_EQ(m.faces[2].material, nullptr);  // Red, then the missing Green
  EXPECT_STREQ(MessageBuffer, "\nMaterial Green not found!\n");
  EXPECT_EQ(l.scene->meshes[0]->faces[0].material, nullptr);
}

// A unit cube centred on the origin, in scene coordinates, outward faces.
std::vector<SceneTriangle> unit_cube() {
  std::vector<SceneTriangle> t;
  // Cuts a four-sided face along the diagonal from a to c. Both halves keep the winding of a, b,
  // c, d and so face the same way.
  auto quad = [&](std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c, std::array<float, 3> d) {
    t.push_back({{a, b, c}});
    t.push_back({{a, c, d}});
  };
  const float h = 0.5f;
  // Here b - a is (1, 0, 0) and c - a is (1, 1, 0), whose cross product (0, 0, 1) points outward.
  // The order of these six calls matters: faces 2k and 2k + 1 belong to side k, and the box
  // mapping tests count on that.
  quad({-h, -h, h}, {h, -h, h}, {h, h, h}, {-h, h, h});      // +z
  quad({-h, -h, -h}, {-h, h, -h}, {h, h, -h}, {h, -h, -h});  // -z
  quad({h, -h, -h}, {h, h, -h}, {h, h, h}, {h, -h, h});      // +x
  quad({-h, -h, -h}, {-h, -h, h}, {-h, h, h}, {-h, h, -h});  // -x
  quad({-h, h, -h}, {-h, h, h}, {h, h, h}, {h, h, -h});      // +y
  quad({-h, -h, -h}, {h, -h, -h}, {h, -h, h}, {-h, -h, h});  // -y
  return t;
}

TEST(MeshTest, BoxMappingOfAUnitCube) {
  std::vector<TdsPoint> points;
  std::vector<TdsFace> faces;
  scene_mesh_lists(unit_cube(), points, faces);
  Loaded l = load_bytes(scene_file([&](TdsWriter& w) {
    for (const char* n : {"S1", "S2", "S3", "S4", "S5", "S6"}) material_block(w, n);
    mesh_object(w, "Cube", points, faces,
                [](TdsWriter& v) { tds_box_mapping(v, {"S1", "S2", "S3", "S4", "S5", "S6"}); });
  }));
  const Mesh& m = only_mesh(l);
  ASSERT_EQ(m.face_count, 12);
  // Room for three texels for each of the 12 faces and for 64 more: 228 in all, of which a cube
  // needs 36.
  EXPECT_EQ(m.texel_count, (12 + 64) * 3);
  // The box mapping writes the mesh's bounds into the buffer, smallest corner first. These are the
  // bounds that the texel values below are measured against.
  EXPECT_STREQ(MessageBuffer, "-0.500000,-0.500000,-0.500000 - 0.500000,0.500000,0.500000\n");
  const Material* const* mats = l.scene->materials;
  const int side_of_face[12] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
  // The six material names are taken in the order +z, -z, +x, -x, +y, -y, the order in which
  // unit_cube makes its faces, so S1 goes to faces 0 and 1 and S6 to faces 10 and 11.
  for (int f = 0; f < 12; ++f) EXPECT_EQ(m.faces[f].material, mats[side_of_face[f]]) << f;
  // Corners on the +z face: (0.5, 0.5, 0.5) -> (1, 1), (-0.5, -0.5, 0.5) -> (0, 0).
  bool saw_high = false, saw_low = false, saw_bottom = false;
  for (int f = 0; f < 12; ++f)
    for (const FaceCorner* c = m.faces[f].corners; c; c = c->next) {
      ASSERT_NE(c->texel, nullptr);
      ASSERT_GE(c->texel, m.texels);
      ASSERT_LT(c->texel, m.texels + m.texel_count);
      const Vertex& v = *c->vertex;
      // Comparing floats exactly is sound here, since 0.5 and -0.5 have exact values and the mesh
      // has no matrix that would move them.
      if (f < 2 && v.x == 0.5f && v.y == 0.5f) {
        EXPECT_FLOAT_EQ(c->texel->u, 1.0f);
        EXPECT_FLOAT_EQ(c->texel->v, 1.0f);
        saw_high = true;
      }
      if (f < 2 && v.x == -0.5f && v.y == -0.5f) {
        EXPECT_FLOAT_EQ(c->texel->u, 0.0f);
        EXPECT_FLOAT_EQ(c->texel->v, 0.0f);
        saw_low = true;
      }
      if (f >= 10 && v.z == 0.5f) {
        // On the -y side v is -1 at z = 0.5, where the +z side has 1 at y = 0.5, so box texels can
        // be negative.
        EXPECT_FLOAT_EQ(c->texel->v, -1.0f);
        saw_bottom = true;
      }
    }
  // The checks above stand behind conditions. Without these flags, a load in which no corner met
  // them would pass unchecked.
  EXPECT_TRUE(saw_high && saw_low && saw_bottom);
}

TEST(MeshTest, BoxMappingThresholdIsTheDouble0707) {
  // This triangle's unit normal is (0.50007546, 0.50007546, 0.70700002):
  // its z component is the float 0.707f, just above the double 0.707.
  const float t = 0x1.6a25e4p-1f;
  Loaded l = load_bytes(scene_file([&](TdsWriter& w) {
    material_block(w, "Top");
    std::vector<TdsPoint> points;
    std::vector<TdsFace> faces;
    // The edges (1, -1, 0) and (1, 0, -t) have the cross product (t, t, 1). With t about 0.70732
    // its length is 1.41443, and 1 / 1.41443 gives the z component of 0.70700.
    scene_mesh_lists({{{{{0, 0, 0}, {1, -1, 0}, {1, 0, -t}}}}}, points, faces);
    mesh_object(w, "Slope", points, faces,
                [](TdsWriter& v) { tds_box_mapping(v, {"Top", "DEFAULT", "DEFAULT", "DEFAULT", "DEFAULT", "DEFAULT"}); });
  }));
  const Mesh& m = only_mesh(l);
  ASSERT_EQ(m.plane_count, 1);
  // The exact value matters: compared as floats, 0.707f is not greater than 0.707f and the face
  // would get no side, while compared with the double it is just greater and side 1 takes it.
  ASSERT_EQ(m.planes[0].nz, 0.707f);
  EXPECT_EQ(m.faces[0].material, l.scene->materials[0]);
  for (const FaceCorner* c = m.faces[0].corners; c; c = c->next) EXPECT_NE(c->texel, nullptr);
}

TEST(MeshTest, BoxMappingKeepsGroupMaterialsAndSkipsDefaultSides) {
  std::vector<TdsPoint> points;
  std::vector<TdsFace> faces;
  scene_mesh_lists(unit_cube(), points, faces);
  Loaded l = load_bytes(scene_file([&](TdsWriter& w) {
    material_block(w, "Group");
    material_block(w, "Box");
    tds_object_begin(w, "Cube");
    tds_begin(w, tds::kTriMesh);
    tds_vertex_list(w, points);
    tds_face_list_begin(w, faces);
    // Face 0 lies on the +z side together with face 1. The group takes it first, so the box
    // mapping's "Box" may go to face 1 alone.
    const std::uint16_t first[] = {0};
    tds_face_material(w, "Group", first);
    tds_end(w);
    tds_box_mapping(w, {"Box", "DEFAULT", "DEFAULT", "DEFAULT", "DEFAULT", "DEFAULT"});
    tds_end(w);
    tds_end(w);
  }));
  const Mesh& m = only_mesh(l);
  EXPECT_EQ(m.faces[0].material, l.scene->materials[0]);
  EXPECT_EQ(m.faces[1].material, l.scene->materials[1]);
  for (int f = 2; f < 12; ++f) {
    EXPECT_EQ(m.faces[f].material, nullptr) << f;
    // Faces that no side took have no mapping (the box mapping stands for
    // the mesh's mapping, so no planar one is made).
    for (const FaceCorner* c = m.faces[f].corners; c; c = c->next) EXPECT_EQ(c->texel, nullptr);
  }
}

TEST(MeshTest, BoxMappingNeverPassesItsTexelArray) {
  // 200 faces at 45 degrees between +z and +x pass both sides 1 and 3. Side
  // 1's material is missing, so every face is matched twice: more corners
  // than the array holds.
  std::vector<SceneTriangle> tris;
  for (int i = 0; i < 200; ++i) {
    const float y = static_cast<float>(i);
    // The edges (1, 0, -1) and (0, 1, 0) give (1, 0, 1), which scaled to length 1 is 0.70711 in x
    // and z: just over the limit of 0.707 for both sides.
    tris.push_back({{{{0, y, 1}, {1, y, 0}, {0, y + 1, 1}}}});
  }
  std::vector<TdsPoint> points;
  std::vector<TdsFace> faces;
  scene_mesh_lists(tris, points, faces);
  Loaded l = load_bytes(scene_file([&](TdsWriter& w) {
    material_block(w, "X");
    mesh_object(w, "Slope", points, faces, [](TdsWriter& v) {
      // Side 1 uses up texels for all 200 faces but leaves them without a material, so side 3
      // tries them again. That asks for 200 * 2 * 3 = 1200 texels where (200 + 64) * 3 = 792
      // exist; after side 1's 600, the 192 left serve 64 faces.
      tds_box_mapping(v, {"Missing", "DEFAULT", "X", "DEFAULT", "DEFAULT", "DEFAULT"});
    });
  }));
  const Mesh& m = only_mesh(l);
  ASSERT_EQ(m.face_count, 200);
  ASSERT_GT(m.planes[0].nx, 0.707f);
  ASSERT_GT(m.planes[0].nz, 0.707f);
  int with_material = 0;
  for (int f = 0; f < m.face_count; ++f) {
    if (m.faces[f].material) ++with_material;
    for (const FaceCorner* c = m.faces[f].corners; c; c = c->next)
      if (c->texel && m.faces[f].material) {
        EXPECT_GE(c->texel, m.texels);
        EXPECT_LT(c->texel, m.texels + m.texel_count);
      }
  }
  // (200 + 64) * 3 texels: 200 faces by side 1, then 64 by side 3.
  EXPECT_EQ(with_material, 64);
}

TEST(MeshTest, FaceListAfterABoxMappingGetsNoTexelsFromIt) {
  Loaded l = load_bytes(scene_file([](TdsWriter& w) {
    tds_object_begin(w, "Odd");
    tds_begin(w, tds::kTriMesh);
    tds_vertex_list(w, std::vector<TdsPoint>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    // No face exists yet, so the array gets just the spare room, (0 + 64) * 3 = 192 texels. Box
    // texels are handed out by corner, so texel i does not belong to vertex i and a later face
    // list must not link to them by vertex number.
    tds_box_mapping(w, {"DEFAULT", "DEFAULT", "DEFAULT", "DEFAULT", "DEFAULT", "DEFAULT"});
    tds_face_list_begin(w, std::vector<TdsFace>{{0, 1, 2, 0}});
    tds_end(w);
    tds_end(w);
    tds_end(w);
  }));
  const Mesh& m = only_mesh(l);
  ASSERT_EQ(m.face_count, 1);
  EXPECT_EQ(m.texel_count, 64 * 3);
  for (const FaceCorner* c = m.faces[0].corners; c; c = c->next) EXPECT_EQ(c->texel, nullptr);
}

TEST(MeshTest, MeshChunksReachTheMeshLastAdded) {
  Loaded l = load_bytes(scene_file([](TdsWriter& w) {
    // Before any mesh: nothing to reach.
    tds_object_begin(w, "Stray");
    // A vertex list in an object without a triangle mesh starts no mesh of its own, which is why
    // the count below is 1.
    tds_vertex_list(w, std::vector<TdsPoint>{{5, 5, 5}});
    tds_end(w);
    material_block(w, "Late");
    tds_object_begin(w, "First");
    tds_begin(w, tds::kTriMesh);
    tds_vertex_list(w, std::vector<TdsPoint>{{1, 0, 0}, {2, 0, 0}, {1, 1, 0}});
    tds_face_list_begin(w, std::vector<TdsFace>{{0, 1, 2, 0}});
    tds_end(w);
    tds_end(w);
    // After the triangle mesh's end, still in its object block: the mesh's
    // matrix (a move by 1 along x) and a face material group.
    tds_mesh_matrix(w, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0});
    const std::uint16_t first[] = {0};
    tds_face_material(w, "Late", first);
    tds_end(w);
  }));
  ASSERT_EQ(l.scene->mesh_count, 1);
  const Mesh& m = only_mesh(l);
  EXPECT_STREQ(m.name, "First");
  ASSERT_EQ(m.vertex_count, 3);
  EXPECT_FLOAT_EQ(m.matrix[12], 1.0f);
  // The matrix came after the mesh had ended and still moved its vertices: file x of 1 less the
  // origin's 1 is 0, and 2 - 1 = 1 for the next one.
  EXPECT_FLOAT_EQ(m.vertices[0].x, 0.0f);
  EXPECT_FLOAT_EQ(m.vertices[1].x, 1.0f);
  EXPECT_EQ(m.faces[0].material, l.scene->materials[0]);
  for (const FaceCorner* c = m.faces[0].corners; c; c = c->next) EXPECT_NE(c->texel, nullptr);
}

TEST(MeshTest, TheMeshPastTheTableIsSkippedWhole) {
  Bytes bytes = scene_file([](TdsWriter& w) {
    // One mesh more than the table's 640. Each has its number as its name, its x and its matrix
    // origin, so chunks of M640 that reached M639 would show there as a wrong name or as 640 in
    // the matrix.
    for (int i = 0; i < 641; ++i) {
      const float x = static_cast<float>(i);
      tds_object_begin(w, "M" + std::to_string(i));
      tds_begin(w, tds::kTriMesh);
      tds_vertex_list(w, std::vector<TdsPoint>{{x, 0, 0}, {x, 1, 0}, {x, 0, 1}});
      tds_mesh_matrix(w, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {x, 0, 0});
      tds_face_list_begin(w, std::vector<TdsFace>{{0, 1, 2, 0}});
      tds_end(w);
      tds_end(w);
      tds_end(w);
    }
  });
  Loaded l = load_bytes(bytes);
  ASSERT_EQ(l.scene->mesh_count, 640);
  const Mesh& last = *l.scene->meshes[639];
  EXPECT_STREQ(last.name, "M639");
  EXPECT_EQ(last.vertex_count, 3);
  EXPECT_FLOAT_EQ(last.matrix[12], 639.0f);
  // The matrix takes x = 639 back by 639 to 0. Had M640's matrix been applied to this mesh as
  // well, the value would differ.
  EXPECT_FLOAT_EQ(last.vertices[0].x, 0.0f);
}

// ---- Materials, cameras, lights ------------------------------------------

TEST(MaterialTest, NamesShadingAndMaps) {
  Loaded l = load_bytes(scene_file([](TdsWriter& w) {
    material_block(w, "Tiles", [](TdsWriter& v) {
      tds_colour_bytes(v, tds::kAmbientColour, 1, 2, 3);
      tds_colour_float(v, tds::kDiffuseColour, 0.5f, 0.5f, 0.5f);
      // The high byte is not kept: 0x0103 is stored as 3.
      tds_shading(v, 0x0103);
      tds_map(v, tds::kTextureMap, "TILE.GIF");
      tds_map(v, tds::kBumpMap, "BUMP.GIF");
    });
    material_block(w, "Mirror", [](TdsWriter& v) {
      tds_shading(v, 3);
      // Two names in one map block: the second is dropped.
      tds_begin(v, tds::kReflectionMap);
      tds_begin(v, tds::kMapFileName);
      tds_string(v, "t2.gif");
      tds_end(v);
      tds_begin(v, tds::kMapFileName);
      tds_string(v, "other.gif");
      tds_end(v);
      tds_end(v);
      // A name outside any map block is dropped.
      tds_begin(v, tds::kMapFileName);
      tds_string(v, "stray.gif");
      tds_end(v);
    });
  }));
  ASSERT_EQ(l.scene->material_count, 2);
  const Material& a = *l.scene->materials[0];
  EXPECT_STREQ(a.name, "Tiles");
  EXPECT_EQ(a.shading, 3);
  EXPECT_STREQ(a.texture_file, "TILE.GIF");
  EXPECT_STREQ(a.bump_file, "BUMP.GIF");
  // A map that the file does not name leaves a null pointer, not an empty string.
  EXPECT_EQ(a.reflection_file, nullptr);
  const Material& b = *l.scene->materials[1];
  EXPECT_EQ(b.shading, 3);
  EXPECT_STREQ(b.reflection_file, "t2.gif");
  EXPECT_EQ(b.texture_file, nullptr);
  EXPECT_EQ(b.bump_file, nullptr);
}

TEST(MaterialTest, OnlyAMapFileNameEndsItsMapKind) {
  Loaded l = load_bytes(scene_file([](TdsWriter& w) {
    material_block(w, "Late", [](TdsWriter& v) {
      // A texture map block without a file name; the name comes after it.
      tds_begin(v, tds::kTextureMap);
      // The block closes with nothing in it; the kind it announced has to outlast that end for the
      // next name to find it.
      tds_end(v);
      tds_begin(v, tds::kMapFileName);
      tds_string(v, "late.gif");
      tds_end(v);
      // That name ended the kind: the next one is dropped.
      tds_begin(v, tds::kMapFileName);
      tds_string(v, "stray.gif");
      tds_end(v);
    });
  }));
  const Material& m = *l.scene->materials[0];
  EXPECT_STREQ(m.texture_file, "late.gif");
  EXPECT_EQ(m.bump_file, nullptr);
  EXPECT_EQ(m.reflection_file, nullptr);
}

TEST(MaterialTest, TheMaterialPastTheTableTouchesNoMaterial) {
  Loaded l = load_bytes(scene_file([](TdsWriter& w) {
    // One material more than the table's 32. The number is in each value, so shading or a map of
    // the 33rd that went to the last material would show as 32 or T32.GIF.
    for (int i = 0; i < 33; ++i)
      material_block(w, "M" + std::to_string(i), [&](TdsWriter& v) {
        tds_shading(v, static_cast<std::uint16_t>(i));
        tds_map(v, tds::kTextureMap, "T" + std::to_string(i) + ".GIF");
      });
  }));
  ASSERT_EQ(l.scene->material_count, 32);
  const Material& last = *l.scene->materials[31];
  EXPECT_STREQ(last.name, "M31");
  EXPECT_EQ(last.shading, 31);
  EXPECT_STREQ(last.texture_file, "T31.GIF");
}

TEST(CameraTest, CamerasAreMappedAndNamedInFileOrder) {
  struct Case {
    TdsPoint eye, target;
    float bank, lens;
    // The file's bank and lens are taken as degrees and stored in radians: 90 gives 1.5707964, 50
    // gives 0.8726646 and 45 gives 0.7853982.
    float x, y, z, tx, ty, tz, roll, fov;
  } cases[] = {
      {{0, -100, 20}, {0, 0, 0}, 0, 50, 0, -20, 100, 0, 0, 0, 0, 0.8726646f},
      {{1, 2, 3}, {4, 5, 6}, 90, 45, 1, -3, -2, 4, -6, -5, 1.5707964f, 0.7853982f},
  };
  Loaded l = load_bytes(scene_file([&](TdsWriter& w) {
    camera_object(w, "CamA", cases[0].eye, cases[0].target, cases[0].bank, cases[0].lens);
    // A light between the two cameras must neither take a place among them nor disturb their
    // names.
    tds_light(w, {0, 0, 0}, true, {1, 1, 1}, 30, 40);
    camera_object(w, "CamB", cases[1].eye, cases[1].target, cases[1].bank, cases[1].lens);
  }));
  ASSERT_EQ(l.scene->camera_count, 2);
  const char* names[] = {"CamA", "CamB"};
  for (int i = 0; i < 2; ++i) {
    const Camera& c = *l.scene->cameras[i];
    const Case& w = cases[i];
    EXPECT_STREQ(c.name, names[i]);
    EXPECT_EQ(c.x, w.x);
    EXPECT_EQ(c.y, w.y);
    EXPECT_EQ(c.z, w.z);
    EXPECT_EQ(c.target_x, w.tx);
    EXPECT_EQ(c.target_y, w.ty);
    EXPECT_EQ(c.target_z, w.tz);
    // The expected angles are given to seven digits.
    EXPECT_NEAR(c.roll, w.roll, 1e-7f) << i;
    EXPECT_NEAR(c.fov, w.fov, 1e-7f) << i;
    // The matrix was built from eye and target: row 3 is the eye.
    EXPECT_EQ(c.matrix[12], w.x);
    EXPECT_EQ(c.matrix[13], w.y);
    EXPECT_EQ(c.matrix[14], w.z);
  }
  // Eye (0, -20, 100) looking at the origin: the view runs along (0, 0.196, -0.98).
  EXPECT_NEAR(l.scene->cameras[0]->matrix[10], -100.0f / std::sqrt(10400.0f), 1e-6f);
}

TEST(CameraTest, ShortCameraChunkAndFullTableAddNoCamera) {
  Loaded l = load_bytes(scene_file([](TdsWriter& w) {
    tds_object_begin(w, "Short");
    // A camera holds eye, target, bank and lens, eight floats or 32 bytes; 20 bytes end inside the
    // target.
    const std::uint8_t part[20] = {};
    tds_chunk(w, tds::kCamera, part);
    tds_end(w);
    // One camera more than the table's 160. If the short one had taken a place, it would be camera
    // 0 and C159 would no longer fit.
    for (int i = 0; i < 161; ++i) camera_object(w, "C" + std::to_string(i), {0, -1, 0}, {0, 0, 0}, 0, float(i + 1));
  }));
  ASSERT_EQ(l.scene->camera_count, 160);
  EXPECT_STREQ(l.scene->cameras[0]->name, "C0");
  EXPECT_STREQ(l.scene->cameras[159]->name, "C159");
}

// ---- Keyframer -----------------------------------------------------------

TEST(KeyframerTest, FramesAndCameraTracks) {
  Loaded l = load_bytes(scene_file(
      [](TdsWriter& w) { camera_object(w, "Camera01", {0, -100, 0}, {0, 0, 0}, 0, 45); },
      [](TdsWriter& w) {
        tds_frames(w, 0, 300);
        camera_track(w, tds::kCameraTrack, "Camera01",
                     {pos_key(0, 10, 20, 30), pos_key(50, 1, 2, 3), pos_key(65537, 4, 5, 6)});
        // The target track has the camera track's name and joins it: one track holds both key
        // lists.
        camera_track(w, tds::kCameraTargetTrack, "Camera01", {pos_key(0, 0, 0, 0), pos_key(100, 7, 8, 9)});
        // Object tracks keep nothing.
        camera_track(w, tds::kObjectTrack, "Box01", {pos_key(0, 1, 1, 1)});
      }));
  EXPECT_EQ(l.tracks->start_frame, 0);
  EXPECT_EQ(l.tracks->end_frame, 300);
  ASSERT_EQ(l.tracks->track_count, 1);
  const Track& t = *l.tracks->tracks[0];
  EXPECT_STREQ(t.name, "Camera01");
  // Loading leaves the track without a camera, although one of the same name is in the scene.
  EXPECT_EQ(t.camera, nullptr);
  ASSERT_EQ(key_count(t.position_keys), 3);
  ASSERT_EQ(key_count(t.target_keys), 2);
  const PositionKey* k = t.position_keys;
  EXPECT_EQ(k->x, 10.0f);
  // File key (10, 20, 30) becomes (10, -30, -20), the same turn that vertices get.
  EXPECT_EQ(k->y, -30.0f);
  EXPECT_EQ(k->z, -20.0f);
  EXPECT_EQ(k->frame, 0.0f);
  EXPECT_EQ(k->next->frame, 50.0f);
  EXPECT_EQ(k->next->next->frame, 1.0f);  // 65537: only the low half counts
  EXPECT_EQ(t.target_keys->next->x, 7.0f);
  EXPECT_EQ(t.target_keys->next->y, -9.0f);
  EXPECT_EQ(t.target_keys->next->z, -8.0f);
}

TEST(KeyframerTest, KeyFlagsCarryOneFloatPerSetBit) {
  // Each set bit puts one float between the key's flags and its position, so the reader must count
  // bits: 0x0019 has three, or 12 bytes to pass, 0x8000 has one, and 0xFFFF has 16, or 64 bytes.
  struct Case {
    std::uint16_t flags;
  } cases[] = {{0x0019}, {0x0001}, {0x001F}, {0x8000}, {0xFFFF}};
  for (const Case& c : cases) {
    TdsPositionKey a = pos_key(5, 10, 20, 30);
    a.key.flags = c.flags;
    // Values far from the coordinates: if too few floats were passed over, x would come out as
    // 1000 or more.
    for (int i = 0; i < 16; ++i) a.key.params[i] = 1000.0f + i;
    // The second key has its own values because it is found only if the first one was passed by
    // exactly its length.
    TdsPositionKey b = pos_key(9, 1, 2, 3);
    Loaded l = load_bytes(scene_file(nullptr, [&](TdsWriter& w) {
      tds_begin(w, tds::kCameraTrack);
      tds_node_header(w, "C");
      // Roll keys are not kept, but they stand before the position keys and must be passed without
      // spoiling them. This one has flag bit 0 set and so carries one extra float.
      const TdsRollKey roll[] = {{{0, 1, {7}}, 15}};
      tds_roll_keys(w, roll);
      tds_position_keys(w, std::vector<TdsPositionKey>{a, b});
      tds_end(w);
    }));
    ASSERT_EQ(l.tracks->track_count, 1);
    const PositionKey* k = l.tracks->tracks[0]->position_keys;
    ASSERT_EQ(key_count(k), 2) << std::hex << c.flags;
    EXPECT_EQ(k->x, 10.0f);
    EXPECT_EQ(k->y, -30.0f);
    EXPECT_EQ(k->frame, 5.0f);
    EXPECT_EQ(k->next->x, 1.0f);
    EXPECT_EQ(k->next->frame, 9.0f);
  }
}

TEST(KeyframerTest, KeysWithoutANamedCameraTrackAreDropped) {
  Loaded l = load_bytes(scene_file(nullptr, [](TdsWriter& w) {
    // Keys before any node header.
    tds_begin(w, tds::kCameraTrack);
    // The x of each list, 1 to 4 in file order, tells where a key came from; only the 2 may be
    // left at the end.
    tds_position_keys(w, std::vector<TdsPositionKey>{pos_key(0, 1, 1, 1)});
    tds_node_header(w, "A");
    tds_position_keys(w, std::vector<TdsPositionKey>{pos_key(0, 2, 2, 2)});
    tds_end(w);
    // A second block whose keys come before its header: they do not go to A.
    tds_begin(w, tds::kCameraTargetTrack);
    tds_position_keys(w, std::vector<TdsPositionKey>{pos_key(0, 3, 3, 3)});
    tds_node_header(w, "B");
    tds_end(w);
    // A header outside a camera block names no track.
    tds_node_header(w, "Loose");
    tds_position_keys(w, std::vector<TdsPositionKey>{pos_key(0, 4, 4, 4)});
  }));
  // A and B each got a track from a header inside a camera block, B although no key followed it;
  // "Loose" got none.
  ASSERT_EQ(l.tracks->track_count, 2);
  const Track& a = *l.tracks->tracks[0];
  EXPECT_STREQ(a.name, "A");
  ASSERT_EQ(key_count(a.position_keys), 1);
  EXPECT_EQ(a.position_keys->x, 2.0f);
  EXPECT_EQ(a.target_keys, nullptr);
  const Track& b = *l.tracks->tracks[1];
  EXPECT_STREQ(b.name, "B");
  EXPECT_EQ(b.position_keys, nullptr);
  EXPECT_EQ(b.target_keys, nullptr);
}

TEST(KeyframerTest, TheTrackPastTheTableDropsItsKeys) {
  Loaded l = load_bytes(scene_file(nullptr, [](TdsWriter& w) {
    // One track more than the table's 16. The x of each key is its track's number, so a key that
    // strayed into another track would show.
    for (int i = 0; i < 17; ++i)
      camera_track(w, tds::kCameraTrack, "T" + std::to_string(i), {pos_key(0, float(i), 0, 0)});
    // The 17th name again, as a target: still no room.
    camera_track(w, tds::kCameraTargetTrack, "T16", {pos_key(0, 99, 0, 0)});
  }));
  ASSERT_EQ(l.tracks->track_count, 16);
  for (int i = 0; i < 16; ++i) {
    const Track& t = *l.tracks->tracks[i];
    ASSERT_EQ(key_count(t.position_keys), 1) << i;
    EXPECT_EQ(t.position_keys->x, float(i));
    // Keys without room must not fall to the track last added: a target key with x = 99 on T15
    // would mean that they did.
    EXPECT_EQ(t.target_keys, nullptr) << i;
  }
}

TEST(KeyframerTest, ShortKeyChunkKeepsTheKeysReadSoFar) {
  TdsWriter w;
  // The section stands at the top level without a main chunk round it, and the walker must accept
  // it there.
  tds_begin(w, tds::kKeyframer);
  tds_begin(w, tds::kCameraTrack);
  tds_node_header(w, "C");
  tds_position_keys(w, std::vector<TdsPositionKey>{pos_key(0, 1, 0, 0), pos_key(10, 2, 0, 0), pos_key(20, 3, 0, 0)});
  tds_end(w);
  tds_end(w);
  Bytes bytes = tds_finish(w);
  // Cut the last key's z: the chunk lengths still claim the whole key.
  bytes.resize(bytes.size() - 2);
  Loaded l = load_bytes(bytes);
  ASSERT_EQ(l.tracks->track_count, 1);
  // The third key is dropped whole and not kept with a made-up z; the two before it are complete
  // and stay.
  EXPECT_EQ(key_count(l.tracks->tracks[0]->position_keys), 2);
}

}  // namespace
