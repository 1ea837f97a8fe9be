// The TNDC format: a file laid out by hand from the format's description reads back to its
// records and is what the writer makes of them; write, read, write is byte-identical; and
// every kind of damage is refused without allocating for what the file does not hold.
#include "destruction/TndcFile.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/destruction/AllocationMeter.h"
#include "tests/destruction/DestructFixture.h"

namespace tn::test {
namespace {

// Eight different bytes, so a swapped byte order or a half-written key shows.
constexpr uint64_t kKey = 0x0123456789ABCDEFull;

// Little-endian fields appended one by one.
struct Le {
  std::vector<uint8_t> b;
  template <class T>
  Le& Put(T v) {
    // The width in the file is the width of T, which is why the named wrappers fix the type: a
    // plain Put(1) would write four bytes. The bytes are copied in the machine's order, so the
    // result is little-endian on a little-endian machine.
    uint8_t raw[sizeof v];
    std::memcpy(raw, &v, sizeof v);
    b.insert(b.end(), raw, raw + sizeof v);
    return *this;
  }
  Le& U8(uint8_t v) { return Put(v); }
  Le& U16(uint16_t v) { return Put(v); }
  Le& U32(uint32_t v) { return Put(v); }
  Le& I32(int32_t v) { return Put(v); }
  Le& U64(uint64_t v) { return Put(v); }
  Le& F(std::initializer_list<float> v) {
    for (float f : v) Put(f);
    return *this;
  }
};

// Two pieces, laid out field by field as the format's tables list them.
std::vector<uint8_t> HandBuiltFile() {
  Le f;
  // The header is 40 bytes: magic at 0, version at 4, key at 8, first and last frame at 16 and 20,
  // triangles at 24 and the piece count at 32.
  f.U8('T').U8('N').U8('D').U8('C').I32(1).U64(kKey).I32(2).I32(9).U64(1).U64(2);
  // Piece 0: a tree piece with one triangle, breaking at frame 3 with two samples.
  f.U32(7).F({2.0f}).I32(4).U8(1).I32(1).F({1, 2, 3}).I32(1).I32(2);
  f.F({-1, -2, -3, 4, 5, 6}).F({0.5f, 0.5f, 0.5f}).F({3.0f, 0.25f, 0.75f, 55.0f});
  // The break frame lies at offset 89 of the piece, then the axis, the own-node byte and the
  // node's box.
  f.I32(3).F({0, 1, 0}).U8(0).F({0, 0, 0, 1, 1, 1});
  // Three axis rows and the translation, then the matrix flags; with them the fixed part ends at
  // 182 bytes.
  f.F({1, 0, 0, 0, 1, 0, 0, 0, 1, 9, 8, 7}).U32(6);
  // Four arrays follow, each after a 64-bit count: corners, material ids, texture corners and
  // track. The track's count is in floats, so two samples are 14.
  f.U64(3).F({0, 0, 0, 1, 0, 0, 0, 1, 0});
  f.U64(1).U16(11);
  f.U64(3).F({0, 0, 0, 1, 0, 0, 0, 1, 0});
  f.U64(14).F({1, 1, 1, 0, 0, 0, 1, 2, 1, 1, 0, 0, 0.70710677f, 0.70710677f});
  // Piece 1: an own-node piece that never breaks, no arrays.
  f.U32(9).F({1.0f}).I32(0).U8(0).I32(0).F({0, 0, 0}).I32(0).I32(1);
  f.F({0, 0, 0, 0, 0, 0}).F({0, 0, 0}).F({1, 1, 1, 1e9f});
  // INT_MAX is the break frame of a piece that never breaks.
  f.I32(INT_MAX).F({0, 0, 0}).U8(1).F({0, 0, 0, 2, 2, 2});
  f.F({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}).U32(7);
  // Empty arrays still write their counts.
  f.U64(0).U64(0).U64(0).U64(0);
  // firstBreak, materialNodes, one burst, one arc.
  f.U64(1).U32(7).I32(3);
  f.U64(2).U32(7).U32(99);
  // A burst takes 36 bytes: the frame, seven floats and the colour. An arc takes 36 too: two
  // frames, two points and the piece index.
  f.U64(1).I32(3).F({1, 2, 3, 0.5f, 0.5f, 0.5f, 100}).U32(0xFE112233u);
  f.U64(1).I32(3).I32(6).F({0, 0, 5, 1, 1, 0}).I32(0);
  return f.b;
}

// The source only points into bytes, so they must live through the call. On failure why receives
// the reader's reason.
bool Read(const std::vector<uint8_t>& bytes, uint64_t key, TnCachedDestruction& out,
          std::string* why = nullptr) {
  TndcMemorySource in(bytes.data(), bytes.size());
  return ReadTndc(in, key, out, why);
}

// Fails the test by itself when the writer reports an error, so callers can use the bytes
// directly.
std::vector<uint8_t> Write(const TnDestruct& d, const std::vector<TnBurstEvent>& bursts,
                           const std::vector<TnSparkArc>& arcs, uint64_t key = kKey) {
  TndcBytes out;
  EXPECT_TRUE(WriteTndc(out, key, d, bursts, arcs));
  return out.bytes;
}

TEST(TndcFile, AFileLaidOutByHandReadsBackToItsRecords) {
  const std::vector<uint8_t> file = HandBuiltFile();
  TnCachedDestruction c;
  std::string why;
  ASSERT_TRUE(Read(file, kKey, c, &why)) << why;
  const TnDestruct& d = *c.destruct;
  EXPECT_EQ(d.firstFrame, 2);
  EXPECT_EQ(d.lastFrame, 9);
  EXPECT_EQ(d.triangles, 1u);
  ASSERT_EQ(d.pieces.size(), 2u);

  const TnPiece& p = d.pieces[0];
  EXPECT_EQ(p.node, 7u);
  EXPECT_EQ(p.strengthFactor, 2.0f);
  EXPECT_EQ(p.group, 4);
  EXPECT_TRUE(p.loose);
  EXPECT_EQ(p.effect, 1);
  EXPECT_EQ(p.base.z, 3.0f);
  EXPECT_EQ(p.surfaceTriangles, 1);
  EXPECT_EQ(p.kind, kTnPieceTree);
  EXPECT_EQ(p.bounds.pmin.y, -2.0f);
  EXPECT_EQ(p.bounds.pmax.z, 6.0f);
  EXPECT_EQ(p.restPosition.x, 0.5f);
  EXPECT_EQ(p.mass, 3.0f);
  EXPECT_EQ(p.dragArea, 0.25f);
  EXPECT_EQ(p.size, 0.75f);
  EXPECT_EQ(p.strength, 55.0f);
  EXPECT_EQ(p.breakFrame, 3);
  EXPECT_EQ(p.axis.y, 1.0f);
  EXPECT_FALSE(p.ownNode);
  EXPECT_EQ(p.nodeBox.pmax.x, 1.0f);
  EXPECT_EQ(p.restTM.GetTrans().x, 9.0f);
  EXPECT_EQ(p.restTM.GetTrans().z, 7.0f);
  // The flags come back as stored; they are not worked out again from the matrix.
  EXPECT_EQ(p.restTM.GetIdentFlags(), 6u);
  ASSERT_EQ(p.corners.size(), 3u);
  EXPECT_EQ(p.corners[2].y, 1.0f);
  ASSERT_EQ(p.materialIds, std::vector<uint16_t>{11});
  EXPECT_EQ(p.cornerUvw.size(), 3u);
  ASSERT_EQ(p.track.size(), 14u);
  EXPECT_EQ(p.track[7], 2.0f);
  EXPECT_EQ(p.track[13], 0.70710677f);

  const TnPiece& q = d.pieces[1];
  EXPECT_EQ(q.node, 9u);
  EXPECT_TRUE(q.ownNode);
  EXPECT_FALSE(q.Breaks());
  EXPECT_TRUE(q.corners.empty() && q.materialIds.empty() && q.cornerUvw.empty());
  EXPECT_EQ(q.nodeBox.pmax.z, 2.0f);
  EXPECT_EQ(q.restTM.GetIdentFlags(), 7u);

  EXPECT_EQ(d.firstBreak, (std::map<uint32_t, int32_t>{{7, 3}}));
  EXPECT_EQ(d.materialNodes, (std::vector<uint32_t>{7, 99}));
  // Only the handles of the nodes that supply materials are in the file, so a read leaves the
  // materials themselves empty.
  EXPECT_TRUE(d.materials.empty());
  ASSERT_EQ(c.bursts.size(), 1u);
  EXPECT_EQ(c.bursts[0].frame, 3);
  EXPECT_EQ(c.bursts[0].burst.centre[1], 2.0f);
  EXPECT_EQ(c.bursts[0].burst.count, 100.0f);
  EXPECT_EQ(c.bursts[0].burst.colour, 0xFE112233u);
  ASSERT_EQ(c.arcs.size(), 1u);
  EXPECT_EQ(c.arcs[0].startFrame, 3);
  EXPECT_EQ(c.arcs[0].endFrame, 6);
  EXPECT_EQ(c.arcs[0].a.z, 5.0f);
  EXPECT_EQ(c.arcs[0].b.y, 1.0f);
  EXPECT_EQ(c.arcs[0].piece, 0);

  // The writer lays the same records out byte for byte as the description does.
  EXPECT_EQ(Write(d, c.bursts, c.arcs), file);
}

TEST(TndcFile, ARepeatedFirstBreakHandleKeepsTheLaterFrame) {
  std::vector<uint8_t> file = HandBuiltFile();
  // One more pair for handle 7 after the first: the list's count grows and the pair goes in.
  const size_t listStart = file.size() - (8 + 36) - (8 + 36) - (8 + 8) - (8 + 8);
  // The list's start is found from the end of the file: one arc and one burst, each with its count
  // (44 bytes), then two handles and one pair with theirs (16 bytes each).
  uint64_t pairs = 2;
  std::memcpy(&file[listStart], &pairs, 8);
  // Handle 7 and frame 8, which lies within the range 2 to 9 and so is not refused. The first pair
  // says 3, so a map that kept the first or the earliest entry would fail here.
  const uint8_t pair[8] = {7, 0, 0, 0, 8, 0, 0, 0};
  // 16 bytes on lie behind the count and the first pair. The count was changed before, while its
  // offset was still valid.
  file.insert(file.begin() + long(listStart + 16), pair, pair + 8);
  TnCachedDestruction c;
  std::string why;
  ASSERT_TRUE(Read(file, kKey, c, &why)) << why;
  EXPECT_EQ(c.destruct->firstBreak, (std::map<uint32_t, int32_t>{{7, 8}}));
}

TEST(TndcFile, WriteReadWriteIsByteIdentical) {
  const DestructFixture f = MakeDestructFixture();
  const std::vector<uint8_t> first = Write(*f.destruct, f.bursts, f.arcs);
  TnCachedDestruction c;
  std::string why;
  ASSERT_TRUE(Read(first, kKey, c, &why)) << why;
  // Comparing bytes covers every stored field at once, including any that a field-by-field test
  // would forget.
  EXPECT_EQ(Write(*c.destruct, c.bursts, c.arcs), first);
  EXPECT_EQ(c.destruct->pieces.size(), 5u);
  EXPECT_EQ(c.bursts.size(), 3u);
}

TEST(TndcFile, APieceWithoutArraysIsItsFixedPartAndFourZeroCounts) {
  TnDestruct d;
  d.pieces.resize(1);
  const std::vector<uint8_t> bytes = Write(d, {}, {});
  // After the header come 182 fixed bytes, 32 for the piece's four zero counts and 4 x 8 for the
  // counts of the four closing lists: 286 with the 40-byte header.
  EXPECT_EQ(bytes.size(), kTndcHeaderBytes + 182 + 32 + 4 * 8);
}

TEST(TndcFile, AFailedWriteStopsTheWriter) {
  struct Failing final : TndcSink {
    int left;
    explicit Failing(int n) : left(n) {}
    // Accepts left writes and refuses the next. With 5, the sixth fails and leaves -1; a seventh
    // call would make it -2, which is how writing on is noticed.
    bool Write(const void*, size_t) override { return left-- > 0; }
  };
  const DestructFixture f = MakeDestructFixture();
  for (int n : {0, 1, 5, 20}) {
    Failing sink(n);
    EXPECT_FALSE(WriteTndc(sink, kKey, *f.destruct, f.bursts, f.arcs)) << n;
    EXPECT_LT(sink.left, 0) << "writing went on after a failed write";
    EXPECT_EQ(sink.left, -1);
  }
}

// Where the fixture's file keeps its parts: piece starts and the start of the four lists.
struct Layout {
  std::vector<size_t> pieces;
  size_t lists = 0;
};
Layout Walk(const std::vector<uint8_t>& file) {
  // Steps through the file by its counts, without the reader, so that damage can be aimed at a
  // field even if the reader is wrong. It trusts the counts and is meant for undamaged files.
  Layout l;
  uint64_t n = 0;
  std::memcpy(&n, &file[32], 8);
  size_t pos = kTndcHeaderBytes;
  // Bytes per element in file order: a corner is 12, a material id 2, a texture corner 12 and a
  // track float 4.
  const size_t element[4] = {12, 2, 12, 4};
  for (uint64_t i = 0; i < n; ++i) {
    l.pieces.push_back(pos);
    pos += kTndcPieceFixedBytes;
    for (size_t e : element) {
      uint64_t count = 0;
      std::memcpy(&count, &file[pos], 8);
      pos += 8 + size_t(count) * e;
    }
  }
  l.lists = pos;
  return l;
}

template <class T>
void Poke(std::vector<uint8_t>& file, size_t at, T v) {
  // Writes sizeof(T) bytes, so callers name the type outright: a plain int would cover only half
  // of a 64-bit count.
  std::memcpy(&file[at], &v, sizeof v);
}

struct Damage {
  const char* name;
  // The layout is that of the undamaged file and is passed in, since damage to a count would make
  // it impossible to walk.
  std::function<void(std::vector<uint8_t>&, const Layout&)> apply;
  const char* reason;  // a part of the reader's words
};

std::vector<Damage> DamageTable() {
  // Offsets within a piece: the flags follow the 48 bytes of the matrix at 130, and the corner
  // count follows the 182 fixed bytes.
  constexpr size_t kBreak = 89, kLoose = 12, kFlags = 130 + 48, kCorners = 182;
  // Each row changes one place of a good file, so the reader has to get past every earlier check
  // to give the expected reason. Offset 20 is the last frame: lowering it to 6 shortens the range
  // under tracks that stay as they are.
  return {
      {"bad magic", [](auto& f, auto&) { f[0] = 'X'; }, "not a TNDC file"},
      {"version 2", [](auto& f, auto&) { Poke<int32_t>(f, 4, 2); }, "version"},
      {"key one bit off", [](auto& f, auto&) { f[8] ^= 1; }, "another key"},
      {"N = 50,000,001", [](auto& f, auto&) { Poke<uint64_t>(f, 32, 50000001); },
       "above the limit"},
      {"N one more than the bytes hold",
       [](auto& f, auto&) {
         // The smallest piece is its fixed part and four counts. One more than fit of those is far
         // below the 50 million limit, so only the check against the bytes left can refuse it.
         Poke<uint64_t>(f, 32, (f.size() - kTndcHeaderBytes) / kTndcEmptyPieceBytes + 1);
       },
       "beyond the end"},
      {"corner count one more than the bytes hold",
       [](auto& f, auto& l) {
         const size_t at = l.pieces[0] + kCorners;
         // The 8 bytes of the count itself are not available to the corners, hence the - 8.
         Poke<uint64_t>(f, at, (f.size() - at - 8) / 12 + 1);
       },
       "beyond the end"},
      {"burst count one more than the bytes hold",
       [](auto& f, auto& l) {
         // The burst count comes third: first the 8-byte first-break pairs and then the 4-byte
         // handles are skipped, each list with its count.
         size_t at = l.lists;
         uint64_t n = 0;
         std::memcpy(&n, &f[at], 8);
         at += 8 + 8 * n;
         std::memcpy(&n, &f[at], 8);
         at += 8 + 4 * n;
         Poke<uint64_t>(f, at, (f.size() - at - 8) / 36 + 1);
       },
       "beyond the end"},
      {"breakFrame -2e9", [](auto& f, auto& l) { Poke<int32_t>(f, l.pieces[0] + kBreak, -2000000000); },
       "outside the range"},
      {"an id below 10",
       [](auto& f, auto& l) {
         // The first id lies behind the corner count, six corners of 12 bytes and the id count.
         // The fixture's first piece has two triangles.
         const size_t ids = l.pieces[0] + kCorners + 8 + 6 * 12 + 8;
         Poke<uint16_t>(f, ids, 9);
       },
       "below 10"},
      {"ids that do not match the triangles",
       [](auto& f, auto& l) { Poke<uint64_t>(f, l.pieces[0] + kCorners + 8 + 6 * 12, 1); },
       "do not match"},
      {"a track longer than the range", [](auto& f, auto&) { Poke<int32_t>(f, 20, 6); },
       "longer than the range"},
      {"a loose byte of 2", [](auto& f, auto& l) { f[l.pieces[0] + kLoose] = 2; }, "flag byte"},
      {"unknown matrix flags", [](auto& f, auto& l) { Poke<uint32_t>(f, l.pieces[0] + kFlags, 8); },
       "flags"},
      {"a first break outside the range",
       [](auto& f, auto& l) { Poke<int32_t>(f, l.lists + 8 + 4, 99); }, "outside the range"},
      {"an arc of no piece", [](auto& f, auto&) { Poke<int32_t>(f, f.size() - 4, 5); },
       "no piece"},
      {"a byte after the last arc", [](auto& f, auto&) { f.push_back(0); }, "after the last"},
  };
}

TEST(TndcFile, DamagedFilesAreRefusedWithoutAllocatingForWhatIsNotThere) {
  const DestructFixture f = MakeDestructFixture();
  const std::vector<uint8_t> good = Write(*f.destruct, f.bursts, f.arcs);
  const Layout layout = Walk(good);
  ASSERT_EQ(layout.pieces.size(), 5u);
  for (const Damage& d : DamageTable()) {
    // A new copy each time, so damages do not add up.
    std::vector<uint8_t> bad = good;
    d.apply(bad, layout);
    TnCachedDestruction out;
    std::string why;
    // Started after the damaged copy is made, so it measures the read alone.
    AllocationMeter meter;
    EXPECT_FALSE(Read(bad, kKey, out, &why)) << d.name;
    // A reader that reserved memory by a false count before checking it would go over this bound.
    EXPECT_LT(meter.PeakBytes(), int64_t(2 * bad.size())) << d.name;
    EXPECT_NE(why.find(d.reason), std::string::npos) << d.name << ": " << why;
    // The result is handed over only when the whole file was good, so a caller never sees half a
    // destruction.
    EXPECT_EQ(out.destruct, nullptr) << d.name;
  }
}

TEST(TndcFile, EveryTruncationIsAShortRead) {
  const DestructFixture f = MakeDestructFixture();
  const std::vector<uint8_t> good = Write(*f.destruct, f.bursts, f.arcs);
  // Every length from 0 to one byte short, so cuts fall inside fields and between them.
  for (size_t n = 0; n < good.size(); ++n) {
    const std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
    TnCachedDestruction out;
    std::string why;
    AllocationMeter meter;
    // ASSERT rather than EXPECT: one wrong length would otherwise be followed by a flood of
    // further failures.
    ASSERT_FALSE(Read(cut, kKey, out, &why)) << n;
    // Counts are bounded by what is left: beyond the empty record and the reason, a cut file
    // allocates no more than it holds.
    ASSERT_LT(meter.PeakBytes(), int64_t(2 * n) + 1024) << n << ": " << why;
  }
}

TEST(TndcFile, FiftyMillionPiecesPassTheLimitButNotTheBytesLeft) {
  std::vector<uint8_t> header = HandBuiltFile();
  // The header alone is left, so no bytes remain for even one piece.
  header.resize(kTndcHeaderBytes);
  // Exactly the limit: 50,000,001 is refused as above it, so this value shows on which side the
  // limit itself falls.
  Poke<uint64_t>(header, 32, 50000000);
  TnCachedDestruction out;
  std::string why;
  AllocationMeter meter;
  EXPECT_FALSE(Read(header, kKey, out, &why));
  // The full text is compared, to tell this refusal from the one about the limit.
  EXPECT_EQ(why, "piece count beyond the end of the file");
  EXPECT_LT(meter.PeakBytes(), 1024);
}

}  // namespace
}  // namespace tn::test
