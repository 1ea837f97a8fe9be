/*
 * Tests the sparse voxel tree and the .vdb files written from it, with OpenVDB as an independent
 * reader. The usual path is to fill a tree with SetVoxel, write it with WriteVdb into a temporary
 * directory, and read the "density" grid back to compare it with the tree. Where the layout itself
 * matters, the raw bytes are checked too, at offsets counted from the map type's name. The failure
 * tests check that refused arguments leave no file and that a failed replacement leaves the old
 * one unchanged.
 */
#include "export/VdbWriter.h"

#include <gtest/gtest.h>
#include <openvdb/io/File.h>
#include <openvdb/openvdb.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/export/TestFiles.h"
#include "tests/export/VdbRead.h"
#include "tests/support/TempDir.h"
#include "tests/support/WriterFaults.h"

using tn::test::Bytes;
using tn::test::ReadDensity;

namespace {

struct Voxel {
  int x, y, z;
  float value;
};

// Loads the grid's metadata without its voxels, for tests that compare single metadata values. As
// in ReadDensity, an exception becomes a test failure and a null result, so callers assert on the
// pointer before using it.
openvdb::GridBase::Ptr ReadDensityMetadata(const std::filesystem::path& path) {
  try {
    openvdb::io::File file(path.string());
    file.open();
    openvdb::GridBase::Ptr grid = file.readGridMetadata("density");
    file.close();
    return grid;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "OpenVDB cannot read " << path << ": " << e.what();
    return nullptr;
  }
}

// Compares in both directions: each listed voxel must be active in the grid, and each active voxel
// of the grid must have the tree's value. The count closes the remaining gap, a tree voxel that is
// neither listed nor in the grid.
void ExpectSameVoxels(const openvdb::FloatGrid& grid, const VdbFloatTree& tree,
                      const std::vector<Voxel>& voxels) {
  EXPECT_EQ(grid.activeVoxelCount(), openvdb::Index64(tree.VoxelCount()));
  const auto accessor = grid.getConstAccessor();
  for (const Voxel& v : voxels) {
    const openvdb::Coord c(v.x, v.y, v.z);
    EXPECT_TRUE(accessor.isValueOn(c)) << c;
    // The expected value comes from the tree, not from v.value, so this checks the file against
    // the tree and not SetVoxel itself.
    EXPECT_EQ(accessor.getValue(c), tree.GetVoxel(v.x, v.y, v.z)) << c;
  }
  for (auto it = grid.cbeginValueOn(); it; ++it) {
    const openvdb::Coord c = it.getCoord();
    EXPECT_EQ(*it, tree.GetVoxel(c.x(), c.y(), c.z())) << c;
    // The tree stores no zeros, so an active zero would be a voxel it never held. The comparison
    // above could not tell, since both sides would be 0.
    EXPECT_NE(*it, 0.0f) << c;
  }
}

// Where the topology starts: after the map type and its 15 doubles.
size_t TopologyOffset(const Bytes& f) {
  const std::string map = "UniformScaleMap";
  const auto at = std::search(f.begin(), f.end(), map.begin(), map.end());
  EXPECT_NE(at, f.end());
  // The name has 15 characters and the doubles take 120 bytes, so the topology begins 135 bytes
  // after the start of the match. This holds only for files written without a translation, which
  // use this map type.
  return size_t(at - f.begin()) + map.size() + 15 * sizeof(double);
}

// Box for tests that do not look at the bounding box metadata. It need not enclose the voxels: one
// test writes a voxel at z = 4096 with this maximum of 7.
const std::int32_t kNoMin[3] = {0, 0, 0};
const std::int32_t kNoMax[3] = {7, 7, 7};

}  // namespace

