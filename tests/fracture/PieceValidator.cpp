/*
 * Judges a fracture result from its triangles alone. ValidatePieces poses the pieces in double
 * precision about the centre of the object's box, then tests closure, winding, volume, crossings,
 * sampled overlaps and bonds. Crossings and overlaps share one tolerance, which grows with the
 * object's size and with the rounding of the piece positions. Inside tests use winding numbers,
 * and distances come from closest points on triangles. A failed check does not stop the run; it
 * only adds to the report.
 */
#include "tests/fracture/PieceValidator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <utility>

namespace shc::test {

namespace {

// Double precision vector. The records store floats, and widening them before any subtraction
// keeps the small differences the tolerances rely on.
struct D3 {
  double x = 0, y = 0, z = 0;
  D3() = default;
  D3(double ax, double ay, double az) : x(ax), y(ay), z(az) {}
  explicit D3(const V3& v) : x(v.x), y(v.y), z(v.z) {}
  D3 operator+(const D3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  D3 operator-(const D3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  D3 operator*(double s) const { return {x * s, y * s, z * s}; }
  double operator[](int a) const { return a == 0 ? x : (a == 1 ? y : z); }
};

double Dot(const D3& a, const D3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
D3 Cross(const D3& a, const D3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(const D3& a) {
  return std::sqrt(Dot(a, a));
}

// Rotates by a unit quaternion with its scalar part first, as v + 2w(u x v) + 2u x (u x v). For q
// = (0.7071, 0, 0, 0.7071) and v = (1, 0, 0), t is (0, 1.414, 0) and the result is (0, 1, 0). A
// quaternion that is not of unit length would distort the piece.
D3 Rotate(const float q[4], const D3& v) {
  const D3 u(q[1], q[2], q[3]);
  const D3 t = Cross(u, v) * 2.0;
  return v + t * static_cast<double>(q[0]) + Cross(u, t);
}

// A triangle with its bounding box kept for cheap rejection. The piece field is an index into the
// result's pieces, or -1 for the object's own faces; CrossingPairs uses it to skip pairs from one
// piece.
struct Tri {
  D3 p[3];
  D3 lo, hi;
  int piece = -1;
};

// The box starts inverted so that the first triangle sets it. A solid without triangles keeps the
// inverted box and fails both InBox and BoxesMeet.
struct Solid {
  std::vector<Tri> tris;
  D3 lo{1e300, 1e300, 1e300};
  D3 hi{-1e300, -1e300, -1e300};
};

Tri MakeTri(const D3& a, const D3& b, const D3& c, int piece) {
  Tri t;
  t.p[0] = a;
  t.p[1] = b;
  t.p[2] = c;
  t.lo = D3(std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::min({a.z, b.z, c.z}));
  t.hi = D3(std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}), std::max({a.z, b.z, c.z}));
  t.piece = piece;
  return t;
}

void Grow(Solid& s, const Tri& t) {
  s.lo = D3(std::min(s.lo.x, t.lo.x), std::min(s.lo.y, t.lo.y), std::min(s.lo.z, t.lo.z));
  s.hi = D3(std::max(s.hi.x, t.hi.x), std::max(s.hi.y, t.hi.y), std::max(s.hi.z, t.hi.z));
  s.tris.push_back(t);
}

// A negative pad shrinks the box, which ValidatePieces uses to ask for points at least that far
// inside it.
bool InBox(const D3& p, const D3& lo, const D3& hi, double pad) {
  for (int a = 0; a < 3; ++a) {
    if (p[a] < lo[a] - pad || p[a] > hi[a] + pad) return false;
  }
  return true;
}

// Boxes are apart as soon as one axis shows a gap wider than pad; a gap of exactly pad still
// counts as meeting.
bool BoxesMeet(const D3& alo, const D3& ahi, const D3& blo, const D3& bhi, double pad) {
  for (int a = 0; a < 3; ++a) {
    if (alo[a] > bhi[a] + pad || blo[a] > ahi[a] + pad) return false;
  }
  return true;
}

// Generalised winding number (Van Oosterom and Strackee's solid angle per face).
double Winding(const Solid& s, const D3& q) {
  // The signed solid angles add up to a full sphere inside a closed surface: 1 for outward
  // winding, -1 for inward, 0 outside. An open surface gives fractions, so callers compare the
  // absolute value with 0.5.
  double sum = 0.0;
  for (const Tri& t : s.tris) {
    const D3 a = t.p[0] - q, b = t.p[1] - q, c = t.p[2] - q;
    const double la = Length(a), lb = Length(b), lc = Length(c);
    const double num = Dot(a, Cross(b, c));
    const double den = la * lb * lc + Dot(a, b) * lc + Dot(a, c) * lb + Dot(b, c) * la;
    // atan2 gives half the face's solid angle and keeps the right quadrant when den is negative,
    // as happens for a face seen under more than pi.
    sum += 2.0 * std::atan2(num, den);
  }
  return sum / (4.0 * 3.14159265358979323846);
}

// Closest distance from q to triangle t (Ericson's region test).
double PointTriangle(const D3& q, const Tri& t) {
  const D3 &a = t.p[0], &b = t.p[1], &c = t.p[2];
  const D3 ab = b - a, ac = c - a, ap = q - a;
  const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return Length(q - a);
  const D3 bp = q - b;
  const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return Length(q - b);
  // vc is the unnormalised weight of corner c; at or below zero, q projects beyond edge ab. As d1
  // - d3 is the squared length of ab, d1 / (d1 - d3) is the fraction along it. With a = (0, 0, 0),
  // b = (4, 0, 0), c = (0, 4, 0) and q = (1, -2, 0), d1 = 4 and d3 = -12 give 4 / 16 = 0.25, so
  // the nearest point is (1, 0, 0) at distance 2.
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return Length(q - (a + ab * (d1 / (d1 - d3))));
  const D3 cp = q - c;
  const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return Length(q - c);
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return Length(q - (a + ac * (d2 / (d2 - d6))));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
    return Length(q - (b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)))));
  }
  // With corners and edges ruled out, the projection lies within the face, and the three weights
  // divided by their sum locate it.
  const double denom = 1.0 / (va + vb + vc);
  return Length(q - (a + ab * (vb * denom) + ac * (vc * denom)));
}

