// events.txt and the pieces file, read back as other tools read them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "destruction/DestructRecords.h"
#include "destruction/EventsFile.h"
#include "destruction/PiecesFile.h"
#include "platform/AtomicFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/WriterFaults.h"

namespace {

// Binary mode keeps line ends untranslated, which the byte-for-byte comparisons and the pieces
// file depend on. A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// An empty line in the middle is kept as an empty entry, but the final newline adds none:
// "a\n\nb\n" gives three entries. The line counts checked below rely on this.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  std::string line;
  while (std::getline(s, line)) out.push_back(line);
  return out;
}

// A piece that breaks at frame 10 and moves along x by the given steps (scene units a frame).
TnPiece Mover(int kind, float mass, const std::vector<float>& xs) {
  // Each x becomes one sample of seven floats: position x, y, z, then a rotation that turns
  // nothing. Sample 0 belongs to the break frame, so {0, 1} covers frames 10 and 11.
  TnPiece p;
  p.kind = kind;
  p.mass = mass;
  p.breakFrame = 10;
  for (const float x : xs) p.track.insert(p.track.end(), {x, 0, 0, 0, 0, 0, 1});
  return p;
}

// The per-frame speeds are 20, 20 and 5 m/s, so the stop falls on sample 3, frame 10 + 3 = 13, at
// x = 0.8333 + 0.8333 + 0.2083 = 1.875. The impact there has the strength of the speed before the
// stop times the mass, 20 x 400 / 1000 = 8, and the spark carries that speed itself. Three header
// lines and three events make six lines.
TEST(EventsFile, AHeavyCarThatStopsGivesAnImpactAndASpark) {
  tn::test::TempDir dir;
  TnDestruct d;
  // 24 fps: 20 m/s is 0.8333 m a frame, then 5 m/s.
  const float fast = 20.0f / 24.0f;
  const float slow = 5.0f / 24.0f;
  d.pieces.push_back(Mover(kTnPieceLoose, 400.0f, {0, fast, 2 * fast, 2 * fast + slow}));
  ASSERT_EQ(tn::WriteEventsFile(d, 1.0f, 24.0f, dir.Wide("events.txt")), 3);
  const std::vector<std::string> lines = Lines(ReadAll(dir.File("events.txt")));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].rfind("# QuorvaneTornado ", 0), 0u);
  EXPECT_EQ(lines[1], "# units metres");
  EXPECT_EQ(lines[3], "10 0.000 0.000 0.000 impact 8.00 #T");  // break: peak 20 x 400 / 1000
  EXPECT_EQ(lines[4], "13 1.875 0.000 0.000 impact 8.00 #T");
  EXPECT_EQ(lines[5], "13 1.875 0.000 0.000 spark 20.00 #T");
}

TEST(EventsFile, PositionsAreMetresAndAOneSampleTrackHasNoHits) {
  tn::test::TempDir dir;
  TnDestruct d;
  // At 100 scene units a metre, x = 250 is written as 2.500. A single sample gives no speed, so
  // the dust of the break has strength 0.00.
  TnPiece p = Mover(kTnPieceTree, 900.0f, {250});
  d.pieces.push_back(p);
  // A default piece has the break frame kTnNeverBreaks and adds no event, so the count stays 1.
  TnPiece never;
  d.pieces.push_back(never);
  ASSERT_EQ(tn::WriteEventsFile(d, 100.0f, 30.0f, dir.Wide("e.txt")), 1);
  const std::vector<std::string> lines = Lines(ReadAll(dir.File("e.txt")));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], "10 2.500 0.000 0.000 dust 0.00 #T");
}