TEST(VdbWriter, LibraryReadsTheSameVoxelsAndMetadata) {
  tn::test::TempDir dir;
  VdbFloatTree tree;
  std::vector<Voxel> voxels;
  // A full leaf (its values go out as one run), then scattered voxels over several nodes,
  // negative coordinates and neighbouring root blocks.
  for (int i = 0; i < 512; ++i) voxels.push_back({8 + i / 64, (i / 8) % 8, 16 + i % 8, 1.0f + i});
  // Root blocks are 4096 voxels wide, so x = 4095 and x = 4096 fall into neighbouring blocks, and
  // x = -4097 into the one starting at -8192. (0, 0, 0) and (3, 0, 0) share a leaf, which gives a
  // leaf with a gap between its values.
  const Voxel scattered[] = {
      {-1, -1, -1, 0.5f},       {-9, 5, 130, 2.5f},    {1000, -2000, 3000, 3.0f},
      {4095, 4095, 4095, 4.0f}, {4096, 0, 0, 5.0f},    {0, 0, 0, 6.0f},
      {3, 0, 0, 7.0f},          {-4097, 7, -8, 1e-3f}, {127, 128, 129, 9.0f}};
  voxels.insert(voxels.end(), std::begin(scattered), std::end(scattered));
  for (const Voxel& v : voxels) ASSERT_TRUE(tree.SetVoxel(v.x, v.y, v.z, v.value));
  // Holds only while all positions in the list differ, because setting a voxel twice counts once.
  // Keep that in mind when adding entries.
  ASSERT_EQ(tree.VoxelCount(), voxels.size());

  // The exact extent of the voxels above on each axis; for x, that is -4097 to 4096. The metadata
  // checks below repeat these numbers.
  const std::int32_t bboxMin[3] = {-4097, -2000, -8};
  const std::int32_t bboxMax[3] = {4096, 4095, 4095};
  ASSERT_TRUE(WriteVdb(tree, dir.Wide("d.vdb"), 0.25, bboxMin, bboxMax));

  // Delayed loading may leave leaf values in the file until they are first touched, after
  // ReadDensity has closed it. Immediate loading reads them during readGrid. Both ways must yield
  // the same voxels.
  for (bool delayLoad : {true, false}) {
    SCOPED_TRACE(delayLoad);
    const openvdb::FloatGrid::Ptr grid = ReadDensity(dir.File("d.vdb"), delayLoad);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->getName(), "density");
    EXPECT_EQ(grid->getGridClass(), openvdb::GRID_FOG_VOLUME);
    EXPECT_EQ(grid->background(), 0.0f);
    EXPECT_EQ(grid->transform().mapType(), "UniformScaleMap");
    EXPECT_EQ(grid->voxelSize(), openvdb::Vec3d(0.25));
    ExpectSameVoxels(*grid, tree, voxels);
  }

  const openvdb::GridBase::Ptr meta = ReadDensityMetadata(dir.File("d.vdb"));
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->metaValue<openvdb::Vec3i>("file_bbox_min"), openvdb::Vec3i(-4097, -2000, -8));
  EXPECT_EQ(meta->metaValue<openvdb::Vec3i>("file_bbox_max"), openvdb::Vec3i(4096, 4095, 4095));
  EXPECT_EQ(meta->metaValue<openvdb::Int64>("file_voxel_count"), openvdb::Int64(voxels.size()));
  EXPECT_EQ(meta->metaValue<std::string>("file_compression"), "active values");
  EXPECT_EQ(meta->metaValue<std::string>("class"), "fog volume");
  const Bytes f = tn::test::ReadBytes(dir.File("d.vdb"));
  // The expected size covers topology and leaf buffers together, that is, all bytes from the
  // topology's start to the end of the file.
  EXPECT_EQ(meta->metaValue<openvdb::Int64>("file_mem_bytes"),
            openvdb::Int64(f.size() - TopologyOffset(f)));
}

