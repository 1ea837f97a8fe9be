/*
 * Closes the open surface mesh of one Voronoi cell with cap triangles on the cell's faces.
 * CapCellMesh collects the directed edges that have no reversed partner, assigns them to cell
 * faces and walks them backwards into open chains and closed loops. JoinChains links the open
 * chains along the face outline, using the positions from BoundaryParameter, and the loops are
 * then triangulated into the mesh. The faces share one corner table, so neighbouring caps meet at
 * the same vertices. The result counts failures, and a face that failed may still have received
 * some triangles.
 */
#include "fracture/CapFaces.h"

#include <algorithm>
#include <cmath>

#include "fracture/EdgeMap.h"
#include "fracture/Triangulate.h"
#include "fracture/V2.h"

namespace shc {

namespace {

using Loop = std::vector<std::int32_t>;

// The faces of a cell share their corner points, so a corner becomes one mesh vertex for every
// cap that uses it (matching corners by distance could join two corners of a small face and
// pinch the piece). A surface vertex that lies on every plane through a corner is that corner
// within the cut's tolerance: the surface passes through the corner there, the faces beside it
// end their chains at that vertex, and a cap that keeps the corner must meet them at it.
struct FaceCap {
  const VoronoiCell& cell;
  std::int32_t face;
  CellMesh& mesh;
  // Mesh vertex of each cell corner, or -1 until a cap needs it; shared by the caps of the cell.
  std::vector<std::int32_t>& pointVertex;
  // Gathered before the capping starts, so corners added by earlier caps are not candidates here;
  // those are found through pointVertex.
  const std::vector<std::int32_t>& boundaryVertices;
  const std::vector<std::int32_t>& pointFaceStart;
  const std::vector<std::int32_t>& pointFaceList;
  float eps;

