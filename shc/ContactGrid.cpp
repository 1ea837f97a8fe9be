#include "shc/ContactGrid.h"

#include <algorithm>
#include <cstdint>

namespace shc {
namespace {

// A sphere reaching more cells than this is looked at by every sphere instead.
constexpr std::int64_t kMostCells = 4096;

}  // namespace

bool ContactGrid::Wanted(float largestRadius, float commonRadius) {
  return commonRadius > 0.0f && largestRadius > 2.0f * commonRadius;
}

int ContactGrid::CellOf(float x) const {
  return FloorCell(x * inv);
}

ContactGrid::Box ContactGrid::BoxOf(const V3& p, float r) const {
  // A small margin past the common radius, so that rounding never loses a cell a contact is in.
  const float reach = r + 1.01f * common;
  Box box;
  for (int k = 0; k < 3; ++k) {
    box.lo[k] = CellOf(p[k] - reach);
    box.hi[k] = CellOf(p[k] + reach);
  }
  return box;
}

void ContactGrid::Fill(const std::vector<SphereC>& spheres, const std::vector<V3>& positions,
                       float commonRadius, std::uint32_t tableMask) {
  common = commonRadius;
  // Two common spheres touch closer than a cell, with room for rounding.
  inv = 1.0f / (2.002f * commonRadius);
  mask = tableMask;
  const int S = static_cast<int>(spheres.size());
  const size_t buckets = static_cast<size_t>(mask) + 1;
  everywhere.clear();
  isEverywhere.assign(S, 0);
  // (bucket, sphere) entries in sphere order; a sphere's repeats in one bucket lie together.
  scratch.clear();
  std::vector<int> owner;
  owner.reserve(static_cast<size_t>(S));
  for (int i = 0; i < S; ++i) {
    if (spheres[i].surface != 0) continue;
    const V3 p = positions[i];
    if (!Large(spheres[i].radius)) {
      scratch.push_back(CellHash(CellOf(p.x), CellOf(p.y), CellOf(p.z), mask));
      owner.push_back(i);
      continue;
    }
    const Box box = BoxOf(p, spheres[i].radius);
    std::int64_t cells = 1;
    for (int k = 0; k < 3; ++k) cells *= static_cast<std::int64_t>(box.hi[k]) - box.lo[k] + 1;
    if (cells > kMostCells) {
      everywhere.push_back(i);
      isEverywhere[i] = 1;
      continue;
    }
    for (int z = box.lo[2]; z <= box.hi[2]; ++z) {
      for (int y = box.lo[1]; y <= box.hi[1]; ++y) {
        for (int x = box.lo[0]; x <= box.hi[0]; ++x) {
          scratch.push_back(CellHash(x, y, z, mask));
          owner.push_back(i);
        }
      }
    }
  }
  start.assign(buckets + 1, 0);
  for (std::uint32_t bucket : scratch) ++start[bucket + 1];
  for (size_t b = 0; b < buckets; ++b) start[b + 1] += start[b];
  std::vector<int> fill(start.begin(), start.end() - 1);
  order.assign(scratch.size(), -1);
  for (size_t e = 0; e < scratch.size(); ++e) {
    const std::uint32_t bucket = scratch[e];
    const int i = owner[e];
    if (fill[bucket] > start[bucket] && order[fill[bucket] - 1] == i) continue;
    order[fill[bucket]++] = i;
  }
  // Close the gaps the repeats left.
  int out = 0;
  for (size_t b = 0; b < buckets; ++b) {
    const int from = start[b], to = fill[b];
    start[b] = out;
    for (int j = from; j < to; ++j) order[out++] = order[j];
  }
  start[buckets] = out;
  order.resize(static_cast<size_t>(out));
}

}  // namespace shc
