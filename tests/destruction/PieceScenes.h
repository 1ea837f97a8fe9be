#pragma once
// Pieces built by hand for the strength stage and the own solver: box pieces, glued walls of
// them, and vortex tracks that are calm or pass by.
#include <cstdint>
#include <vector>

#include "destruction/DestructRecords.h"
#include "destruction/PieceStrength.h"
#include "host/Point3.h"
#include "vortex/VortexParams.h"

namespace tn::test {

/// A closed box piece from lo to hi (scene units) of the given kind and node.
inline TnPiece BoxPiece(const Point3& lo, const Point3& hi, int kind = kTnPieceBuilding,
                        uint32_t node = 1) {
  TnPiece p;
  p.node = node;
  p.kind = kind;
  const int faces[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                            {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
  for (const auto& f : faces)
    for (const int v : f)
      p.corners.emplace_back((v & 1) ? hi.x : lo.x, (v & 2) ? hi.y : lo.y, (v & 4) ? hi.z : lo.z);
  p.materialIds.assign(12, kTnFirstPieceMaterial);
  p.surfaceTriangles = 12;
  return p;
}

/// A wall of columns x rows box pieces of side x thickness x side (m at u = 1) standing on z = 0
/// from origin along +x, one node, each piece its own group.
inline void AddWall(TnDestruct& d, int columns, int rows, const Point3& origin, float side = 1.0f,
                    float thickness = 0.5f, uint32_t node = 1) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const Point3 lo = origin + Point3(c * side, 0.0f, r * side);
      d.pieces.push_back(BoxPiece(lo, lo + Point3(side, thickness, side), kTnPieceBuilding, node));
    }
}

/// A vortex without any wind at (x, y), ground at z = 0.
inline tn::VortexParams CalmVortex(float x = 0.0f, float y = 0.0f) {
  tn::VortexParams v;
  v.x = x;
  v.y = y;
  v.maxWind = 0.0f;
  v.mesoWind = 0.0f;
  v.inflow = 0.0f;
  v.updraft = 0.0f;
  return v;
}

/// frames calm records at (x, y).
inline std::vector<tn::VortexParams> CalmTrack(int frames, float x = 0.0f, float y = 0.0f) {
  return std::vector<tn::VortexParams>(static_cast<size_t>(frames), CalmVortex(x, y));
}

/// A default tornado moving along +x at speed m/s from x0 over frames at fps.
inline std::vector<tn::VortexParams> PassingTrack(int frames, float x0, float speed,
                                                  float fps = 24.0f) {
  std::vector<tn::VortexParams> track(static_cast<size_t>(frames));
  for (int f = 0; f < frames; ++f) {
    tn::VortexParams& v = track[static_cast<size_t>(f)];
    v.time = static_cast<float>(f) / fps;
    v.x = x0 + speed * v.time;
    v.vx = speed;
  }
  return track;
}

/// Statistics and strengths of the panel's defaults at u = 1, with the peak wind of track.
inline void Strengthen(TnDestruct& d, const std::vector<tn::VortexParams>& track) {
  SetMassAndStrength(d, track, 0, static_cast<int>(track.size()) - 1, 1.0f, TnStrengthSettings());
}

}  // namespace tn::test