TEST(VdbWriter, NegativeVoxelLandsInTheLastSlotsOfItsBlock) {
  VdbFloatTree tree;
  ASSERT_TRUE(tree.SetVoxel(-1, -1, -1, 2.0f));
  ASSERT_EQ(tree.RootEntryCount(), 1u);
  std::int32_t origin[3];
  // Block origins round down, not towards zero: -1 belongs to the block from -4096 to -1, at
  // offset 4095 on each axis.
  VdbRootKeyOrigin(tree.Root().begin()->first, origin);
  EXPECT_EQ(origin[0], -4096);
  EXPECT_EQ(origin[1], -4096);
  EXPECT_EQ(origin[2], -4096);
  // Offset 4095 splits level by level: 4095 / 128 = 31 picks the child, the remaining 127 / 8 = 15
  // picks the leaf, and the remaining 7 is the voxel. x weighs most and z least, so the three
  // indices are the last of 32768, 4096 and 512 slots.
  EXPECT_EQ(VdbFloatTree::Child32Index(-1, -1, -1), 31 * 1024 + 31 * 32 + 31);
  EXPECT_EQ(VdbFloatTree::Child16Index(-1, -1, -1), 15 * 256 + 15 * 16 + 15);
  EXPECT_EQ(VdbFloatTree::LeafVoxelIndex(-1, -1, -1), 511);
  const VdbFloatTree::Node32& n32 = *tree.Root().begin()->second;
  ASSERT_TRUE(n32.children[32767]);
  ASSERT_TRUE(n32.children[32767]->leaves[4095]);
  // Voxel 511 is bit 63 of word 7, since 7 * 64 + 63 = 511. Comparing the whole word also shows
  // that no other bit in it is set.
  EXPECT_EQ(n32.children[32767]->leaves[4095]->valueMask[7], std::uint64_t(1) << 63);

  tn::test::TempDir dir;
  ASSERT_TRUE(WriteVdb(tree, dir.Wide("n.vdb"), 1.0, kNoMin, kNoMax));
  const openvdb::FloatGrid::Ptr grid = ReadDensity(dir.File("n.vdb"));
  ASSERT_TRUE(grid);
  const auto& root = grid->tree().root();
  ASSERT_EQ(root.childCount(), 1u);
  EXPECT_EQ(root.cbeginChildOn()->origin(), openvdb::Coord(-4096));
  EXPECT_EQ(grid->tree().getValue(openvdb::Coord(-1)), 2.0f);
  EXPECT_EQ(grid->activeVoxelCount(), 1u);
}

TEST(VdbWriter, TwoRootEntriesFollowInZOrder) {
  VdbFloatTree tree;
  // The higher z is set first, so the ascending order expected in the file cannot come from the
  // order of insertion.
  ASSERT_TRUE(tree.SetVoxel(0, 0, 4096, 2.0f));
  ASSERT_TRUE(tree.SetVoxel(0, 0, 0, 1.0f));
  ASSERT_EQ(tree.RootEntryCount(), 2u);
  tn::test::TempDir dir;
  ASSERT_TRUE(WriteVdb(tree, dir.Wide("two.vdb"), 1.0, kNoMin, kNoMax));
  const Bytes f = tn::test::ReadBytes(dir.File("two.vdb"));
  const size_t topo = TopologyOffset(f);
  EXPECT_EQ(tn::test::LoadLE32(&f[topo]), 1u);       // buffer count
  EXPECT_EQ(tn::test::LoadLE32(&f[topo + 4]), 0u);   // background 0.0f
  EXPECT_EQ(tn::test::LoadLE32(&f[topo + 8]), 0u);   // tiles
  EXPECT_EQ(tn::test::LoadLE32(&f[topo + 12]), 2u);  // children
  // One voxel per entry: origin, 32^3 masks and flag, one 16^3 node, one leaf mask.
  const size_t entry = 12 + 4096 * 2 + 1 + 512 * 2 + 1 + 64;
  // An entry is 9294 bytes long: 32^3 bits make a mask of 4096 bytes, 16^3 bits one of 512, and a
  // leaf's 512 bits one of 64. The second origin is found only if the first entry has exactly this
  // length.
  for (int i = 0; i < 2; ++i) {
    const unsigned char* o = &f[topo + 16 + entry * size_t(i)];
    EXPECT_EQ(tn::test::LoadLE32(o), 0u);
    EXPECT_EQ(tn::test::LoadLE32(o + 4), 0u);
    EXPECT_EQ(tn::test::LoadLE32(o + 8), 4096u * unsigned(i));
  }

  const openvdb::FloatGrid::Ptr grid = ReadDensity(dir.File("two.vdb"));
  ASSERT_TRUE(grid);
  std::vector<openvdb::Coord> origins;
  for (auto it = grid->tree().root().cbeginChildOn(); it; ++it) origins.push_back(it->origin());
  EXPECT_EQ(origins, (std::vector<openvdb::Coord>{{0, 0, 0}, {0, 0, 4096}}));
  EXPECT_EQ(grid->tree().getValue(openvdb::Coord(0, 0, 4096)), 2.0f);
  EXPECT_EQ(grid->tree().getValue(openvdb::Coord(0, 0, 0)), 1.0f);
  // Each write puts a new UUID into the file, so its characters are masked. The remaining bytes
  // must equal the golden file's.
  tn::test::ExpectGolden(f, "vdb/two_roots.vdb", kVdbUuidOffset, kVdbUuidChars);
}

