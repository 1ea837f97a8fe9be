#pragma once
// A grid kernel thread's cell and its neighbours. Neighbour indices are clamped into the grid, so
// at a face the cell itself stands in for the one that is missing.
#include "gpu/Cuda.h"
#include "sim/kernels/KernelRecords.h"

namespace tn {

struct GridCell {
  int i, j, k;
  long long at;  // element i + nx * (j + ny * k)
  // Elements of the six neighbours, clamped.
  long long xm, xp, ym, yp, zm, zp;
};

__device__ __forceinline__ long long GridElement(const DomD& d, int i, int j, int k) {
  return i + static_cast<long long>(d.nx) * (j + static_cast<long long>(d.ny) * k);
}

/// The calling thread's cell; false for threads outside the domain.
__device__ __forceinline__ bool ThreadCell(const DomD& d, GridCell* out) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  const int j = static_cast<int>(blockIdx.y * blockDim.y + threadIdx.y);
  const int k = static_cast<int>(blockIdx.z * blockDim.z + threadIdx.z);
  if (i >= d.nx || j >= d.ny || k >= d.nz) return false;
  const long long sx = 1, sy = d.nx, sz = static_cast<long long>(d.nx) * d.ny;
  out->i = i;
  out->j = j;
  out->k = k;
  out->at = GridElement(d, i, j, k);
  out->xm = out->at - (i > 0 ? sx : 0);
  out->xp = out->at + (i + 1 < d.nx ? sx : 0);
  out->ym = out->at - (j > 0 ? sy : 0);
  out->yp = out->at + (j + 1 < d.ny ? sy : 0);
  out->zm = out->at - (k > 0 ? sz : 0);
  out->zp = out->at + (k + 1 < d.nz ? sz : 0);
  return true;
}

/// Central differences of f at the cell (per metre).
__device__ __forceinline__ float DiffX(const float* f, const GridCell& c, const DomD& d) {
  return 0.5f * d.invCell * (f[c.xp] - f[c.xm]);
}
__device__ __forceinline__ float DiffY(const float* f, const GridCell& c, const DomD& d) {
  return 0.5f * d.invCell * (f[c.yp] - f[c.ym]);
}
__device__ __forceinline__ float DiffZ(const float* f, const GridCell& c, const DomD& d) {
  return 0.5f * d.invCell * (f[c.zp] - f[c.zm]);
}

/// World position of the cell's centre.
__device__ __forceinline__ float CellCentre(float origin, int index, float cell) {
  return origin + (static_cast<float>(index) + 0.5f) * cell;
}

}  // namespace tn
