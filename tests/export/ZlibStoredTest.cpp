/*
 * Compares the checksum functions and the stored-block zlib writer with zlib itself. The checksums
 * are tested whole, in chained pieces, in parallel and combined from two halves. The streams are
 * collected in memory through a callback, parsed block by block and inflated by zlib, then written
 * to a real file with and without a size limit.
 */
#include "export/ZlibStored.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/AtomicFile.h"
#include "tests/export/TestFiles.h"
#include "tests/support/TempDir.h"
#include "tests/support/WriterFaults.h"

using tn::test::Bytes;

namespace {

// The fixed seed makes each run use the same bytes, so a failure can be repeated.
std::vector<char> RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<char> v(n);
  for (char& c : v) c = char(rng());
  return v;
}

// Gathers the emitted pieces in order into one buffer. The callback returns true to report each
// piece as accepted.
Bytes StreamOf(const std::vector<char>& data) {
  Bytes s;
  EXPECT_TRUE(EmitZlibStored(data.data(), data.size(), [&s](const char* p, size_t n) {
    const size_t at = s.size();
    s.resize(at + n);
    std::memcpy(s.data() + at, p, n);
    return true;
  }));
  return s;
}

}  // namespace

TEST(Checksum, AdlerAndCrcEqualZlibs) {
  // Lengths around the 8-byte unrolling, the 5552-byte modulo run and long all-0xFF runs, where
  // the sums grow fastest.
  for (size_t n : {0, 1, 7, 8, 9, 5551, 5552, 5553, 65536, 300001}) {
    // -1 selects random data; 0xFF fills the buffer with that byte.
    for (int fill : {-1, 0xFF}) {
      std::vector<char> data =
          fill < 0 ? RandomBytes(n, unsigned(n)) : std::vector<char>(n, char(fill));
      const auto* z = reinterpret_cast<const Bytef*>(data.data());
      EXPECT_EQ(Adler32Update(data.data(), n, 1), adler32(1, z, uInt(n))) << n;
      // Crc32Update works on the raw register: the caller starts it with all ones and inverts the
      // result. zlib's crc32 does both inside, hence the ~ on one side only.
      EXPECT_EQ(~Crc32Update(data.data(), n, 0xFFFFFFFFu), crc32(0, z, uInt(n))) << n;
    }
  }
}

TEST(Checksum, UnevenPiecesChainToTheWholeSum) {
  const std::vector<char> data = RandomBytes(20000, 7);
  std::uint32_t adler = 1, crc = 0xFFFFFFFFu;
  size_t at = 0;
  // The steps cover 14577 of the 20000 bytes, and the calls after the loop take the remaining
  // 5423. The step of 0 must leave both sums unchanged.
  for (size_t step : {3, 1, 13, 5552, 0, 8, 9000}) {
    adler = Adler32Update(data.data() + at, step, adler);
    crc = Crc32Update(data.data() + at, step, crc);
    at += step;
  }
  adler = Adler32Update(data.data() + at, data.size() - at, adler);
  crc = Crc32Update(data.data() + at, data.size() - at, crc);
  const auto* z = reinterpret_cast<const Bytef*>(data.data());
  EXPECT_EQ(adler, adler32(1, z, uInt(data.size())));
  EXPECT_EQ(~crc, crc32(0, z, uInt(data.size())));
}