TEST(VdbWriter, EmptyTreeIsAValidFile) {
  tn::test::TempDir dir;
  const VdbFloatTree tree;
  const std::int32_t bboxMin[3] = {-3, -4, -5};
  const std::int32_t bboxMax[3] = {60, 61, 62};
  ASSERT_TRUE(WriteVdb(tree, dir.Wide("e.vdb"), 2.0, bboxMin, bboxMax));
  const Bytes f = tn::test::ReadBytes(dir.File("e.vdb"));
  const size_t topo = TopologyOffset(f);
  // The topology shrinks to four 32-bit words: buffer count, background, tile count and child
  // count. The buffer count stays 1 even though no leaf exists.
  ASSERT_EQ(f.size(), topo + 16);  // no buffers
  EXPECT_EQ(tn::test::LoadLE32(&f[topo]), 1u);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(tn::test::LoadLE32(&f[topo + 4 * size_t(i)]), 0u);
  // Grid, block and end positions.
  EXPECT_EQ(tn::test::LoadLE64(&f[100]), 124u);
  // The three positions end at byte 124, where the grid begins. With no leaf values to store, the
  // block position equals the end position, and both are the file's size.
  EXPECT_EQ(tn::test::LoadLE64(&f[108]), f.size());
  EXPECT_EQ(tn::test::LoadLE64(&f[116]), f.size());

  const openvdb::FloatGrid::Ptr grid = ReadDensity(dir.File("e.vdb"));
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->activeVoxelCount(), 0u);
  EXPECT_TRUE(grid->tree().empty());
  const openvdb::GridBase::Ptr meta = ReadDensityMetadata(dir.File("e.vdb"));
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->metaValue<openvdb::Int64>("file_voxel_count"), 0);
  EXPECT_EQ(meta->metaValue<openvdb::Vec3i>("file_bbox_min"), openvdb::Vec3i(-3, -4, -5));
  EXPECT_EQ(meta->metaValue<openvdb::Vec3i>("file_bbox_max"), openvdb::Vec3i(60, 61, 62));
}