// A rewrite replaces the writer's own header and the lines ending in #T and keeps the rest in
// order, the blank line included. Here three new header lines, four kept lines and one event make
// eight. The 600-character line would be cut or split by a reader with a short fixed buffer.
TEST(EventsFile, OtherToolsLinesSurviveWholeAndARewriteIsTheSameFile) {
  tn::test::TempDir dir;
  const std::string foreign(600, 'x');
  {
    std::ofstream out(dir.File("events.txt"), std::ios::binary);
    out << "# QuorvaneTornado 0.9 events\n# my tool's comment\n" << foreign << "\n\n"
        << "7 1 2 3 fire 1.0\n3 0.000 0.000 0.000 spark 1.00 #T\n";
  }
  TnDestruct d;
  d.pieces.push_back(Mover(kTnPiecePole, 10.0f, {0, 1}));
  ASSERT_EQ(tn::WriteEventsFile(d, 1.0f, 24.0f, dir.Wide("events.txt")), 1);
  const std::string first = ReadAll(dir.File("events.txt"));
  const std::vector<std::string> lines = Lines(first);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[3], "# my tool's comment");
  EXPECT_EQ(lines[4], foreign);
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[6], "7 1 2 3 fire 1.0");
  // One metre a frame at 24 frames a second is 24 m/s, the strength of this spark.
  EXPECT_EQ(lines[7], "10 0.000 0.000 0.000 spark 24.00 #T");
  // The second run reads back its own output. Were its tagged lines or header kept as foreign
  // ones, the file would grow with every write.
  ASSERT_EQ(tn::WriteEventsFile(d, 1.0f, 24.0f, dir.Wide("events.txt")), 1);
  EXPECT_EQ(ReadAll(dir.File("events.txt")), first);
}

TEST(EventsFile, TheCapKeepsTheStrongestEventsInFrameOrder) {
  tn::test::TempDir dir;
  TnDestruct d;
  for (int i = 0; i < 20005; ++i) {
    // The step is (i % 100) / 24 units in one frame at 24 fps, so the speeds run from 0 to 99 m/s
    // and the events differ in strength.
    TnPiece p = Mover(kTnPiecePole, 1.0f, {0, static_cast<float>(i % 100) / 24.0f});
    // Break frames count down from 20005 to 1, the reverse of the order in the list, so the frame
    // order checked below can only come from sorting.
    p.breakFrame = 20005 - i;
    d.pieces.push_back(p);
  }
  ASSERT_EQ(tn::WriteEventsFile(d, 1.0f, 24.0f, dir.Wide("e.txt")),
            static_cast<int32_t>(tn::kMaxEvents));
  const std::vector<std::string> lines = Lines(ReadAll(dir.File("e.txt")));
  ASSERT_EQ(lines.size(), 3 + tn::kMaxEvents);
  int previous = -1;
  for (size_t i = 3; i < lines.size(); ++i) {
    // stoi stops at the first space and so yields the frame, the first field of an event line. The
    // loop starts at 3 to pass the header, and equal frames are allowed.
    const int frame = std::stoi(lines[i]);
    EXPECT_LE(previous, frame);
    previous = frame;
  }
}

TEST(EventsFile, AFolderInTheWayIsAFailureAndNothingIsLeftBehind) {
  tn::test::TempDir dir;
  std::filesystem::create_directory(dir.File("events.txt"));
  TnDestruct d;
  d.pieces.push_back(Mover(kTnPiecePole, 1.0f, {0}));
  // Failure is -1 and not 0, because a count of zero or more is what the callers below take as
  // success.
  EXPECT_EQ(tn::WriteEventsFile(d, 1.0f, 24.0f, dir.Wide("events.txt")), -1);
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("events.txt")));
}

// Walks the packed bytes with a moving offset. memcpy is used because a field need not be aligned
// for its type. A read past the end fails the test, returns zero and still advances, so later
// reads stay defined. The string is held by reference and must outlive the reader.
struct Reader {
  const std::string& bytes;
  size_t at = 0;
  template <typename T>
  T Get() {
    T v{};
    EXPECT_LE(at + sizeof(T), bytes.size());
    if (at + sizeof(T) <= bytes.size()) std::memcpy(&v, bytes.data() + at, sizeof(T));
    at += sizeof(T);
    return v;
  }
};