// Unsigned, so it does not tell inside from outside; a solid without triangles gives 1e300.
double SurfaceDistance(const Solid& s, const D3& q) {
  double best = 1e300;
  for (const Tri& t : s.tris) best = std::min(best, PointTriangle(q, t));
  return best;
}

// The part of triangle t on plane n.x = d (whose vertex distances are dist), projected on dir.
bool PlaneInterval(const Tri& t, const double dist[3], const D3& dir, double& lo, double& hi) {
  lo = 1e300;
  hi = -1e300;
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    // A corner exactly on the plane counts here, while the edge test below needs strictly opposite
    // signs, so it is never divided by zero.
    if (dist[i] == 0.0) {
      const double s = Dot(t.p[i], dir);
      lo = std::min(lo, s);
      hi = std::max(hi, s);
    }
    if ((dist[i] < 0 && dist[j] > 0) || (dist[i] > 0 && dist[j] < 0)) {
      // Distances of 1 and -3 put the crossing at 1 / (1 + 3), a quarter of the way along the
      // edge.
      const D3 x = t.p[i] + (t.p[j] - t.p[i]) * (dist[i] / (dist[i] - dist[j]));
      const double s = Dot(x, dir);
      lo = std::min(lo, s);
      hi = std::max(hi, s);
    }
  }
  return lo <= hi;
}