TEST(VdbWriter, TransformHoldsScaleInverseAndHalfInverse) {
  tn::test::TempDir dir;
  VdbFloatTree tree;
  tree.SetVoxel(1, 2, 3, 1.0f);
  ASSERT_TRUE(WriteVdb(tree, dir.Wide("t.vdb"), 0.5, kNoMin, kNoMax));
  const Bytes f = tn::test::ReadBytes(dir.File("t.vdb"));
  // TopologyOffset points just behind the doubles, so stepping back 120 bytes gives the first of
  // them.
  const size_t doubles = TopologyOffset(f) - 15 * sizeof(double);
  // Five triples, one number per axis: the scale, the voxel size, 1 / 0.5 = 2, its square 4, and
  // half of it, 1. A size of 0.5 keeps these values exact in binary, which allows comparison with
  // ==.
  const double expected[15] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 2, 2, 2, 4, 4, 4, 1, 1, 1};
  for (size_t i = 0; i < 15; ++i) {
    EXPECT_EQ(tn::test::LoadDoubleLE(&f[doubles + 8 * i]), expected[i]) << i;
  }
  const openvdb::FloatGrid::Ptr grid = ReadDensity(dir.File("t.vdb"));
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->voxelSize(), openvdb::Vec3d(0.5));
  EXPECT_EQ(grid->transform().indexToWorld(openvdb::Coord(1, 2, 3)), openvdb::Vec3d(0.5, 1, 1.5));
}

TEST(VdbWriter, TranslationWritesAScaleTranslateMap) {
  tn::test::TempDir dir;
  VdbFloatTree tree;
  tree.SetVoxel(1, 2, 3, 1.0f);
  tree.SetVoxel(-7, 0, 9, 2.0f);
  const double shift[3] = {10.25, -3.5, 0.75};
  ASSERT_TRUE(WriteVdb(tree, dir.Wide("m.vdb"), 0.5, kNoMin, kNoMax, shift));
  const Bytes f = tn::test::ReadBytes(dir.File("m.vdb"));
  // TopologyOffset does not fit here: it looks for the other map type and skips 15 doubles, while
  // this map has 18, with the translation in front.
  const std::string map = kVdbTranslateMapType;
  const auto at = std::search(f.begin(), f.end(), map.begin(), map.end());
  ASSERT_NE(at, f.end());
  const size_t doubles = size_t(at - f.begin()) + map.size();
  const double expected[18] = {10.25, -3.5, 0.75, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5,
                               2,     2,    2,    4,   4,   4,   1,   1,   1};
  for (size_t i = 0; i < 18; ++i) {
    EXPECT_EQ(tn::test::LoadDoubleLE(&f[doubles + 8 * i]), expected[i]) << i;
  }
  const openvdb::FloatGrid::Ptr grid = ReadDensity(dir.File("m.vdb"));
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->transform().mapType(), "UniformScaleTranslateMap");
  EXPECT_EQ(grid->voxelSize(), openvdb::Vec3d(0.5));
  // The shift is added after scaling, in world units: 1 * 0.5 + 10.25 = 10.75, 2 * 0.5 - 3.5 =
  // -2.5 and 3 * 0.5 + 0.75 = 2.25.
  EXPECT_EQ(grid->transform().indexToWorld(openvdb::Coord(1, 2, 3)),
            openvdb::Vec3d(10.75, -2.5, 2.25));
  ExpectSameVoxels(*grid, tree, {{1, 2, 3, 1.0f}, {-7, 0, 9, 2.0f}});

  // One component that is not finite is enough for a refusal, and no file may appear under the
  // target name.
  const double bad[3] = {0.0, std::numeric_limits<double>::infinity(), 0.0};
  EXPECT_FALSE(WriteVdb(tree, dir.Wide("bad.vdb"), 0.5, kNoMin, kNoMax, bad));
  EXPECT_FALSE(std::filesystem::exists(dir.File("bad.vdb")));
}

