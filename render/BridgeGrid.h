#pragma once
// The grid steps of the bridge's density layers: the solvers and the volume grid write x
// fastest, sister plug-ins read z fastest, with values bounded to 0..4.
#include <cstdint>
#include <vector>

/// The 99.5th percentile of the values above 0.00001 among every h-th of count values
/// (h = max(1, count / 4,000,000)); false without such a value.
bool DensityPercentile(const float* grid, int64_t count, float& out);

/// dst = src (nx ny nz, x fastest) reordered to z fastest, each value min(e v, 4); with
/// normalise e = 1 / max(DensityPercentile, 0.000001) (1 without samples) and each positive
/// value then raised to 1.25, others 0; without normalise e = 1. outPercentile (may be null)
/// gets the percentile used, 1 when there was none. Runs in parallel over x slabs; the result
/// does not depend on the thread count.
void NormaliseDensityGrid(const float* src, int nx, int ny, int nz, std::vector<float>& dst,
                          bool normalise, float* outPercentile = nullptr);

/// The same reordering for three floats a cell, components kept together; no scaling.
void ReorderGrid3(const float* src, int nx, int ny, int nz, std::vector<float>& dst);

/// One 1-2-1 pass along axis (0 x, 1 y, 2 z) of an x-fastest grid; the missing neighbour at
/// either end is the cell itself.
void BlurGridAxis(std::vector<float>& grid, int nx, int ny, int nz, int axis);
