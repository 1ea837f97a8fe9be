/*
 * Turns two sets of parallel arrays into one array of records, particles first and cloud points
 * after them. The record index alone decides the source and the slot, so parallel tasks never
 * write the same record and need no lock.
 */
#include "export/PrtFrameRecords.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace {

// Records are a straight copy with a scale: below this many a thread costs more than it saves.
constexpr int kRecordsPerTask = 16384;

float Byte(std::uint32_t word, int shift) {
  return float((word >> shift) & 0xFFu) / 255.0f;
}

void FillParticle(const TnFrameParticles& p, int i, float u, PrtParticle& r) {
  const size_t at = size_t(i) * 3;
  for (int a = 0; a < 3; ++a) {
    r.position[a] = p.positions[at + size_t(a)] * u;
    r.velocity[a] = p.velocities[at + size_t(a)] * u;
  }
  const std::uint32_t c = p.colours[i];
  // Red sits in bits 16 to 23 here, whereas FillPoint finds it in the low byte; swapping the
  // shifts would exchange red and blue.
  r.colour[0] = Byte(c, 16);
  r.colour[1] = Byte(c, 8);
  r.colour[2] = Byte(c, 0);
  r.age = p.ages[i];
  r.mtlIndex = std::int32_t(p.kinds[i]);
  r.id = i;
}

void FillPoint(const TnFramePoints& cloud, int k, int id, float u, PrtParticle& r) {
  const size_t at = size_t(k) * 3;
  for (int a = 0; a < 3; ++a) {
    r.position[a] = cloud.xyz[at + size_t(a)] * u;
    r.velocity[a] = 0.0f;
  }
  const std::uint32_t c = cloud.colours[k];
  r.colour[0] = Byte(c, 0);
  r.colour[1] = Byte(c, 8);
  r.colour[2] = Byte(c, 16);
  r.age = 0.0f;
  r.mtlIndex = kPrtCloudPointMaterial;
  r.id = id;
}

}  // namespace

void FillPrtRecords(const TnFrameParticles& particles, const TnFramePoints& cloud,
                    float unitsPerMetre, PrtParticle* out) {
  // A negative count is taken as zero. The sum n + s must fit an int, and out must hold that many
  // records.
  const int n = particles.count > 0 ? particles.count : 0;
  const int s = cloud.count > 0 ? cloud.count : 0;
  tbb::parallel_for(tbb::blocked_range<int>(0, n + s, kRecordsPerTask),
                    [&](const tbb::blocked_range<int>& r) {
                      for (int i = r.begin(); i < r.end(); ++i) {
                        // With 5 particles, record 7 is cloud point 2 and carries ID 7.
                        if (i < n)
                          FillParticle(particles, i, unitsPerMetre, out[i]);
                        else
                          FillPoint(cloud, i - n, i, unitsPerMetre, out[i]);
                      }
                    });
}