TEST(VdbFloatTree, ZeroNeitherCreatesNorClears) {
  VdbFloatTree tree;
  // Setting zero reports success but does nothing, and -0.0f counts as zero because it compares
  // equal. No leaf may be created for either.
  EXPECT_TRUE(tree.SetVoxel(5, 5, 5, 0.0f));
  EXPECT_TRUE(tree.SetVoxel(6, 5, 5, -0.0f));
  EXPECT_EQ(tree.LeafCount(), 0u);
  ASSERT_TRUE(tree.SetVoxel(1, 2, 3, 5.0f));
  // The 5 stored just before must survive this, so a voxel cannot be removed by setting it to
  // zero.
  ASSERT_TRUE(tree.SetVoxel(1, 2, 3, 0.0f));
  ASSERT_TRUE(tree.SetVoxel(1, 2, 4, 3.0f));
  ASSERT_TRUE(tree.SetVoxel(1, 2, 4, -7.0f));  // replaces
  EXPECT_EQ(tree.VoxelCount(), 2u);

  tn::test::TempDir dir;
  ASSERT_TRUE(WriteVdb(tree, dir.Wide("z.vdb"), 1.0, kNoMin, kNoMax));
  const openvdb::FloatGrid::Ptr grid = ReadDensity(dir.File("z.vdb"));
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->activeVoxelCount(), 2u);
  EXPECT_EQ(grid->tree().getValue(openvdb::Coord(1, 2, 3)), 5.0f);
  EXPECT_EQ(grid->tree().getValue(openvdb::Coord(1, 2, 4)), -7.0f);
}

TEST(VdbFloatTree, RootKeyRejectsCoordinatesOutsideItsRange) {
  // Each axis accepts -1048576 to 1048575. The cases test both ends, one step beyond them, and the
  // extreme int values, where careless arithmetic would overflow.
  constexpr int kLow = -(1 << 20), kHigh = (1 << 20) - 1;
  constexpr int kIntMin = std::numeric_limits<int>::min();
  constexpr int kIntMax = std::numeric_limits<int>::max();
  struct Case {
    int x, y, z;
    bool accepted;
  };
  const Case cases[] = {
      {kLow, 0, 0, true},          {kHigh, 0, 0, true},      {0, kLow, kHigh, true},
      {kHigh, kHigh, kHigh, true}, {kLow, kLow, kLow, true}, {kHigh + 1, 0, 0, false},
      {0, kLow - 1, 0, false},     {0, 0, kHigh + 1, false}, {kIntMin, 0, 0, false},
      {0, kIntMax, 0, false},      {0, 0, kIntMin, false},
  };
  VdbFloatTree tree;
  std::vector<Voxel> stored;
  std::set<std::uint64_t> keys;
  std::uint64_t rejected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z);
    EXPECT_EQ(VdbVoxelInRange(c.x, c.y, c.z), c.accepted);
    // Starts at 1, because a value of 0 would be accepted without storing a voxel and upset the
    // counts below.
    const float value = float(stored.size() + 1);
    EXPECT_EQ(tree.SetVoxel(c.x, c.y, c.z, value), c.accepted);
    if (!c.accepted) {
      ++rejected;
      continue;
    }
    stored.push_back({c.x, c.y, c.z, value});
    const std::uint64_t key = VdbRootKey(c.x, c.y, c.z);
    keys.insert(key);
    std::int32_t origin[3];
    VdbRootKeyOrigin(key, origin);
    EXPECT_EQ(origin[0], c.x & ~4095);
    EXPECT_EQ(origin[1], c.y & ~4095);
    EXPECT_EQ(origin[2], c.z & ~4095);
  }
  // This relies on the five accepted cases lying in five different blocks. A new case in a block
  // already used would rightly repeat its key and break the equality.
  EXPECT_EQ(keys.size(), stored.size());  // no two blocks share a key
  EXPECT_EQ(tree.RejectedCount(), rejected);
  EXPECT_EQ(tree.VoxelCount(), stored.size());
  for (const Voxel& v : stored) EXPECT_EQ(tree.GetVoxel(v.x, v.y, v.z), v.value);
  // Reading outside the range gives the background value instead of wrapping round to a stored
  // voxel.
  EXPECT_EQ(tree.GetVoxel(kHigh + 1, 0, 0), 0.0f);

  tn::test::TempDir dir;
  ASSERT_TRUE(WriteVdb(tree, dir.Wide("r.vdb"), 1.0, kNoMin, kNoMax));
  const openvdb::FloatGrid::Ptr grid = ReadDensity(dir.File("r.vdb"));
  ASSERT_TRUE(grid);
  ExpectSameVoxels(*grid, tree, stored);
}