TEST(Checksum, CombinedAndParallelSumsEqualZlibs) {
  // Large enough for several parallel pieces, with a ragged last one.
  const std::vector<char> data = RandomBytes((size_t(5) << 20) + 12345, 11);
  const auto* z = reinterpret_cast<const Bytef*>(data.data());
  const uLong zAdler = adler32(1, z, uInt(data.size()));
  const uLong zCrc = crc32(0, z, uInt(data.size()));
  EXPECT_EQ(Adler32UpdateParallel(data.data(), data.size(), 1), zAdler);
  EXPECT_EQ(~Crc32UpdateParallel(data.data(), data.size(), 0xFFFFFFFFu), zCrc);
  // The first and last splits leave one half empty, so combining with an empty part is covered on
  // both sides.
  for (size_t split : {size_t(0), size_t(1), size_t(65535), size_t(3) << 20, data.size()}) {
    SCOPED_TRACE(split);
    const size_t rest = data.size() - split;
    const std::uint32_t a1 = Adler32Update(data.data(), split, 1);
    const std::uint32_t a2 = Adler32Update(data.data() + split, rest, 1);
    // Both Adler halves start at 1, as two independent sums would, so combining has to cancel the
    // second start value.
    EXPECT_EQ(Adler32Combine(a1, a2, rest), zAdler);
    EXPECT_EQ(Adler32Combine(a1, a2, rest), adler32_combine(a1, a2, z_off_t(rest)));
    const std::uint32_t c1 = Crc32Update(data.data(), split, 0xFFFFFFFFu);
    // The second half starts at 0, not at all ones: the initial register value already travels
    // through c1, and a second one would be mixed into the result.
    const std::uint32_t c2 = Crc32Update(data.data() + split, rest, 0);
    EXPECT_EQ(~Crc32Combine(c1, c2, rest), zCrc);
    const uLong z1 = crc32(0, z, uInt(split)), z2 = crc32(0, z + split, uInt(rest));
    // The same function also combines finished zlib values, because the inversions at start and
    // end cancel out.
    EXPECT_EQ(Crc32Combine(std::uint32_t(z1), std::uint32_t(z2), rest),
              crc32_combine(z1, z2, z_off_t(rest)));
  }
}

TEST(ZlibStored, BlocksSplitAt65535AndZlibInflates) {
  struct Case {
    size_t length;
    std::vector<std::uint32_t> blocks;
  };
  const Case cases[] = {
      {0, {0}},
      {1, {1}},
      {65535, {65535}},
      {65536, {65535, 1}},
      {131070, {65535, 65535}},
      {131071, {65535, 65535, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::vector<char> data = RandomBytes(c.length, unsigned(c.length) + 1);
    const Bytes s = StreamOf(data);
    // The total is 2 header bytes, 5 per block head, the data and a 4-byte trailer: 65536 bytes in
    // two blocks give 2 + 10 + 65536 + 4 = 65552.
    ASSERT_EQ(s.size(), ZlibStoredSize(c.length));
    EXPECT_EQ(ZlibStoredBlockCount(c.length), c.blocks.size());
    const auto blocks = tn::test::ParseStoredBlocks(s.data(), s.size());
    ASSERT_EQ(blocks.size(), c.blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(blocks[i].length, c.blocks[i]);
      // Exactly the last block is marked final. A length of 131070 fills two blocks and gets no
      // empty third one.
      EXPECT_EQ(blocks[i].final, i + 1 == blocks.size());
    }
    const std::uint32_t adler =
        adler32(1, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()));
    EXPECT_EQ(tn::test::LoadBE32(&s[s.size() - 4]), adler);

    // One spare byte gives the buffer room even for empty data, and would let output that is one
    // byte too long show up in backLength.
    std::vector<char> back(c.length + 1);
    uLongf backLength = uLongf(back.size());
    ASSERT_EQ(
        uncompress(reinterpret_cast<Bytef*>(back.data()), &backLength, s.data(), uLong(s.size())),
        Z_OK);
    ASSERT_EQ(backLength, c.length);
    back.resize(c.length);
    EXPECT_TRUE(back == data);
  }
  // Empty data: one final, empty block.
  const Bytes empty = StreamOf({});
  EXPECT_EQ(empty, (Bytes{0x78, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01}));
}

TEST(ZlibStored, WriteReportsAShortWrite) {
  tn::test::TempDir dir;
  const std::vector<char> data = RandomBytes(200000, 3);
  {
    platform::AtomicFile file;
    ASSERT_TRUE(file.Open(dir.Wide("ok.z")));
    EXPECT_TRUE(WriteZlibStored(file, data.data(), data.size()));
    EXPECT_TRUE(file.Commit());
    // Writing to a file must give the same bytes as emitting through the callback.
    EXPECT_EQ(tn::test::ReadBytes(dir.File("ok.z")), StreamOf(data));
  }
  // The stream needs 200026 bytes, so this limit cuts it off inside the second block. It is set
  // after the first file has been committed.
  tn::test::ScopedFileSizeLimit limit(100000);
  platform::AtomicFile file;
  ASSERT_TRUE(file.Open(dir.Wide("short.z")));
  EXPECT_FALSE(WriteZlibStored(file, data.data(), data.size()));
  // Commit must refuse after a failed write, leaving neither the target nor a temporary file.
  EXPECT_FALSE(file.Commit());
  EXPECT_FALSE(std::filesystem::exists(dir.File("short.z")));
  EXPECT_FALSE(tn::test::HasTemporaries(dir));
}