TEST(PiecesFile, HoldsTheHeaderAndEveryBrokenPieceAtEveryFrame) {
  tn::test::TempDir dir;
  TnDestruct d;
  d.firstFrame = 10;
  d.lastFrame = 13;  // four frames
  TnPiece own;
  // A piece with its own node is left out of the file, but it still uses up an index: the two
  // written pieces carry the ids 1 and 2, not 0 and 1.
  own.ownNode = true;
  d.pieces.push_back(own);
  TnPiece broken = Mover(kTnPieceBuilding, 5.0f, {1, 2});
  broken.breakFrame = 11;
  broken.restPosition = Point3(9, 8, 7);
  broken.corners = {Point3(0, 0, 0), Point3(2, 0, 1), Point3(0, 3, -1)};
  d.pieces.push_back(broken);
  TnPiece still;
  still.restPosition = Point3(1, 1, 1);
  still.corners = {Point3(1, 1, 1), Point3(2, 1, 1), Point3(1, 2, 1)};
  d.pieces.push_back(still);

  std::wstring reply;
  ASSERT_EQ(tn::WritePiecesFile(d, 100.0f, dir.Wide("p.bin"), reply), 2) << reply.size();
  EXPECT_EQ(reply.rfind(L"exportpieces: 2 pieces, 4 frames -> ", 0), 0u);
  const std::string bytes = ReadAll(dir.File("p.bin"));
  // The last four numbers are the piece count, the first frame, the frame count (13 - 10 + 1 = 4)
  // and the scene units in a metre.
  const std::string header = "QTPIECES 1 2 10 4 100\n";
  ASSERT_EQ(bytes.compare(0, header.size(), header), 0);
  // Id, break frame, nine floats for the rest position and the box's two corners, the triangle
  // count, nine floats for one triangle, then seven floats for each of four frames: 196 bytes.
  // Both pieces have one triangle, so their records are equally long.
  const size_t record = 4 + 4 + 36 + 4 + 9 * 4 + 7 * 4 * 4;
  ASSERT_EQ(bytes.size(), header.size() + 2 * record);

  Reader r{bytes, header.size()};
  EXPECT_EQ(r.Get<int32_t>(), 1);
  EXPECT_EQ(r.Get<int32_t>(), 11);
  EXPECT_EQ(r.Get<float>(), 9.0f);
  // Skips y and z of the rest position. The later skips of 8, 36 and 24 bytes pass the box's
  // maximum y and z, the triangle's corners and the six floats after a sample's x.
  r.at += 8;
  EXPECT_EQ(r.Get<float>(), 0.0f);   // box min x
  EXPECT_EQ(r.Get<float>(), 0.0f);   // y
  EXPECT_EQ(r.Get<float>(), -1.0f);  // z
  EXPECT_EQ(r.Get<float>(), 2.0f);   // box max x
  r.at += 8;
  EXPECT_EQ(r.Get<int32_t>(), 1);
  r.at += 36;
  const float rest[7] = {9, 8, 7, 0, 0, 0, 1};
  for (const float v : rest) EXPECT_EQ(r.Get<float>(), v);   // frame 10: before the break
  EXPECT_EQ(r.Get<float>(), 1.0f);                           // frame 11: sample 0
  r.at += 24;
  EXPECT_EQ(r.Get<float>(), 2.0f);                           // frame 12: sample 1
  r.at += 24;
  EXPECT_EQ(r.Get<float>(), 2.0f);                           // frame 13: held at the last
  r.at += 24;
  EXPECT_EQ(r.Get<int32_t>(), 2);
  EXPECT_EQ(r.Get<int32_t>(), kTnNeverBreaks);
}

// The missing pieces are reported before the frame range is looked at. Then a default piece gets
// past that test, and frames 5 to 4 give a count of 4 - 5 + 1 = 0. Neither refusal may leave a
// file.
TEST(PiecesFile, RefusesWithoutPiecesOrFrames) {
  tn::test::TempDir dir;
  TnDestruct d;
  std::wstring reply;
  EXPECT_EQ(tn::WritePiecesFile(d, 1.0f, dir.Wide("p"), reply), -1);
  EXPECT_EQ(reply, L"exportpieces: build the destruction first (BUILD DESTRUCTION).");
  d.pieces.resize(1);
  d.firstFrame = 5;
  d.lastFrame = 4;
  EXPECT_EQ(tn::WritePiecesFile(d, 1.0f, dir.Wide("p"), reply), -1);
  EXPECT_EQ(reply, L"exportpieces: the destruction has no frames.");
  EXPECT_FALSE(std::filesystem::exists(dir.File("p")));
}