TEST(VdbWriter, BadArgumentsAndFailedWritesLeaveNoFile) {
  tn::test::TempDir dir;
  VdbFloatTree tree;
  // Fills a box 40 wide in x and y without repeating a position. The 20000 values take 80000 bytes
  // as floats, which alone exceeds the limit of 50000 set further down.
  for (int i = 0; i < 20000; ++i) tree.SetVoxel(i % 40, (i / 40) % 40, i / 1600, 1.0f + float(i));
  // 1e-300 is positive and finite, but the square of its inverse, which the map stores, overflows
  // to infinity.
  for (double size : {0.0, -1.0, std::nan(""), HUGE_VAL, 1e-300}) {
    EXPECT_FALSE(WriteVdb(tree, dir.Wide("bad.vdb"), size, kNoMin, kNoMax)) << size;
  }
  EXPECT_FALSE(WriteVdb(tree, dir.Wide("bad.vdb"), 1.0, nullptr, kNoMax));
  EXPECT_FALSE(WriteVdb(tree, dir.Wide("bad.vdb"), 1.0, kNoMin, nullptr));
  EXPECT_FALSE(std::filesystem::exists(dir.File("bad.vdb")));

  // A plain file stands where the path needs a directory, so the output cannot be created.
  tn::test::WriteBytes(dir.File("plain"), {1});
  EXPECT_FALSE(WriteVdb(tree, dir.Wide("plain/out.vdb"), 1.0, kNoMin, kNoMax));

  const VdbFloatTree small;
  ASSERT_TRUE(WriteVdb(small, dir.Wide("old.vdb"), 1.0, kNoMin, kNoMax));
  const Bytes old = tn::test::ReadBytes(dir.File("old.vdb"));
  {
    // The limit applies to the whole process, so it starts only after the old file is written and
    // ends with this scope.
    tn::test::ScopedFileSizeLimit full(50000);
    EXPECT_FALSE(WriteVdb(tree, dir.Wide("old.vdb"), 1.0, kNoMin, kNoMax));
  }
  EXPECT_EQ(tn::test::ReadBytes(dir.File("old.vdb")), old);
  EXPECT_FALSE(tn::test::HasTemporaries(dir));
}

TEST(VdbWriter, EveryFaultOfTheReplaceKeepsTheOldFile) {
  tn::test::TempDir dir;
  VdbFloatTree tree;
  for (int i = 0; i < 5000; ++i) tree.SetVoxel(i % 40, (i / 40) % 40, i / 1600, 1.0f + float(i));
  const VdbFloatTree small;
  EXPECT_EQ(tn::test::ExpectFaultsKeepTheOldFile(
                dir, "f.vdb",
                [&](bool next) {
                  // The flag picks the tree: false writes the empty one as the old content and
                  // true the 5000 voxels meant to replace it, so the two files differ clearly.
                  return WriteVdb(next ? tree : small, dir.Wide("f.vdb"), 1.0, kNoMin, kNoMax);
                }),
            0);
}

TEST(VdbWriter, UuidIsVersion4AndNewEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string u = MakeUuidText();
    ASSERT_EQ(u.size(), 36u);
    for (size_t k = 0; k < u.size(); ++k) {
      if (k == 8 || k == 13 || k == 18 || k == 23) {
        EXPECT_EQ(u[k], '-') << u;
      } else {
        EXPECT_NE(std::string("0123456789abcdef").find(u[k]), std::string::npos) << u;
      }
    }
    // The character at index 14 is the version digit. Index 19 carries the variant, whose top bits
    // are 10, leaving 8, 9, a or b.
    EXPECT_EQ(u[14], '4') << u;
    EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos) << u;
    seen.insert(u);
  }
  // Version 4 leaves 122 random bits, so a repeat within 200 draws would point to a broken random
  // source and not to chance.
  EXPECT_EQ(seen.size(), 200u);
}
