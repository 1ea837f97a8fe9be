/*
 * Checks the PRT writer byte by byte: a 332-byte header, then a zlib stream of stored blocks
 * holding the 48-byte records unchanged. WritePrt refuses a count of zero, while WritePrtFrame
 * writes a valid file without records; for other counts both give the same bytes. Files are
 * written into a temporary folder and read back, and the failure cases check that an older file
 * survives and no partial one is left.
 */
#include "export/PrtWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tests/export/TestFiles.h"
#include "tests/support/TempDir.h"
#include "tests/support/WriterFaults.h"

using tn::test::Bytes;
using tn::test::LoadLE32;
using tn::test::LoadLE64;

namespace {

// The fields depend on the index in different ways, so swapped records or channels show up.
// Particle 2, for example, has position (2, -2, 1), material 2 and id 2.
std::vector<PrtParticle> MakeParticles(int count) {
  std::vector<PrtParticle> v(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const float f = float(i);
    v[size_t(i)] = {
        {f, -f, 0.5f * f}, {1.0f, 2.0f, -3.0f}, {0.25f, 0.5f, 1.0f}, f / 1000.0f, i % 4, i};
  }
  return v;
}

// Reads a fixed-width text field and checks that the bytes after the text are zero. strnlen stops
// at the width, so a field without a terminator is not read past its end.
std::string FixedText(const unsigned char* p, size_t width) {
  const size_t n = strnlen(reinterpret_cast<const char*>(p), width);
  for (size_t i = n; i < width; ++i) EXPECT_EQ(p[i], 0) << "padding byte " << i;
  return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

TEST(PrtWriter, HeaderFieldsAndRecordsReadBack) {
  tn::test::TempDir dir;
  const std::vector<PrtParticle> particles = MakeParticles(3);
  ASSERT_TRUE(WritePrt(dir.Wide("three.prt"), particles.data(), 3));
  const Bytes f = tn::test::ReadBytes(dir.File("three.prt"));
  // The channel table starts at byte 68 and has six entries of 44 bytes, so the records start at
  // 68 + 264 = 332.
  ASSERT_GT(f.size(), 332u);

  const unsigned char magic[8] = {0xC0, 0x50, 0x52, 0x54, 0x0D, 0x0A, 0x1A, 0x0A};
  EXPECT_EQ(std::memcmp(f.data(), magic, 8), 0);
  EXPECT_EQ(LoadLE32(&f[8]), 56u);
  EXPECT_EQ(FixedText(&f[12], 32), "Extensible Particle Format");
  EXPECT_EQ(LoadLE32(&f[44]), 1u);
  EXPECT_EQ(LoadLE64(&f[48]), 3u);
  EXPECT_EQ(LoadLE32(&f[56]), 4u);
  EXPECT_EQ(LoadLE32(&f[60]), 6u);
  EXPECT_EQ(LoadLE32(&f[64]), 44u);
  struct Channel {
    const char* name;
    std::uint32_t type, arity, offset;
  };
  // Offsets follow from four bytes per component: three vectors of 12 bytes put Age at 36, then
  // MtlIndex at 40 and ID at 44, which makes 48 bytes a record.
  const Channel channels[] = {{"Position", 4, 3, 0}, {"Velocity", 4, 3, 12}, {"Color", 4, 3, 24},
                              {"Age", 4, 1, 36},     {"MtlIndex", 1, 1, 40}, {"ID", 1, 1, 44}};
  for (size_t i = 0; i < 6; ++i) {
    const unsigned char* c = &f[68 + 44 * i];
    EXPECT_EQ(FixedText(c, 32), channels[i].name);
    EXPECT_EQ(LoadLE32(c + 32), channels[i].type) << channels[i].name;
    EXPECT_EQ(LoadLE32(c + 36), channels[i].arity) << channels[i].name;
    EXPECT_EQ(LoadLE32(c + 40), channels[i].offset) << channels[i].name;
  }

  std::vector<PrtParticle> back(3);
  // uncompress reads this as the room in the buffer and overwrites it with the number of bytes
  // produced.
  uLongf length = uLongf(sizeof(PrtParticle) * back.size());
  ASSERT_EQ(
      uncompress(reinterpret_cast<Bytef*>(back.data()), &length, &f[332], uLong(f.size() - 332)),
      Z_OK);
  ASSERT_EQ(length, 144u);
  EXPECT_EQ(std::memcmp(back.data(), particles.data(), 144), 0);
  EXPECT_FLOAT_EQ(back[2].position[1], -2.0f);
  EXPECT_EQ(back[2].id, 2);
  tn::test::ExpectGolden(f, "prt/three.prt");
}

// A stored deflate block has a 16-bit length, so it holds at most 65535 bytes. 1365 records take
// 65520 bytes and fit in one block; 1366 take 65568 and need a second block for the last 33. The
// split falls inside a record.
TEST(PrtWriter, BlockSplitAt1366Particles) {
  tn::test::TempDir dir;
  struct Case {
    int count;
    size_t fileBytes;
    std::vector<std::uint32_t> blocks;
  };
  // The file sizes add up header, zlib header, 5 bytes per block, data and checksum: 332 + 2 + 5 +
  // 48 + 4 = 391 for one particle.
  const Case cases[] = {
      {1, 391, {48}},
      {1365, 332 + 2 + 5 + 65520 + 4, {65520}},
      {1366, 332 + 2 + 10 + 65568 + 4, {65535, 33}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    const std::vector<PrtParticle> particles = MakeParticles(c.count);
    ASSERT_TRUE(WritePrt(dir.Wide("p.prt"), particles.data(), c.count));
    const Bytes f = tn::test::ReadBytes(dir.File("p.prt"));
    ASSERT_EQ(f.size(), c.fileBytes);
    const auto blocks = tn::test::ParseStoredBlocks(&f[332], f.size() - 332);
    ASSERT_EQ(blocks.size(), c.blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(blocks[i].length, c.blocks[i]);
      // The five bytes before the data are the block header. Its first byte is 1 on the last block
      // and 0 on the others, as stored blocks have type bits of zero.
      EXPECT_EQ(f[332 + blocks[i].dataOffset - 5], i + 1 == blocks.size() ? 1 : 0);
    }
    const size_t bytes = particles.size() * sizeof(PrtParticle);
    // The checksum covers the uncompressed records across block borders and starts from 1, the
    // Adler-32 seed. zlib stores it big-endian, unlike the little-endian header fields.
    const uLong adler = adler32(1, reinterpret_cast<const Bytef*>(particles.data()), uInt(bytes));
    EXPECT_EQ(tn::test::LoadBE32(&f[f.size() - 4]), adler);
  }
}

TEST(PrtWriter, NoParticlesWritesNoFile) {
  tn::test::TempDir dir;
  const std::vector<PrtParticle> particles = MakeParticles(2);
  EXPECT_FALSE(WritePrt(dir.Wide("zero.prt"), particles.data(), 0));
  EXPECT_FALSE(WritePrt(dir.Wide("neg.prt"), particles.data(), -5));
  EXPECT_FALSE(WritePrt(dir.Wide("null.prt"), nullptr, 2));
  // An empty folder also rules out a temporary file left behind by a refused call.
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST(PrtWriter, EmptyFrameIsAValidFileOfNoRecords) {
  tn::test::TempDir dir;
  ASSERT_TRUE(WritePrtFrame(dir.Wide("empty.prt"), nullptr, 0));
  const Bytes f = tn::test::ReadBytes(dir.File("empty.prt"));
  ASSERT_EQ(f.size(), 343u);
  EXPECT_EQ(LoadLE64(&f[48]), 0u);
  const Bytes stream(f.begin() + 332, f.end());
  // zlib header 78 01, one final stored block of length 0 with its complement FFFF, and the
  // checksum 1 of no data: 11 bytes, hence 343 in all.
  EXPECT_EQ(stream, (Bytes{0x78, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01}));
  // The header is the one of any other count.
  const std::vector<PrtParticle> particles = MakeParticles(2);
  ASSERT_TRUE(WritePrtFrame(dir.Wide("two.prt"), particles.data(), 2));
  ASSERT_TRUE(WritePrt(dir.Wide("two_b.prt"), particles.data(), 2));
  const Bytes two = tn::test::ReadBytes(dir.File("two.prt"));
  EXPECT_EQ(two, tn::test::ReadBytes(dir.File("two_b.prt")));
  // Bytes 48 to 55 hold the particle count, the one part of the header that may differ.
  EXPECT_TRUE(std::equal(f.begin(), f.begin() + 48, two.begin()));
  EXPECT_TRUE(std::equal(f.begin() + 56, f.begin() + 332, two.begin() + 56));

  EXPECT_FALSE(WritePrtFrame(dir.Wide("neg.prt"), particles.data(), -1));
  EXPECT_FALSE(WritePrtFrame(dir.Wide("null.prt"), nullptr, 2));
  EXPECT_FALSE(std::filesystem::exists(dir.File("neg.prt")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("null.prt")));
}

TEST(PrtWriter, FailedWritesLeaveNoFileAndKeepTheOldOne) {
  tn::test::TempDir dir;
  const std::vector<PrtParticle> particles = MakeParticles(5000);
  // A folder that cannot exist: its parent is a file.
  tn::test::WriteBytes(dir.File("plain"), {1, 2, 3});
  EXPECT_FALSE(WritePrt(dir.Wide("plain/out.prt"), particles.data(), 10));

  ASSERT_TRUE(WritePrt(dir.Wide("old.prt"), particles.data(), 3));
  const Bytes old = tn::test::ReadBytes(dir.File("old.prt"));
  // 5000 records take 240000 bytes, so both limits are hit before the file is complete.
  for (rlim_t limit : {rlim_t(100), rlim_t(100000)}) {  // inside the header, inside the stream
    tn::test::ScopedFileSizeLimit full(limit);
    EXPECT_FALSE(WritePrt(dir.Wide("old.prt"), particles.data(), 5000)) << limit;
    EXPECT_FALSE(WritePrt(dir.Wide("new.prt"), particles.data(), 5000)) << limit;
  }
  // Read back after the loop, when the size limit is no longer in force.
  EXPECT_EQ(tn::test::ReadBytes(dir.File("old.prt")), old);
  EXPECT_FALSE(std::filesystem::exists(dir.File("new.prt")));
  EXPECT_FALSE(tn::test::HasTemporaries(dir));
}

TEST(PrtWriter, EveryFaultOfTheReplaceKeepsTheOldFile) {
  tn::test::TempDir dir;
  const std::vector<PrtParticle> particles = MakeParticles(3000);
  EXPECT_EQ(tn::test::ExpectFaultsKeepTheOldFile(
                dir, "f.prt",
                [&](bool next) {
                  // The old and new contents have different lengths, 10 and 3000 records, so one
                  // cannot pass for the other.
                  return WritePrtFrame(dir.Wide("f.prt"), particles.data(), next ? 3000 : 10);
                }),
            0);
}
