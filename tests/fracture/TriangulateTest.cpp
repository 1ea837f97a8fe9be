#include "fracture/Triangulate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace shc {
namespace {

using Loop = std::vector<std::int32_t>;

double TriangleArea(const std::vector<V2>& p, const std::vector<std::int32_t>& tris) {
  double area = 0.0;
  for (std::size_t t = 0; t + 2 < tris.size(); t += 3) {
    const V2& a = p[static_cast<std::size_t>(tris[t])];
    const V2& b = p[static_cast<std::size_t>(tris[t + 1])];
    const V2& c = p[static_cast<std::size_t>(tris[t + 2])];
    area += 0.5 * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
  }
  return area;
}

// The triangles and the outline together are closed: each outline edge is matched by the
// reverse of a triangle edge, every other triangle edge by another triangle's. So no outline
// vertex is left on a diagonal, which would crack the cap beside it.
void ExpectFillsOutline(const std::vector<Loop>& loops, const std::vector<std::int32_t>& tris) {
  std::map<std::pair<int, int>, int> edges;
  for (std::size_t t = 0; t + 2 < tris.size(); t += 3) {
    for (std::size_t k = 0; k < 3; ++k) ++edges[{tris[t + k], tris[t + (k + 1) % 3]}];
  }
  for (const Loop& loop : loops) {
    for (std::size_t i = 0; i < loop.size(); ++i) {
      ++edges[{loop[(i + 1) % loop.size()], loop[i]}];
    }
  }
  for (const auto& [edge, count] : edges) {
    EXPECT_EQ(count, 1) << edge.first << "->" << edge.second;
    EXPECT_EQ(edges.count({edge.second, edge.first}), 1u) << edge.first << "->" << edge.second;
  }
}

TEST(Triangulate, AreaSignAndPointInLoop) {
  const std::vector<V2> p = {{0, 0}, {2, 0}, {2, 1}, {0, 1}};
  EXPECT_FLOAT_EQ(LoopArea2D({0, 1, 2, 3}, p), 2.0f);
  EXPECT_FLOAT_EQ(LoopArea2D({3, 2, 1, 0}, p), -2.0f);
  EXPECT_TRUE(PointInLoop2D(V2{1.0f, 0.5f}, {0, 1, 2, 3}, p));
  EXPECT_FALSE(PointInLoop2D(V2{3.0f, 0.5f}, {0, 1, 2, 3}, p));
  EXPECT_FALSE(PointInLoop2D(V2{1.0f, 0.5f}, {}, p));
}

TEST(Triangulate, SegmentsCrossOnlyProperly) {
  EXPECT_TRUE(SegmentsCross2D({0, 0}, {2, 2}, {0, 2}, {2, 0}));
  EXPECT_FALSE(SegmentsCross2D({0, 0}, {1, 1}, {1, 1}, {2, 0}));  // touching at an end
  EXPECT_FALSE(SegmentsCross2D({0, 0}, {2, 0}, {1, 0}, {3, 0}));  // collinear
  EXPECT_FALSE(SegmentsCross2D({0, 0}, {1, 0}, {0, 1}, {1, 1}));
}

TEST(Triangulate, EarClipFillsConvexAndConcavePolygons) {
  // An L shape and a comb with collinear runs along its base.
  const std::vector<V2> l = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
  std::vector<std::int32_t> tris;
  ASSERT_TRUE(EarClip({0, 1, 2, 3, 4, 5}, l, tris));
  EXPECT_NEAR(TriangleArea(l, tris), 3.0, 1e-6);
  ExpectFillsOutline({{0, 1, 2, 3, 4, 5}}, tris);

  std::vector<V2> comb;
  Loop outline;
  for (int i = 0; i <= 8; ++i) comb.push_back(V2{static_cast<float>(i), 0.0f});
  comb.push_back(V2{8, 2});
  comb.push_back(V2{6, 1});
  comb.push_back(V2{4, 2});
  comb.push_back(V2{2, 1});
  comb.push_back(V2{0, 2});
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(comb.size()); ++i) outline.push_back(i);
  tris.clear();
  ASSERT_TRUE(EarClip(outline, comb, tris));
  EXPECT_NEAR(TriangleArea(comb, tris), LoopArea2D(outline, comb), 1e-5);
  ExpectFillsOutline({outline}, tris);
}

TEST(Triangulate, NearlyCollinearRunKeepsEveryVertex) {
  // Points along one edge that rounding has moved off the line by a hair, as a cut leaves them.
  std::vector<V2> p = {{0.30f, 0.27f}};
  for (int i = 1; i < 8; ++i) {
    const float t = static_cast<float>(i) / 8.0f;
    p.push_back(V2{0.30f + 0.1f * t, 0.27f + 0.05f * t + ((i % 2) ? 3e-8f : -3e-8f)});
  }
  p.push_back(V2{0.40f, 0.32f});
  p.push_back(V2{0.35f, 0.40f});
  Loop outline;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(p.size()); ++i) outline.push_back(i);
  std::vector<std::int32_t> tris;
  EarClip(outline, p, tris);
  ExpectFillsOutline({outline}, tris);
}

TEST(Triangulate, HolesAreBridgedAndStrayHolesReported) {
  std::vector<V2> p = {{0, 0},    {4, 0},   {4, 4},    {0, 4},        // outer, counter-clockwise
                       {1, 1},    {1, 2},   {2, 2},    {2, 1},        // hole, clockwise
                       {3, 2.5f}, {3, 3},   {3.5f, 3}, {3.5f, 2.5f},  // second hole
                       {10, 10},  {10, 11}, {11, 11}};                // a hole outside everything
  const std::vector<Loop> loops = {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}};
  std::vector<std::int32_t> tris;
  ASSERT_TRUE(TriangulateLoops(loops, p, tris));
  EXPECT_NEAR(TriangleArea(p, tris), 16.0 - 1.0 - 0.25, 1e-5);
  ExpectFillsOutline(loops, tris);

  std::vector<Loop> stray = loops;
  stray.push_back({12, 13, 14});
  tris.clear();
  EXPECT_FALSE(TriangulateLoops(stray, p, tris));
  EXPECT_NEAR(TriangleArea(p, tris), 14.75, 1e-5);
}

}  // namespace
}  // namespace shc
