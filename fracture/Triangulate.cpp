/*
 * Turns flat outlines, given as index loops into a shared point array, into triangles.
 * TriangulateLoops sorts the loops into outlines and holes by the sign of their area, gives each
 * hole to the smallest outline around it, and splices the holes in through two-way bridges until
 * one closed polygon is left. EarClip then cuts that polygon down corner by corner and appends to
 * the output. A failure is remembered while the work goes on, so the output can hold triangles
 * even when the result is false.
 */
#include "fracture/Triangulate.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "fracture/OrderPredicates.h"

namespace shc {

namespace {

// Twice the signed area of a, b, c: positive when c lies to the left of the line from a to b.
float Cross(const V2& a, const V2& b, const V2& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

const V2& At(const std::vector<V2>& points, std::int32_t index) {
  return points[static_cast<std::size_t>(index)];
}

bool SamePoint(const V2& a, const V2& b) {
  return a.x == b.x && a.y == b.y;
}

}  // namespace

float LoopArea2D(const std::vector<std::int32_t>& loop, const std::vector<V2>& points) {
  double sum = 0.0;
  const std::size_t n = loop.size();
  for (std::size_t i = 0; i < n; ++i) {
    const V2& p = At(points, loop[i]);
    const V2& q = At(points, loop[(i + 1) % n]);
    sum += static_cast<double>(p.x) * q.y - static_cast<double>(p.y) * q.x;
  }
  return static_cast<float>(0.5 * sum);
}

bool PointInLoop2D(const V2& p, const std::vector<std::int32_t>& loop,
                   const std::vector<V2>& points) {
  bool inside = false;
  const std::size_t n = loop.size();
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const V2& a = At(points, loop[i]);
    const V2& b = At(points, loop[j]);
    // The half-open test on y counts a vertex shared by two edges once, and it skips horizontal
    // edges, so the division never sees b.y equal to a.y.
    if ((p.y < a.y) != (p.y < b.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
      inside = !inside;
    }
  }
  return inside;
}

bool SegmentsCross2D(const V2& a, const V2& b, const V2& c, const V2& d) {
  const float d1 = Cross(c, d, a);
  const float d2 = Cross(c, d, b);
  const float d3 = Cross(a, b, c);
  const float d4 = Cross(a, b, d);
  // Strict signs matter for bridges: a bridge ends on a loop vertex, where one of the products is
  // zero, and the edges meeting there must not count as blocking it.
  return ((d1 > 0.0f && d2 < 0.0f) || (d1 < 0.0f && d2 > 0.0f)) &&
         ((d3 > 0.0f && d4 < 0.0f) || (d3 < 0.0f && d4 > 0.0f));
}

bool EarClip(std::vector<std::int32_t> polygon, const std::vector<V2>& points,
             std::vector<std::int32_t>& outTriangles) {
  // An empty polygon is a success with no output; one or two vertices are a failure.
  if (polygon.size() < 3) return polygon.empty();
  float minX = 1e30f;
  float minY = 1e30f;
  float maxX = -1e30f;
  float maxY = -1e30f;
  for (std::int32_t index : polygon) {
    const V2& p = At(points, index);
    minX = std::fmin(minX, p.x);
    maxX = std::fmax(maxX, p.x);
    minY = std::fmin(minY, p.y);
    maxY = std::fmax(maxY, p.y);
  }
  // Flatness and containment are measured as distances at the scale of the coordinates'
  // rounding: a vertex left within that distance of a diagonal would be a crack beside the cap,
  // and a corner that flat is cut as a triangle of no area, which keeps its vertex joined.
  const float magnitude = std::fmax(std::fmax(std::fabs(minX), std::fabs(maxX)),
                                    std::fmax(std::fabs(minY), std::fabs(maxY)));
  // For coordinates up to 100 and a box diagonal of 100 this is 2e-6 * 200 = 4e-4.
  const float near =
      2e-6f *
      (magnitude + std::sqrt((maxX - minX) * (maxX - minX) + (maxY - minY) * (maxY - minY)));
  auto length = [](const V2& u, const V2& v) {
    return std::sqrt((v.x - u.x) * (v.x - u.x) + (v.y - u.y) * (v.y - u.y));
  };
  // Cross divided by the length of u-v is the distance from that line, so scaling the tolerance by
  // the length avoids the division.
  auto onInnerSide = [&](const V2& u, const V2& v, const V2& p) {
    return Cross(u, v, p) >= -near * length(u, v);
  };
  // Cross over the length of a-c is the height of the corner above its diagonal; comparing
  // outCross with outBase therefore asks whether that height exceeds the tolerance.
  auto corner = [&](std::size_t i, std::size_t m, float& outCross, float& outBase) {
    const V2& a = At(points, polygon[(i + m - 1) % m]);
    const V2& c = At(points, polygon[(i + 1) % m]);
    outCross = Cross(a, At(points, polygon[i]), c);
    outBase = near * std::fmax(length(a, c), 1e-30f);
  };
  const std::size_t n = polygon.size();
  std::size_t budget = n * n + 16;
  std::size_t start = 0;
  auto emit = [&](std::size_t i, std::size_t m) {
    outTriangles.push_back(polygon[(i + m - 1) % m]);
    outTriangles.push_back(polygon[i]);
    outTriangles.push_back(polygon[(i + 1) % m]);
  };
  bool complete = true;
  while (polygon.size() >= 4 && budget > 0) {
    const std::size_t m = polygon.size();
    std::size_t ear = m;
    for (std::size_t t = 0; t < m && ear == m; ++t) {
      const std::size_t i = (start + t) % m;
      float cross = 0.0f;
      float base = 0.0f;
      corner(i, m, cross, base);
      if (!(cross > base)) continue;
      const V2& a = At(points, polygon[(i + m - 1) % m]);
      const V2& b = At(points, polygon[i]);
      const V2& c = At(points, polygon[(i + 1) % m]);
      bool empty = true;
      for (std::size_t k = 0; k < m && empty; ++k) {
        const V2& p = At(points, polygon[k]);
        // Compared by position, not by index: bridges put the same point into the polygon twice,
        // and such a twin would otherwise block its own ear.
        if (SamePoint(p, a) || SamePoint(p, b) || SamePoint(p, c)) continue;
        if (onInnerSide(a, b, p) && onInnerSide(b, c, p) && onInnerSide(c, a, p)) empty = false;
      }
      if (empty) ear = i;
    }
    std::size_t removed = ear;
    if (ear < m) {
      emit(ear, m);
    } else {
      // With no clean ear, the first flat corner goes, then the most convex one even though its
      // triangle holds another vertex. If no corner is convex, a vertex is dropped without a
      // triangle and the result becomes false.
      std::size_t flat = m;
      std::size_t best = 0;
      float bestCross = -1e30f;
      for (std::size_t i = 0; i < m; ++i) {
        float cross = 0.0f;
        float base = 0.0f;
        corner(i, m, cross, base);
        if (std::fabs(cross) <= base) {
          flat = i;
          break;
        }
        if (cross > bestCross) {
          bestCross = cross;
          best = i;
        }
      }
      if (flat < m) {
        removed = flat;
        emit(flat, m);
      } else {
        removed = best;
        if (bestCross > 0.0f) {
          emit(best, m);
        } else {
          complete = false;
        }
      }
    }
    polygon.erase(polygon.begin() + static_cast<std::ptrdiff_t>(removed));
    // The next search begins at the vertex that moved into the gap, which spreads the cuts around
    // the outline. Removing index 4 of 5 wraps to 4 % 4 = 0.
    start = removed % polygon.size();
    --budget;
  }
  if (polygon.size() == 3) {
    float cross = 0.0f;
    float base = 0.0f;
    corner(1, 3, cross, base);
    // The last triangle may be flat or slightly inverted within the tolerance, so its vertices
    // still get joined.
    if (cross >= -base) {
      emit(1, 3);
    } else {
      complete = false;
    }
    return complete;
  }
  return false;
}

bool TriangulateLoops(const std::vector<std::vector<std::int32_t>>& loops,
                      const std::vector<V2>& points, std::vector<std::int32_t>& outTriangles) {
  bool complete = true;
  std::vector<float> area(loops.size(), 0.0f);
  std::vector<std::size_t> outer;
  std::vector<std::size_t> holes;
  for (std::size_t i = 0; i < loops.size(); ++i) {
    if (loops[i].size() < 3) continue;
    // A loop of zero area counts as a hole, since only a positive area makes an outline.
    area[i] = LoopArea2D(loops[i], points);
    (area[i] > 0.0f ? outer : holes).push_back(i);
  }
  std::vector<std::vector<std::size_t>> holesOf(loops.size());
  for (std::size_t h : holes) {
    // Only the hole's first vertex is tested, which relies on loops that do not cross each other.
    const V2& first = At(points, loops[h].front());
    std::size_t owner = loops.size();
    for (std::size_t o : outer) {
      // The smallest enclosing outline wins: a hole inside an island of area 4 that lies within an
      // outline of area 100 goes to the island.
      if ((owner == loops.size() || area[o] < area[owner]) &&
          PointInLoop2D(first, loops[o], points)) {
        owner = o;
      }
    }
    if (owner == loops.size()) {
      complete = false;
      continue;
    }
    holesOf[owner].push_back(h);
  }

  const LoopMaxXGreater byMaxX{&points};
  for (std::size_t o : outer) {
    std::vector<std::int32_t> poly = loops[o];
    std::vector<std::vector<std::int32_t>> own;
    for (std::size_t h : holesOf[o]) own.push_back(loops[h]);
    std::stable_sort(own.begin(), own.end(), byMaxX);
    for (std::size_t h = 0; h < own.size(); ++h) {
      const std::vector<std::int32_t>& hole = own[h];
      // The bridge starts at the hole's rightmost vertex; the first one wins a tie.
      std::size_t l = 0;
      for (std::size_t i = 1; i < hole.size(); ++i) {
        if (At(points, hole[i]).x > At(points, hole[l]).x) l = i;
      }
      const V2& m = At(points, hole[l]);
      std::vector<std::size_t> order(poly.size());
      std::iota(order.begin(), order.end(), std::size_t{0});
      std::vector<float> distSq(poly.size());
      for (std::size_t t = 0; t < poly.size(); ++t) {
        const V2& p = At(points, poly[t]);
        distSq[t] = (p.x - m.x) * (p.x - m.x) + (p.y - m.y) * (p.y - m.y);
      }
      std::stable_sort(order.begin(), order.end(),
                       [&](std::size_t a, std::size_t b) { return distSq[a] < distSq[b]; });
      auto crossesLoop = [&](const V2& target, const std::vector<std::int32_t>& loop) {
        for (std::size_t i = 0; i < loop.size(); ++i) {
          if (SegmentsCross2D(m, target, At(points, loop[i]),
                              At(points, loop[(i + 1) % loop.size()]))) {
            return true;
          }
        }
        return false;
      };
      // If none of the nearest 64 vertices is visible, the nearest one is used anyway.
      std::size_t bridge = order.front();
      const std::size_t tries = std::min<std::size_t>(64, order.size());
      for (std::size_t k = 0; k < tries; ++k) {
        const V2& target = At(points, poly[order[k]]);
        bool visible = !crossesLoop(target, poly);
        // Starts at h, so the hole's own edges are tested too; earlier holes are already part of
        // poly.
        for (std::size_t later = h; later < own.size() && visible; ++later) {
          visible = !crossesLoop(target, own[later]);
        }
        if (visible) {
          bridge = order[k];
          break;
        }
      }
      std::vector<std::int32_t> merged;
      merged.reserve(poly.size() + hole.size() + 2);
      merged.insert(merged.end(), poly.begin(),
                    poly.begin() + static_cast<std::ptrdiff_t>(bridge) + 1);
      // Runs one step past the hole's size to return to the starting vertex, and the bridge vertex
      // is also written twice. Polygon A B C D bridged at B to hole P Q R from Q gives A B Q R P Q
      // B C D, 4 + 3 + 2 entries.
      for (std::size_t i = 0; i <= hole.size(); ++i) merged.push_back(hole[(l + i) % hole.size()]);
      merged.insert(merged.end(), poly.begin() + static_cast<std::ptrdiff_t>(bridge), poly.end());
      poly.swap(merged);
    }
    if (!EarClip(poly, points, outTriangles)) complete = false;
  }
  return complete;
}

}  // namespace shc
