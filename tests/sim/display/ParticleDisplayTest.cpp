// What the particle, cloud, lightning and rain items are filled with, and the particle key.
#include "sim/display/ParticleDisplay.h"

#include <gtest/gtest.h>

namespace {

// Checks the functions that turn cached simulation data into parallel point and colour lists for
// drawing, and the key that tells whether the particle list has to be filled again. Positions are
// scaled to scene units and taken through the node's inverse transform, except rain, which gets no
// scale. Colour words leave with an opaque top byte, so the kind held there by cached points is
// read before it is overwritten. Output lists are replaced, not extended.
TnCachedFrame FrameOfKinds() {
  TnCachedFrame f;
  // One point of each kind, colours with the kind in bits 24-25 and other top bits set.
  for (uint32_t kind = 0; kind < 4; ++kind) {
    f.xyz.insert(f.xyz.end(), {static_cast<float>(kind), 1.0f, 2.0f});
    f.colours.push_back((kind << 24) | 0xf0000000u | (0x10u * (kind + 1)));
  }
  return f;
}

TEST(ParticleDisplay, TheKeyFollowsSwitchesFrameCacheAndTransform) {
  Matrix3 tm = TransMatrix(Point3(10, 20, 30));
  const uint64_t base = ParticleDisplayKey(1, 1, 1, 12, 4096, tm);
  EXPECT_EQ(base, ParticleDisplayKey(1, 1, 1, 12, 4096, tm));
  EXPECT_NE(base, ParticleDisplayKey(1, 0, 1, 12, 4096, tm));
  EXPECT_NE(base, ParticleDisplayKey(0, 1, 1, 12, 4096, tm));
  EXPECT_NE(base, ParticleDisplayKey(1, 1, 0, 12, 4096, tm));
  EXPECT_NE(base, ParticleDisplayKey(1, 1, 1, 13, 4096, tm));
  EXPECT_NE(base, ParticleDisplayKey(1, 1, 1, 12, 4112, tm));
  // Moves below a thousandth of a unit are not seen; a thousandth is.
  EXPECT_EQ(base, ParticleDisplayKey(1, 1, 1, 12, 4096, TransMatrix(Point3(10.0004f, 20, 30))));
  EXPECT_NE(base, ParticleDisplayKey(1, 1, 1, 12, 4096, TransMatrix(Point3(10.002f, 20, 30))));
  // With the rotation on the left the translation row stays as it was, so this difference can come
  // only from the rotation rows.
  EXPECT_NE(base, ParticleDisplayKey(1, 1, 1, 12, 4096, RotateZMatrix(0.01f) * tm));
  // Broken transforms still give a key.
  Matrix3 nan = tm;
  nan.SetRow(3, Point3(std::nanf(""), 1e30f, -1e30f));
  // Two calls on the same broken matrix are compared: the key has to be repeatable, whatever its
  // value.
  EXPECT_EQ(ParticleDisplayKey(1, 1, 1, 12, 4096, nan), ParticleDisplayKey(1, 1, 1, 12, 4096, nan));
}

TEST(ParticleDisplay, CachedPointsAreShownByKind) {
  const TnCachedFrame f = FrameOfKinds();
  std::vector<Point3> pts(5);
  std::vector<uint32_t> cols(5);
  const Matrix3 inverse = Inverse(TransMatrix(Point3(100, 0, 0)));
  FillParticlePoints(f, true, true, true, 100.0f, inverse, pts, cols);
  ASSERT_EQ(pts.size(), 3u);  // kind 3 is never shown
  // The kind 1 point (1, 1, 2) scales to (100, 100, 200), and the node's offset of 100 brings x
  // back to 0.
  EXPECT_EQ(pts[1], Point3(0, 100, 200));
  EXPECT_EQ(cols, (std::vector<uint32_t>{0xff000010u, 0xff000020u, 0xff000030u}));
  FillParticlePoints(f, true, false, true, 100.0f, inverse, pts, cols);
  EXPECT_EQ(cols, (std::vector<uint32_t>{0xff000010u, 0xff000030u}));
  FillParticlePoints(f, false, false, false, 1.0f, Matrix3(), pts, cols);
  EXPECT_TRUE(pts.empty());
  // A colour list shorter than the points shows only the coloured ones.
  TnCachedFrame shorter = f;
  shorter.colours.resize(1);
  FillParticlePoints(shorter, true, true, true, 1.0f, Matrix3(), pts, cols);
  EXPECT_EQ(pts.size(), 1u);
}

TEST(ParticleDisplay, CloudPointsAreScaledAndOpaque) {
  std::vector<Point3> pts;
  std::vector<uint32_t> cols;
  // A top byte of 03 would mark a hidden kind in FillParticlePoints; here it is simply replaced by
  // ff and both points are kept.
  FillCloudPoints({1, 2, 3, 4, 5, 6}, {0x03112233u, 0x03445566u}, 2.0f, Matrix3(), pts, cols);
  EXPECT_EQ(pts, (std::vector<Point3>{Point3(2, 4, 6), Point3(8, 10, 12)}));
  EXPECT_EQ(cols, (std::vector<uint32_t>{0xff112233u, 0xff445566u}));
}

TEST(ParticleDisplay, LightningBelowThreeHundredthsIsNotDrawn) {
  auto seg = [](float brightness) {
    TnBoltSegment s{};
    s.a = {1, 2, 3};
    s.b = {4, 5, 6};
    s.width = 1;
    s.brightness = brightness;
    return s;
  };
  std::vector<Point3> pts;
  std::vector<uint32_t> cols;
  FillLightningLines({seg(0.02f), seg(0.03f), seg(0.65f), seg(3.0f)}, 10.0f, Matrix3(), pts, cols);
  // The limit itself is drawn: only 0.02 drops out, and three segments give six points.
  ASSERT_EQ(pts.size(), 6u);
  EXPECT_EQ(pts[0], Point3(10, 20, 30));
  EXPECT_EQ(pts[1], Point3(40, 50, 60));
  EXPECT_EQ(cols[0], cols[1]);
  // 0.03 + 0.35 = 0.38: (0.82, 0.88, 1) x 0.38.
  EXPECT_EQ(cols[0], 0xff000000u | (97u << 16) | (85u << 8) | 79u);
  EXPECT_EQ(cols[2], 0xffffe0d1u);  // at 0.65 the colour is full
  EXPECT_EQ(cols[4], 0xffffe0d1u);
  EXPECT_EQ(LightningColourWord(0.65f), LightningColourWord(1.0f));
}

TEST(ParticleDisplay, RainIsCappedAtTwoHundredThousandStreaks) {
  std::vector<Point3> heads(200001, Point3(1, 2, 3)), tails(200001, Point3(1, 2, 2));
  std::vector<Point3> pts;
  std::vector<uint32_t> cols;
  FillRainLines(heads, tails, Inverse(TransMatrix(Point3(1, 0, 0))), pts, cols);
  // One streak over the limit is dropped: 200,000 streaks of two points, head first and then the
  // darker tail.
  ASSERT_EQ(pts.size(), 400000u);
  EXPECT_EQ(pts[0], Point3(0, 2, 3));
  EXPECT_EQ(pts[1], Point3(0, 2, 2));
  EXPECT_EQ(cols[0], 0xffd8ccc0u);
  EXPECT_EQ(cols[1], 0xffb0a498u);
  FillRainLines({Point3()}, {}, Matrix3(), pts, cols);
  EXPECT_TRUE(pts.empty());
}

}  // namespace