// True when each triangle has corners farther than tol on both sides of the other's plane and
// their segments on the common line overlap by more than tol: a piercing, not a touch.
bool Pierce(const Tri& a, const Tri& b, double tol) {
  D3 na = Cross(a.p[1] - a.p[0], a.p[2] - a.p[0]);
  D3 nb = Cross(b.p[1] - b.p[0], b.p[2] - b.p[0]);
  const double la = Length(na), lb = Length(nb);
  // Triangles without area have no normal to divide by. The negated comparison also rejects NaN.
  if (!(la > 0) || !(lb > 0)) return false;
  na = na * (1.0 / la);
  nb = nb * (1.0 / lb);
  double db[3], da[3];
  for (int k = 0; k < 3; ++k) {
    // Unit normals make these true distances from the other triangle's plane, comparable with tol.
    db[k] = Dot(na, b.p[k] - a.p[0]);
    da[k] = Dot(nb, a.p[k] - b.p[0]);
  }
  // Corners are needed beyond tol on both sides, so faces that lie flat against each other or
  // merely share an edge are not reported.
  const auto sides = [tol](const double d[3]) {
    return std::max({d[0], d[1], d[2]}) > tol && std::min({d[0], d[1], d[2]}) < -tol;
  };
  if (!sides(db) || !sides(da)) return false;
  D3 dir = Cross(na, nb);
  const double ld = Length(dir);
  // Planes this close to parallel give no dependable common line to project on.
  if (!(ld > 1e-12)) return false;
  dir = dir * (1.0 / ld);
  double alo, ahi, blo, bhi;
  if (!PlaneInterval(a, da, dir, alo, ahi) || !PlaneInterval(b, db, dir, blo, bhi)) return false;
  // Intervals [0, 2] and [1.5, 4] overlap by 0.5; those that only meet at an end overlap by 0 and
  // do not count.
  return std::min(ahi, bhi) - std::max(alo, blo) > tol;
}

// Sweeps the triangles in order of their low x. The count is of triangle pairs, so two pieces that
// cut through each other can add many.
int CrossingPairs(const std::vector<Tri>& all, double tol) {
  std::vector<std::size_t> order(all.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&all](std::size_t p, std::size_t q) { return all[p].lo.x < all[q].lo.x; });
  int count = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Tri& a = all[order[i]];
    for (std::size_t j = i + 1; j < order.size(); ++j) {
      const Tri& b = all[order[j]];
      // Later triangles start at least as far along x, so none of them can reach a either.
      if (b.lo.x > a.hi.x + tol) break;
      if (a.piece == b.piece || !BoxesMeet(a.lo, a.hi, b.lo, b.hi, tol)) continue;
      if (Pierce(a, b, tol)) ++count;
    }
  }
  return count;
}

// Answers whether two solids come within reach, not their exact distance: it returns the first
// value at or below reach, and otherwise something larger, 1e300 if no boxes meet. It measures
// from the corners of each triangle to the other triangle.
double SolidDistance(const Solid& a, const Solid& b, double reach) {
  if (!BoxesMeet(a.lo, a.hi, b.lo, b.hi, reach)) return 1e300;
  double best = 1e300;
  for (const Tri& s : a.tris) {
    for (const Tri& t : b.tris) {
      if (!BoxesMeet(s.lo, s.hi, t.lo, t.hi, reach)) continue;
      for (int k = 0; k < 3; ++k) {
        best = std::min({best, PointTriangle(s.p[k], t), PointTriangle(t.p[k], s)});
      }
      if (best <= reach) return best;
    }
  }
  return best;
}

// Closed and consistently wound: after joining equal positions, every directed edge occurs once
// and its reverse once.
bool ClosedAndConsistent(const Piece& piece) {
  std::map<std::tuple<float, float, float>, int> ids;
  std::vector<int> id(piece.vertices.size());
  for (std::size_t v = 0; v < piece.vertices.size(); ++v) {
    const V3& p = piece.vertices[v];
    // Positions join only when their floats compare equal, with no tolerance. emplace leaves an
    // existing entry alone, so repeats get the number of the first one.
    id[v] = ids.emplace(std::make_tuple(p.x, p.y, p.z), static_cast<int>(ids.size())).first->second;
  }
  std::map<std::pair<int, int>, int> edges;
  std::size_t faces = 0;
  for (std::size_t t = 0; t + 2 < piece.triangles.size(); t += 3) {
    const int c[3] = {id[static_cast<std::size_t>(piece.triangles[t])],
                      id[static_cast<std::size_t>(piece.triangles[t + 1])],
                      id[static_cast<std::size_t>(piece.triangles[t + 2])]};
    // A face with two joined corners has no area, and its edges would upset the pairing of its
    // neighbours.
    if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0]) continue;
    ++faces;
    for (int k = 0; k < 3; ++k) ++edges[{c[k], c[(k + 1) % 3]}];
  }
  // Without this a piece with no usable faces would pass, as it has no unmatched edge.
  if (faces == 0) return false;
  for (const auto& [edge, uses] : edges) {
    // Two uses in one direction mean that neighbouring faces disagree in winding or that more than
    // two faces share the edge.
    if (uses != 1) return false;
    const auto back = edges.find({edge.second, edge.first});
    if (back == edges.end() || back->second != 1) return false;
  }
  return true;
}