  std::int32_t Corner(std::int32_t i) {
    const std::int32_t point = cell.FaceCorner(face, i);
    std::int32_t& v = pointVertex[static_cast<std::size_t>(point)];
    if (v >= 0) return v;
    const V3& p = cell.Points()[static_cast<std::size_t>(point)];
    // Where planes meet at a shallow angle, a point can be close to all of them and still lie well
    // away from the corner, so the search reaches further than the plane test. With eps 0.001 a
    // candidate may be 0.064 from the corner but only 0.002 off each plane.
    const float reach = 64.0f * eps;
    float best = reach * reach;
    for (std::int32_t candidate : boundaryVertices) {
      const V3& q = mesh.vertices[static_cast<std::size_t>(candidate)];
      const V3 d = q - p;
      const float distanceSq = V3::Dot(d, d);
      if (distanceSq > best) continue;
      bool onAll = true;
      for (std::int32_t i = pointFaceStart[static_cast<std::size_t>(point)];
           i < pointFaceStart[static_cast<std::size_t>(point) + 1]; ++i) {
        const std::int32_t f = pointFaceList[static_cast<std::size_t>(i)];
        const float s = V3::Dot(cell.FaceNormal(f), q) - cell.FaceOffset(f);
        if (std::fabs(s) > 2.0f * eps) {
          onAll = false;
          break;
        }
      }
      if (onAll) {
        best = distanceSq;
        v = candidate;
      }
    }
    if (v < 0) {
      v = static_cast<std::int32_t>(mesh.vertices.size());
      mesh.vertices.push_back(p);
    }
    return v;
  }
};

// Joins the open chains along the face outline into closed loops; false when a chain could not
// be closed.
bool JoinChains(FaceCap& cap, const std::vector<Loop>& chains, std::vector<Loop>& loops) {
  const std::int32_t corners = cap.cell.FaceSize(cap.face);
  const float v = static_cast<float>(corners);
  std::vector<float> startParam(chains.size());
  std::vector<float> endParam(chains.size());
  for (std::size_t c = 0; c < chains.size(); ++c) {
    startParam[c] = BoundaryParameter(
        cap.cell, cap.face, cap.mesh.vertices[static_cast<std::size_t>(chains[c].front())]);
    endParam[c] = BoundaryParameter(cap.cell, cap.face,
                                    cap.mesh.vertices[static_cast<std::size_t>(chains[c].back())]);
  }
  // Distance from one position to another going forward round the outline. With v = 4, from 3.5 to
  // 0.5 is fmod(5, 4) = 1; the added 2 v keeps the dividend positive.
  auto forward = [v](float to, float from) { return std::fmod(to - from + 2.0f * v, v); };
  bool complete = true;
  std::vector<std::uint8_t> used(chains.size(), 0);
  std::vector<std::pair<float, std::int32_t>> between;
  for (std::size_t first = 0; first < chains.size(); ++first) {
    if (used[first] != 0) continue;
    used[first] = 1;
    Loop loop(chains[first]);
    std::size_t current = first;
    bool closed = false;
    for (std::size_t steps = 0; steps <= chains.size(); ++steps) {
      std::size_t pick = chains.size();
      float best = 0.0f;
      for (std::size_t k = 0; k < chains.size(); ++k) {
        // The first chain stays a candidate although it is used, because reaching its start again
        // is what closes the loop.
        if (used[k] != 0 && k != first) continue;
        const float distance = forward(startParam[k], endParam[current]);
        if (pick == chains.size() || distance < best) {
          pick = k;
          best = distance;
        }
      }
      between.clear();
      for (std::int32_t i = 0; i < corners; ++i) {
        const float x = forward(static_cast<float>(i), endParam[current]);
        // Outline corners passed on the way join the loop. On a four-sided face, going from 0.5 to
        // a start at 2.25 gives best = 1.75 and picks up corners 1 and 2, at distances 0.5 and
        // 1.5. The small margin leaves out a corner that a chain end already sits on.
        if (x > 1e-5f && x < best - 1e-5f) between.emplace_back(x, i);
      }
      std::sort(between.begin(), between.end());
      for (const auto& corner : between) loop.push_back(cap.Corner(corner.second));
      if (pick == first) {
        closed = true;
        break;
      }
      used[pick] = 1;
      loop.insert(loop.end(), chains[pick].begin(), chains[pick].end());
      current = pick;
    }
    if (!closed) {
      complete = false;
      continue;
    }
    Loop clean;
    for (std::int32_t vertex : loop) {
      // Corner may return a vertex that already ends a chain, so repeats are dropped: 4, 4, 7, 9,
      // 4 becomes 4, 7, 9.
      if (clean.empty() || clean.back() != vertex) clean.push_back(vertex);
    }
    while (clean.size() > 1 && clean.back() == clean.front()) clean.pop_back();
    if (clean.size() >= 3) {
      loops.push_back(std::move(clean));
    } else {
      complete = false;
    }
  }
  return complete;
}

}  // namespace

// Projects the point on each outline edge and keeps the nearest. Edge i with fraction t gives i +
// t, so the middle of the third edge is 2.5. For an edge of no length the guard on the divisor
// leaves t at 0.
float BoundaryParameter(const VoronoiCell& cell, std::int32_t face, const V3& point) {
  const std::int32_t n = cell.FaceSize(face);
  if (n < 1) return 0.0f;
  float best = 0.0f;
  float bestDistance = 1e30f;
  for (std::int32_t i = 0; i < n; ++i) {
    const V3& a = cell.FacePoint(face, i);
    const V3 e = cell.FacePoint(face, (i + 1) % n) - a;
    const float t =
        std::clamp(V3::Dot(point - a, e) / std::fmax(V3::Dot(e, e), 1e-30f), 0.0f, 1.0f);
    const float distance = V3::Length(point - (a + e * t));
    if (distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<float>(i) + t;
    }
  }
  return best;
}

std::int32_t CapCellMesh(CellMesh& mesh, const VoronoiCell& cell, const InsideGrid& inside,
                         float eps, std::int32_t interiorMaterial, CapScratch* scratch) {
  // Buffers passed in are reused from call to call, so one scratch must not serve two calls at the
  // same time.
  CapScratch local;
  CapScratch& work = scratch != nullptr ? *scratch : local;
  const std::size_t corners = mesh.triangles.size();
  EdgeMap& counts = work.counts;
  counts.Reset(corners);
  std::vector<std::uint64_t>& distinct = work.distinct;
  distinct.clear();
  std::vector<std::int32_t>& distinctPlane = work.distinctPlane;
  distinctPlane.clear();
  // edgePlane names the cell face whose cut made an edge. If its size does not fit the triangles,
  // the marks are -1 and the nearest face decides.
  const bool marked = mesh.edgePlane.size() == corners;
  for (std::size_t t = 0; t < corners; t += 3) {
    for (std::size_t k = 0; k < 3; ++k) {
      bool inserted = false;
      std::int32_t& count = counts.Insert(
          EdgeMap::PairKey(mesh.triangles[t + k], mesh.triangles[t + (k + 1) % 3]), 0, inserted);
      if (inserted) {
        distinct.push_back(
            EdgeMap::PairKey(mesh.triangles[t + k], mesh.triangles[t + (k + 1) % 3]));
        distinctPlane.push_back(marked ? mesh.edgePlane[t + k] : -1);
      }
      ++count;
    }
  }
  std::vector<std::uint64_t>& boundary = work.boundary;
  std::vector<std::pair<std::uint64_t, std::int32_t>>& marks = work.boundaryMarks;
  boundary.clear();
  marks.clear();
  for (std::size_t i = 0; i < distinct.size(); ++i) {
    const std::uint64_t key = distinct[i];
    // Swaps the two halves: edge 3 to 7 becomes 7 to 3. Two faces that meet along an edge run it
    // in opposite directions, so a missing reverse marks the rim of an opening.
    const std::uint64_t reversed = (key << 32) | (key >> 32);
    if (counts.Find(reversed) == nullptr) marks.emplace_back(key, distinctPlane[i]);
  }
  // Key and mark are sorted as pairs, so marks[e] still belongs to boundary[e].
  std::sort(marks.begin(), marks.end());
  for (const auto& mark : marks) boundary.push_back(mark.first);
  auto from = [](std::uint64_t key) { return static_cast<std::int32_t>(key >> 32); };
  auto to = [](std::uint64_t key) { return static_cast<std::int32_t>(key & 0xffffffffu); };

  std::int32_t failed = 0;
  const std::int32_t faces = cell.FaceCount();
  std::vector<std::int32_t>& edgeFace = work.edgeFace;
  edgeFace.assign(boundary.size(), -1);
  for (std::size_t e = 0; e < boundary.size(); ++e) {
    const V3& pf = mesh.vertices[static_cast<std::size_t>(from(boundary[e]))];
    const V3& pt = mesh.vertices[static_cast<std::size_t>(to(boundary[e]))];
    auto distanceTo = [&](std::int32_t f) {
      const V3& n = cell.FaceNormal(f);
      const float d = cell.FaceOffset(f);
      return V3::Greater(std::fabs(V3::Dot(n, pf) - d), std::fabs(V3::Dot(n, pt) - d));
    };
    // An edge the cut of a face made belongs to that face; where faces of the cell lie within
    // the tolerance of each other, the nearest one need not be it.
    const std::int32_t made = marks[e].second;
    if (made >= 0 && made < faces && cell.FaceSeed(made) >= 0 && distanceTo(made) <= 20.0f * eps) {
      edgeFace[e] = made;
      continue;
    }
    float best = 20.0f * eps;
    for (std::int32_t f = 0; f < faces; ++f) {
      // Faces with a negative seed are not capped, so an edge must not be given to one.
      if (cell.FaceSeed(f) < 0) continue;
      const float distance = distanceTo(f);
      if (distance <= best) {
        best = distance;
        edgeFace[e] = f;
      }
    }
  }
  if (std::count(edgeFace.begin(), edgeFace.end(), -1) > 0) ++failed;

  std::vector<std::int32_t>& pointVertex = work.pointVertex;
  pointVertex.assign(cell.Points().size(), -1);
  std::vector<std::int32_t>& boundaryVertices = work.boundaryVertices;
  boundaryVertices.clear();
  for (std::size_t e = 0; e < boundary.size(); ++e) {
    if (edgeFace[e] < 0) continue;
    boundaryVertices.push_back(from(boundary[e]));
    boundaryVertices.push_back(to(boundary[e]));
  }
  std::sort(boundaryVertices.begin(), boundaryVertices.end());
  boundaryVertices.erase(std::unique(boundaryVertices.begin(), boundaryVertices.end()),
                         boundaryVertices.end());
  // The faces through every corner, as offsets into one list.
  std::vector<std::int32_t>& faceStart = work.pointFaceStart;
  std::vector<std::int32_t>& faceList = work.pointFaceList;
  faceStart.assign(cell.Points().size() + 1, 0);
  for (std::int32_t f = 0; f < faces; ++f) {
    for (std::int32_t k = 0; k < cell.FaceSize(f); ++k) {
      ++faceStart[static_cast<std::size_t>(cell.FaceCorner(f, k)) + 1];
    }
  }
  // Turns the counts into offsets: counts of 3 and 2 become 0, 3, 5, so the faces of corner 1 lie
  // at entries 3 and 4.
  for (std::size_t i = 1; i < faceStart.size(); ++i) faceStart[i] += faceStart[i - 1];
  faceList.resize(static_cast<std::size_t>(faceStart.back()));
  // The write positions are a separate copy, because Corner still needs the offsets in faceStart.
  work.fill.assign(faceStart.begin(), faceStart.end() - 1);
  for (std::int32_t f = 0; f < faces; ++f) {
    for (std::int32_t k = 0; k < cell.FaceSize(f); ++k) {
      const std::size_t point = static_cast<std::size_t>(cell.FaceCorner(f, k));
      faceList[static_cast<std::size_t>(work.fill[point]++)] = f;
    }
  }
  const std::size_t stepBudget = boundary.size() + 2;
  std::vector<Loop>& chains = work.chains;
  std::vector<Loop>& loops = work.loops;
  std::vector<V2>& coords = work.coords;
  std::vector<std::int32_t>& triangles = work.triangles;
  // Per face, the predecessor lists as (to, from) pairs sorted by to and then from, which is
  // the order the sorted boundary edges append them in; a list's last entry is taken first.
  std::vector<std::pair<std::int32_t, std::int32_t>>& pred = work.predecessors;
  std::vector<std::int32_t>& keys = work.keys;
  std::vector<std::int32_t>& runEnd = work.runEnd;
  std::vector<std::int32_t>& froms = work.froms;
  for (std::int32_t f = 0; f < faces; ++f) {
    const std::int32_t faceSeed = cell.FaceSeed(f);
    if (faceSeed < 0) continue;
    const V3& normal = cell.FaceNormal(f);
    // Emptied but not released, to reuse their memory. nextLoop hands entries out without clearing
    // them, so the entries beyond the count must be empty; that is why a rejected chain or loop is
    // cleared before the count drops.
    for (Loop& l : chains) l.clear();
    for (Loop& l : loops) l.clear();
    std::size_t chainCount = 0;
    std::size_t loopCount = 0;
    pred.clear();
    froms.clear();
    for (std::size_t e = 0; e < boundary.size(); ++e) {
      if (edgeFace[e] != f) continue;
      pred.emplace_back(to(boundary[e]), from(boundary[e]));
      froms.push_back(from(boundary[e]));
    }
    const std::size_t assigned = pred.size();
    std::sort(pred.begin(), pred.end());
    std::sort(froms.begin(), froms.end());
    keys.clear();
    runEnd.clear();
    std::vector<std::int32_t>& runStart = work.runStart;
    runStart.clear();
    // Groups the pairs by the vertex they lead to. Pairs (5,2), (5,8), (9,5) give keys 5 and 9
    // with runs 0 to 2 and 2 to 3, so asking for 5 returns 8, then 2, then -1.
    for (std::size_t i = 0; i < pred.size(); ++i) {
      if (keys.empty() || keys.back() != pred[i].first) {
        keys.push_back(pred[i].first);
        runStart.push_back(static_cast<std::int32_t>(i));
        runEnd.push_back(static_cast<std::int32_t>(i));
      }
      ++runEnd.back();
    }
    // Takes the last predecessor of vertex, or -1 when it has none left.
    auto takePredecessor = [&](std::int32_t vertex) {
      const auto at = std::lower_bound(keys.begin(), keys.end(), vertex);
      if (at == keys.end() || *at != vertex) return -1;
      const std::size_t run = static_cast<std::size_t>(at - keys.begin());
      if (runEnd[run] == runStart[run]) return -1;
      return pred[static_cast<std::size_t>(--runEnd[run])].second;
    };
    auto nextLoop = [](std::vector<Loop>& list, std::size_t& used) -> Loop& {
      if (used == list.size()) list.emplace_back();
      return list[used++];
    };
    bool complete = true;

    // Open chains start at the ends of open paths: vertices with an edge in and none out.
    for (std::int32_t start : keys) {
      if (std::binary_search(froms.begin(), froms.end(), start)) continue;
      Loop& chain = nextLoop(chains, chainCount);
      chain.push_back(start);
      std::int32_t current = start;
      for (std::size_t steps = 0; steps < stepBudget; ++steps) {
        current = takePredecessor(current);
        if (current < 0) break;
        chain.push_back(current);
      }
      if (chain.size() < 2) {
        chain.clear();
        --chainCount;
      }
    }
    for (std::size_t run = 0; run < keys.size(); ++run) {
      while (runEnd[run] != runStart[run]) {
        // The walk goes against the surface edges, so the cap runs each shared edge the other way,
        // as joined faces must. Edges 1 to 2, 2 to 3 and 3 to 1 give the loop 1, 3, 2. A walk that
        // does not return, or has fewer than three vertices, fails the face.
        const std::int32_t start = keys[run];
        Loop& loop = nextLoop(loops, loopCount);
        std::int32_t current = start;
        bool closed = false;
        for (std::size_t steps = 0; steps < stepBudget; ++steps) {
          loop.push_back(current);
          current = takePredecessor(current);
          if (current < 0) break;
          if (current == start) {
            closed = true;
            break;
          }
        }
        if (!closed || loop.size() < 3) {
          loop.clear();
          --loopCount;
          complete = false;
        }
      }
    }
    // Cuts off the spare entries, since the tests below take empty() to mean that none were found.
    chains.resize(chainCount);
    loops.resize(loopCount);

    V3 u;
    V3 v;
    PlaneBasis(normal, u, v);
    auto project = [&](const Loop& loop) {
      // coords is indexed by mesh vertex and may hold values from an earlier face's plane, so a
      // loop must be projected before it is measured or triangulated.
      if (coords.size() < mesh.vertices.size()) coords.resize(mesh.vertices.size());
      for (std::int32_t vertex : loop) {
        const V3& p = mesh.vertices[static_cast<std::size_t>(vertex)];
        coords[static_cast<std::size_t>(vertex)] = V2{V3::Dot(u, p), V3::Dot(v, p)};
      }
    };

    FaceCap cap{cell, f, mesh, pointVertex, boundaryVertices, faceStart, faceList, eps};
    const std::int32_t polygonSize = cell.FaceSize(f);
    if (chains.empty()) {
      // With closed loops on the face, their signed areas tell whether the outline itself
      // bounds solid (holes only) or not (islands); a point test near the middle of the face
      // could fall inside an island and cap the whole face over empty space.
      bool outlineSolid = false;
      bool decided = false;
      if (!loops.empty()) {
        double sum = 0.0;
        for (const Loop& loop : loops) {
          project(loop);
          sum += LoopArea2D(loop, coords);
        }
        Loop outline;
        // The outline is measured with numbers of its own, as calling Corner here would add
        // vertices that stay unused if the face turns out empty.
        for (std::int32_t i = 0; i < polygonSize; ++i) outline.push_back(i);
        std::vector<V2> outline2D;
        for (std::int32_t i = 0; i < polygonSize; ++i) {
          const V3& p = cell.FacePoint(f, i);
          outline2D.push_back(V2{V3::Dot(u, p), V3::Dot(v, p)});
        }
        const double faceArea = LoopArea2D(outline, outline2D);
        // On a face of area 4, a single hole of area -1 exceeds the limit of 0.004, and its
        // negative sign adds the outline around it. Areas that nearly cancel decide nothing and
        // leave the choice to the point test.
        if (std::fabs(sum) > 1e-3 * std::fabs(faceArea)) {
          outlineSolid = sum < 0.0;
          decided = true;
        }
      }
      if (!decided) {
        V3 centre;
        for (std::int32_t i = 0; i < polygonSize; ++i) centre += cell.FacePoint(f, i);
        centre = centre * (1.0f / static_cast<float>(std::max(polygonSize, 1)));
        // The test point lies 100 eps behind the face, against its normal, so that it is clear of
        // the plane itself.
        outlineSolid = InsideGrid::Contains(inside, centre - normal * (100.0f * eps));
      }
      if (outlineSolid) {
        Loop outline;
        for (std::int32_t i = 0; i < polygonSize; ++i) outline.push_back(cap.Corner(i));
        loops.push_back(std::move(outline));
      }
    } else if (!JoinChains(cap, chains, loops)) {
      complete = false;
    }

    if (!loops.empty()) {
      // Projected again, because joining chains or adding the outline may have brought in new
      // corner vertices.
      for (const Loop& loop : loops) project(loop);
      triangles.clear();
      if (!TriangulateLoops(loops, coords, triangles)) complete = false;
      for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
        mesh.AddFace(triangles[t], triangles[t + 1], triangles[t + 2], interiorMaterial, faceSeed);
      }
    } else if (assigned > 0) {
      // The face had edges to close but no loop came of them, so its opening remains.
      complete = false;
    }
    // A face counts once however many of its steps went wrong, just as edges without a face count
    // once together.
    if (!complete) ++failed;
  }
  return failed;
}

}  // namespace shc
