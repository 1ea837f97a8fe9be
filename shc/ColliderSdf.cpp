/*
 * Turns a triangle mesh into a signed distance grid in two stages. Each triangle first offers its
 * distance and side to the samples in its box widened by the band, and the nearest triangle wins.
 * A flood fill from the grid's faces then tells outside from inside among the samples beyond the
 * band. Distances are therefore real only near the surface, while far samples carry a sign and a
 * constant size.
 */
#include "shc/ColliderSdf.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>

#include "shc/MeshQueries.h"

namespace shc {

ColliderSdf BuildColliderSdf(const ColliderMesh& mesh) {
  ColliderSdf out;
  const int vertexCount = static_cast<int>(mesh.vertices.size());
  V3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
  for (const V3& v : mesh.vertices) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) continue;
    lo = V3::Min(lo, v);
    hi = V3::Max(hi, v);
  }
  // Without a finite vertex the box collapses to the origin, and the lower limit on E keeps the
  // cell size positive.
  if (!(hi.x >= lo.x)) lo = hi = V3();
  const V3 extent = hi - lo;
  const float E = std::max({extent.x, extent.y, extent.z, 1e-6f});
  const int K = std::max(std::min(mesh.resolution, 256), 8);
  const float cell = E / static_cast<float>(K);
  out.cell = cell;
  // Three cells of padding exceed the band of 2.5, so samples on the grid's faces are far ones and
  // the flood fill can start there.
  out.origin = lo - V3(3.0f * cell, 3.0f * cell, 3.0f * cell);
  auto axisCount = [&](float e) {
    // With 8 cells along a side of 2 the cell is 0.25, which gives 15 samples on that axis and 11
    // on one of extent 1.
    return static_cast<int>(std::ceil((e + 6.0f * cell) / cell)) + 1;
  };
  out.nx = axisCount(extent.x);
  out.ny = axisCount(extent.y);
  out.nz = axisCount(extent.z);
  const int nx = out.nx, ny = out.ny, nz = out.nz;
  const size_t total = static_cast<size_t>(nx) * ny * nz;
  const float band = 2.5f * cell;
  std::vector<float> dist(total, 1e30f);
  std::vector<std::int8_t> sign(total, 0);
  auto index = [&](int x, int y, int z) {
    return static_cast<size_t>(x) + static_cast<size_t>(nx) * (y + static_cast<size_t>(ny) * z);
  };
  auto cellIndex = [&](float v, float o, int n) {
    return std::clamp(static_cast<int>(std::floor((v - o) / cell)), 0, n - 1);
  };

  for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
    const int ia = mesh.triangles[t], ib = mesh.triangles[t + 1], ic = mesh.triangles[t + 2];
    if (ia < 0 || ib < 0 || ic < 0 || ia >= vertexCount || ib >= vertexCount || ic >= vertexCount) {
      continue;
    }
    const V3 a = mesh.vertices[ia], b = mesh.vertices[ib], c = mesh.vertices[ic];
    const V3 tmin = V3::Min(a, V3::Min(b, c)) - V3(band, band, band);
    const V3 tmax = V3::Max(a, V3::Max(b, c)) + V3(band, band, band);
    // One NaN or infinite term makes the whole sum non-finite, so a single test covers all six.
    if (!std::isfinite(tmin.x + tmin.y + tmin.z + tmax.x + tmax.y + tmax.z)) continue;
    const V3 N = V3::Cross(b - a, c - a);
    // The upper index is one past the floor, to take in the sample just above; the loops cap it at
    // the grid's end.
    const int x0 = cellIndex(tmin.x, out.origin.x, nx),
              x1 = cellIndex(tmax.x, out.origin.x, nx) + 1;
    const int y0 = cellIndex(tmin.y, out.origin.y, ny),
              y1 = cellIndex(tmax.y, out.origin.y, ny) + 1;
    const int z0 = cellIndex(tmin.z, out.origin.z, nz),
              z1 = cellIndex(tmax.z, out.origin.z, nz) + 1;
    for (int z = z0; z <= std::min(z1, nz - 1); ++z) {
      for (int y = y0; y <= std::min(y1, ny - 1); ++y) {
        for (int x = x0; x <= std::min(x1, nx - 1); ++x) {
          const V3 p = out.origin + V3(cell * x, cell * y, cell * z);
          const V3 q = ClosestPointOnTriangle(p, a, b, c);
          const float d = V3::Length(p - q);
          const size_t i = index(x, y, z);
          if (d < dist[i]) {
            dist[i] = d;
            // The sign is the side of the triangle's plane p lies on, so the winding must give
            // outward normals. On equal distances the earlier triangle keeps its sign.
            sign[i] = V3::Dot(N, p - q) >= 0.0f ? 1 : -1;
          }
        }
      }
    }
  }

  // Far samples reached from the grid's faces without crossing the band are outside; the rest of
  // the far samples are deep inside.
  std::vector<std::uint8_t> outside(total, 0);
  std::deque<size_t> queue;
  auto seed = [&](int x, int y, int z) {
    const size_t i = index(x, y, z);
    // Band samples stop the fill. Around a closed surface they form a layer about five cells
    // thick, which steps of one cell cannot cross.
    if (dist[i] > band && outside[i] == 0) {
      outside[i] = 1;
      queue.push_back(i);
    }
  };
  for (int z = 0; z < nz; ++z) {
    for (int y = 0; y < ny; ++y) {
      for (int x = 0; x < nx; ++x) {
        if (x == 0 || y == 0 || z == 0 || x == nx - 1 || y == ny - 1 || z == nz - 1) seed(x, y, z);
      }
    }
  }
  while (!queue.empty()) {
    const size_t i = queue.front();
    queue.pop_front();
    // Undoes index: with nx 15 and ny 11, sample 200 is x 5, y 2, z 1.
    const int x = static_cast<int>(i % nx);
    const int y = static_cast<int>((i / nx) % ny);
    const int z = static_cast<int>(i / (static_cast<size_t>(nx) * ny));
    if (x > 0) seed(x - 1, y, z);
    if (x + 1 < nx) seed(x + 1, y, z);
    if (y > 0) seed(x, y - 1, z);
    if (y + 1 < ny) seed(x, y + 1, z);
    if (z > 0) seed(x, y, z - 1);
    if (z + 1 < nz) seed(x, y, z + 1);
  }

  out.samples.resize(total);
  for (size_t i = 0; i < total; ++i) {
    if (dist[i] <= band) {
      out.samples[i] = dist[i] * static_cast<float>(sign[i]);
    } else {
      // One cell beyond the band, so a far sample outranks every near one: a cell of 0.25 gives a
      // band of 0.625 and far values of 0.875.
      out.samples[i] = outside[i] != 0 ? band + cell : -(band + cell);
    }
  }
  return out;
}

}  // namespace shc