// Adds the signed tetrahedra from the origin to each face. For a closed surface the origin cancels
// out, and outward winding gives a positive sum.
double SignedVolume(const std::vector<Tri>& tris) {
  double v = 0.0;
  for (const Tri& t : tris) v += Dot(t.p[0], Cross(t.p[1], t.p[2])) / 6.0;
  return v;
}

}  // namespace

std::string ValidatorReport::Describe() const {
  std::ostringstream s;
  s << pieces << " pieces, " << openPieces << " open, " << inwardPieces << " inward, volume "
    << volumeSum << " of " << objectVolume << " (error " << volumeError << "), " << crossingPairs
    << " crossing pairs, " << overlaps.size() << " overlapping samples, " << bondsApart
    << " bonds apart, farthest outside " << farthestOutside;
  return s.str();
}

// Corner indices of the object and the pieces are used unchecked and must lie within their vertex
// lists; only bond indices are tested.
ValidatorReport ValidatePieces(const FractureMesh& object, const FractureResult& result,
                               const ValidatorOptions& options) {
  ValidatorReport report;
  report.pieces = static_cast<int>(result.pieces.size());
  D3 lo(1e300, 1e300, 1e300), hi(-1e300, -1e300, -1e300);
  for (const V3& p : object.positions) {
    lo = D3(std::min(lo.x, double(p.x)), std::min(lo.y, double(p.y)), std::min(lo.z, double(p.z)));
    hi = D3(std::max(hi.x, double(p.x)), std::max(hi.y, double(p.y)), std::max(hi.z, double(p.z)));
  }
  const D3 centre = (lo + hi) * 0.5;
  const double diagonal = std::max(Length(hi - lo), 1e-30);
  // The records hold positions in float: far from the origin their rounding moves whole pieces
  // by up to half a unit in the last place of the coordinates.
  double largest = 0.0;
  for (const Piece& piece : result.pieces) {
    largest = std::max({largest, std::fabs(double(piece.position.x)),
                        std::fabs(double(piece.position.y)), std::fabs(double(piece.position.z))});
  }
  // A float has 23 fraction bits. For a largest coordinate of 1000, ilogb is 9, the last place is
  // 2^-14, and eight of them make about 0.00049. The floor of 1e-30 keeps ilogb away from zero.
  const double rounding = 8.0 * std::ldexp(1.0, std::ilogb(std::max(largest, 1e-30)) - 23);
  // With a diagonal of 10 the default fraction gives 0.0001, so at a coordinate of 1000 the
  // rounding term decides.
  const double tol = std::max(options.touchTolerance * diagonal, rounding);

  Solid shape;
  for (std::size_t t = 0; t + 2 < object.triangles.size(); t += 3) {
    const auto at = [&](std::size_t k) {
      return D3(object.positions[static_cast<std::size_t>(object.triangles[t + k])]) - centre;
    };
    Grow(shape, MakeTri(at(0), at(1), at(2), -1));
  }
  report.objectVolume = std::fabs(SignedVolume(shape.tris));

  std::vector<Solid> solids(result.pieces.size());
  std::vector<Tri> all;
  for (std::size_t i = 0; i < result.pieces.size(); ++i) {
    const Piece& piece = result.pieces[i];
    // Removing the centre before adding the rotated vertices keeps the sums small and the pieces
    // in the same coordinates as shape.
    const D3 origin = D3(piece.position) - centre;
    std::vector<D3> world;
    world.reserve(piece.vertices.size());
    for (const V3& v : piece.vertices) world.push_back(origin + Rotate(piece.rotation, D3(v)));
    for (std::size_t t = 0; t + 2 < piece.triangles.size(); t += 3) {
      const auto at = [&](std::size_t k) {
        return world[static_cast<std::size_t>(piece.triangles[t + k])];
      };
      Grow(solids[i], MakeTri(at(0), at(1), at(2), static_cast<int>(i)));
    }
    all.insert(all.end(), solids[i].tris.begin(), solids[i].tris.end());
    if (!ClosedAndConsistent(piece)) ++report.openPieces;
    const double volume = SignedVolume(solids[i].tris);
    // Written as a negation so that zero and NaN volumes are counted too.
    if (!(volume > 0.0)) ++report.inwardPieces;
    // Signed on purpose: an object of volume 3 cut into 2 and an inward 1 sums to 1, an error of
    // 2/3.
    report.volumeSum += volume;
  }
  report.volumeError =
      std::fabs(report.volumeSum - report.objectVolume) / std::max(report.objectVolume, 1e-300);
  report.crossingPairs = CrossingPairs(all, tol);

  // Samples from a fixed linear congruential sequence, the same for every run.
  std::uint64_t state = 0x2545f4914f6cdd1dull;
  const auto draw = [&state]() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // Dropping 11 bits leaves 53, as many as a double holds exactly, and the factor 2^-53 maps
    // them to 0 up to but not including 1.
    return static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
  };
  for (int s = 0; s < options.samples; ++s) {
    const D3 q(lo.x + (hi.x - lo.x) * draw() - centre.x, lo.y + (hi.y - lo.y) * draw() - centre.y,
               lo.z + (hi.z - lo.z) * draw() - centre.z);
    // Later pieces holding the sample are paired with the first one only, so a point in three
    // pieces adds two records.
    int first = -1;
    for (std::size_t i = 0; i < solids.size(); ++i) {
      if (!InBox(q, solids[i].lo, solids[i].hi, 0.0)) continue;
      if (std::fabs(Winding(solids[i], q)) < 0.5) continue;
      if (first < 0) {
        first = static_cast<int>(i);
        continue;
      }
      // Within the tolerance of a shared face a point may count for both sides.
      if (SurfaceDistance(solids[static_cast<std::size_t>(first)], q) <= 2.0 * tol ||
          SurfaceDistance(solids[i], q) <= 2.0 * tol) {
        continue;
      }
      report.overlaps.push_back({first, static_cast<int>(i), SurfaceDistance(shape, q)});
    }
  }

  if (options.measureOutside) {
    for (const Solid& solid : solids) {
      for (const Tri& t : solid.tris) {
        for (const D3& p : t.p) {
          // The cheap box test comes first. A corner near the box border goes on to the distance
          // even when it is inside.
          if (InBox(p, lo - centre, hi - centre, -tol) && std::fabs(Winding(shape, p)) >= 0.5) {
            continue;
          }
          const double d = SurfaceDistance(shape, p);
          // Only a corner beyond the current record pays for this winding test, which keeps inside
          // corners out of the result.
          if (d > report.farthestOutside && std::fabs(Winding(shape, p)) < 0.5) {
            report.farthestOutside = d;
          }
        }
      }
    }
  }

  const double reach = options.bondReach * diagonal;
  for (const PieceBond& bond : result.bonds) {
    // The index tests must precede SolidDistance, which would otherwise read past the solids. A
    // bad index or a bond from a piece to itself counts as apart.
    if (bond.a < 0 || bond.b < 0 || static_cast<std::size_t>(bond.a) >= solids.size() ||
        static_cast<std::size_t>(bond.b) >= solids.size() || bond.a == bond.b ||
        SolidDistance(solids[static_cast<std::size_t>(bond.a)],
                      solids[static_cast<std::size_t>(bond.b)], reach) > reach) {
      ++report.bondsApart;
    }
  }
  return report;
}

FractureMesh InwardWound(FractureMesh mesh) {
  for (std::size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
    std::swap(mesh.triangles[t + 1], mesh.triangles[t + 2]);
  }
  // Corner coordinates follow the old corner order and would no longer match the swapped corners.
  mesh.cornerUvw.clear();
  return mesh;
}

}  // namespace shc::test