// Both export files: whichever write, sync or move fails, the report says so and the old file
// stays byte for byte.
TEST(DestructionFiles, EveryFaultOfTheReplaceKeepsTheOldFile) {
  tn::test::TempDir dir;
  const float fast = 20.0f / 24.0f;
  // next picks one of two versions with different content: three frames and one piece, or five
  // frames and two pieces. If both gave the same bytes, an old file that was wrongly replaced
  // would look untouched.
  auto scene = [&](bool next) {
    TnDestruct d;
    d.firstFrame = 10;
    d.lastFrame = next ? 14 : 12;
    TnPiece p = Mover(kTnPieceLoose, 400.0f, {0, fast, 2 * fast, 2 * fast + 0.2f});
    p.corners = {Point3(0, 0, 0), Point3(2, 0, 1), Point3(0, 3, -1)};
    d.pieces.push_back(p);
    if (next) d.pieces.push_back(Mover(kTnPieceLoose, 900.0f, {0, 2 * fast, 4 * fast, 4 * fast}));
    return d;
  };
  EXPECT_EQ(tn::test::ExpectFaultsKeepTheOldFile(
                dir, "events.txt",
                [&](bool next) {
                  return tn::WriteEventsFile(scene(next), 1.0f, 24.0f, dir.Wide("events.txt")) >= 0;
                }),
            0);
  EXPECT_EQ(tn::test::ExpectFaultsKeepTheOldFile(
                dir, "p.bin",
                [&](bool next) {
                  std::wstring reply;
                  return tn::WritePiecesFile(scene(next), 100.0f, dir.Wide("p.bin"), reply) >= 0;
                }),
            0);
}

}  // namespace

namespace {

// Every writer of a destruction file, each failing once on a write and once on the move: the
// previous file stays byte for byte and the failure is reported.
TEST(DestructionFiles, AFailedWriteOrMoveKeepsThePreviousFile) {
  TnDestruct d;
  d.firstFrame = 0;
  d.lastFrame = 3;
  TnPiece p = Mover(kTnPiecePole, 1.0f, {0, 1});
  p.corners = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)};
  d.pieces.push_back(p);
  // Brings writers with different signatures down to one yes or no, so the loop treats them alike
  // and the name tells which one failed.
  struct Writer {
    const char* name;
    std::function<bool(const std::wstring&)> write;  // true when it reported success
  };
  const Writer writers[] = {
      {"events", [&](const std::wstring& path) { return tn::WriteEventsFile(d, 1, 24, path) >= 0; }},
      {"pieces", [&](const std::wstring& path) {
         std::wstring reply;
         return tn::WritePiecesFile(d, 1, path, reply) >= 0;
       }},
  };
  for (const Writer& w : writers) {
    for (const bool failMove : {false, true}) {
      // A fresh folder for every round lets the count of one entry below prove that only the
      // target file is there.
      tn::test::TempDir dir;
      { std::ofstream(dir.File("f"), std::ios::binary) << "previous\n"; }
      // The fault is armed right before the write and reset before the first check, so one that
      // was not used up cannot strike ReadAll's neighbours or the next round.
      if (failMove) platform::test::FailNextRename(); else platform::test::FailNthWrite(1);
      const bool ok = w.write(dir.Wide("f"));
      platform::test::ResetFaults();
      EXPECT_FALSE(ok) << w.name << failMove;
      EXPECT_EQ(ReadAll(dir.File("f")), "previous\n") << w.name << failMove;
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1)
          << w.name << failMove << ": a temporary was left behind";
    }
  }
}

}  // namespace
