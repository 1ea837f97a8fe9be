/*
 * Turns the triangles of a fracture tool's chunks into chunk descriptors and bonds. Volumes and
 * centroids are measured first, then cut faces of two support chunks that lie on each other are
 * sought. Cell numbers stored by the cutter narrow that search: a cut face names the cell across,
 * and the face opposite must name this chunk's cell in return. The tool must be finalised after
 * its last cut, since that step fills the triangles read here.
 */
#include "fracture/blast/BondGenerator.h"

#include <cmath>
#include <map>
#include <unordered_map>

#include "fracture/V3.h"

namespace shc::blast {

namespace {

V3 ToV3(const Vec3& v) {
  return V3(v.x, v.y, v.z);
}
Vec3 ToVec(const V3& v) {
  return Vec3{v.x, v.y, v.z};
}

// True when p lies on triangle abc: within planeTolerance of its plane and inside it with a
// little slack on its edges.
bool OnTriangle(const V3& p, const V3& a, const V3& b, const V3& c, float planeTolerance) {
  // The cross product's length is twice the triangle's area and scales the distance to the plane,
  // hence the division below. Writing !(length > 0) turns away NaN as well as a collapsed
  // triangle.
  const V3 n = V3::Cross(b - a, c - a);
  const float length = V3::Length(n);
  if (!(length > 0.0f)) return false;
  if (std::fabs(V3::Dot(n, p - a)) / length > planeTolerance) return false;
  const V3 v0 = b - a;
  const V3 v1 = c - a;
  const V3 v2 = p - a;
  // Solves p - a = v * (b - a) + w * (c - a) for the weights of b and c by least squares. With the
  // slack, weights down to -0.001 and a sum up to 1.001 still pass, so a point on an edge is not
  // lost to rounding.
  const double d00 = V3::Dot(v0, v0), d01 = V3::Dot(v0, v1), d11 = V3::Dot(v1, v1);
  const double d20 = V3::Dot(v2, v0), d21 = V3::Dot(v2, v1);
  const double denominator = d00 * d11 - d01 * d01;
  if (!(denominator > 0.0)) return false;
  const double v = (d11 * d20 - d01 * d21) / denominator;
  const double w = (d00 * d21 - d01 * d20) / denominator;
  const double slack = -1e-3;
  return v >= slack && w >= slack && v + w <= 1.0 - slack;
}

}  // namespace

std::unique_ptr<BondGenerator> BondGenerator::Create() {
  return std::unique_ptr<BondGenerator>(new BondGenerator());
}

std::int32_t BondGenerator::BuildDescFromInternalFracture(const FractureTool& tool,
                                                          const std::uint8_t* supportFlags,
                                                          std::vector<BondDesc>& outBonds,
                                                          std::vector<ChunkDesc>& outChunks) const {
  outBonds.clear();
  outChunks.clear();
  const std::uint32_t n = tool.GetChunkCount();
  std::vector<std::vector<Triangle>> tris(n);
  std::unordered_map<std::int32_t, std::uint32_t> indexOfId;
  for (std::uint32_t i = 0; i < n; ++i) {
    tool.GetBaseMesh(static_cast<std::int32_t>(i), tris[i]);
    // Parents are reported as ids, which keep growing over repeated cuts and so can differ from
    // indices; this map translates them.
    indexOfId[tool.GetChunkId(i)] = i;
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    ChunkDesc desc;
    double volume = 0.0;
    double centroid[3] = {0.0, 0.0, 0.0};
    for (const Triangle& t : tris[i]) {
      const V3 a = ToV3(t.a.p), b = ToV3(t.b.p), c = ToV3(t.c.p);
      // Signed volume of the tetrahedron between the origin and the triangle: corners (1,0,0),
      // (0,1,0), (0,0,1) give 1/6. Over a closed, outward-wound surface the parts outside the body
      // cancel. The division by 4 below averages four corners, the origin being the fourth.
      const double v = static_cast<double>(V3::Dot(a, V3::Cross(b, c))) / 6.0;
      volume += v;
      const V3 s = a + b + c;
      for (int k = 0; k < 3; ++k) centroid[k] += v * s[k] / 4.0;
    }
    desc.volume = static_cast<float>(volume);
    if (volume != 0.0) {
      desc.centroid =
          Vec3{static_cast<float>(centroid[0] / volume), static_cast<float>(centroid[1] / volume),
               static_cast<float>(centroid[2] / volume)};
    }
    const auto parent = indexOfId.find(tool.GetChunkParent(i));
    desc.parentChunkIndex = parent != indexOfId.end() ? parent->second : 0xFFFFFFFFu;
    desc.flags = supportFlags != nullptr && supportFlags[i] != 0 ? 1u : 0u;
    desc.userData = static_cast<std::uint32_t>(tool.GetChunkCell(i));
    outChunks.push_back(desc);
  }
  if (supportFlags == nullptr) return 0;

  // One cell can hold several chunks when its islands were split, so each cell maps to a list.
  std::unordered_map<std::int32_t, std::vector<std::uint32_t>> chunksOfCell;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (supportFlags[i] != 0 && tool.GetChunkCell(i) >= 0) {
      chunksOfCell[tool.GetChunkCell(i)].push_back(i);
    }
  }
  struct Contact {
    double area = 0.0;
    double centroid[3] = {0.0, 0.0, 0.0};
    double normal[3] = {0.0, 0.0, 0.0};
  };
  // The ordered map makes bonds come out sorted by chunk pair, independent of hashing.
  std::map<std::pair<std::uint32_t, std::uint32_t>, Contact> contacts;
  const float tolerance = 1e-4f * tool.SourceDiagonal();
  for (std::uint32_t i = 0; i < n; ++i) {
    if (supportFlags[i] == 0) continue;
    const std::int32_t cell = tool.GetChunkCell(i);
    for (const Triangle& t : tris[i]) {
      if (t.userData < 0) continue;
      const auto candidates = chunksOfCell.find(t.userData);
      if (candidates == chunksOfCell.end()) continue;
      const V3 a = ToV3(t.a.p), b = ToV3(t.b.p), c = ToV3(t.c.p);
      // The centroid stands for the whole triangle: its full area goes to the chunk whose face
      // holds that point.
      const V3 centre = (a + b + c) * (1.0f / 3.0f);
      std::int64_t match = -1;
      for (std::uint32_t j : candidates->second) {
        if (j == i) continue;
        for (const Triangle& u : tris[j]) {
          if (u.userData != cell) continue;
          // A box test first: noisy cut surfaces hold hundreds of triangles a side.
          const V3 ua = ToV3(u.a.p), ub = ToV3(u.b.p), uc = ToV3(u.c.p);
          const V3 lo = V3::Min(ua, V3::Min(ub, uc)) - V3(tolerance, tolerance, tolerance);
          const V3 hi = V3::Max(ua, V3::Max(ub, uc)) + V3(tolerance, tolerance, tolerance);
          if (centre.x < lo.x || centre.y < lo.y || centre.z < lo.z || centre.x > hi.x ||
              centre.y > hi.y || centre.z > hi.z) {
            continue;
          }
          if (OnTriangle(centre, ua, ub, uc, tolerance)) {
            match = j;
            break;
          }
        }
        if (match >= 0) break;
      }
      // Each pair is measured once, on the side of its smaller chunk.
      if (match < 0 || static_cast<std::uint32_t>(match) < i) continue;
      const V3 cross = V3::Cross(b - a, c - a);
      const double area = 0.5 * static_cast<double>(V3::Length(cross));
      Contact& contact = contacts[{i, static_cast<std::uint32_t>(match)}];
      contact.area += area;
      for (int k = 0; k < 3; ++k) {
        contact.centroid[k] += area * centre[k];
        // Half the cross product is the normal weighted by area, so large triangles dominate the
        // mean on a rough surface. It points out of chunk i, the smaller index, and so towards the
        // second chunk.
        contact.normal[k] += 0.5 * cross[k];
      }
    }
  }
  for (const auto& [pair, contact] : contacts) {
    if (!(contact.area > 0.0)) continue;
    BondDesc bond;
    bond.area = static_cast<float>(contact.area);
    bond.centroid = Vec3{static_cast<float>(contact.centroid[0] / contact.area),
                         static_cast<float>(contact.centroid[1] / contact.area),
                         static_cast<float>(contact.centroid[2] / contact.area)};
    bond.normal = ToVec(V3::Normalized(V3(static_cast<float>(contact.normal[0]),
                                          static_cast<float>(contact.normal[1]),
                                          static_cast<float>(contact.normal[2]))));
    bond.chunkIndices[0] = pair.first;
    bond.chunkIndices[1] = pair.second;
    outBonds.push_back(bond);
  }
  return static_cast<std::int32_t>(outBonds.size());
}

}  // namespace shc::blast
