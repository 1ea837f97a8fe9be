#pragma once
// A small destruction built by hand, as BUILD DESTRUCTION would leave it: frames 0 to 20, two
// broken nodes (a building part and a pole), one node that never broke and one that flies as
// its own node, with tracks, the destruction's bursts beside a foreign one, and a spark arc.
//
//   piece 0  node 101  2 triangles, ids 10 and 11, UVWs; breaks at 5, track of 4 samples
//   piece 1  node 101  1 triangle, id 12, no UVWs; never breaks (drawn at rest from frame 5)
//   piece 2  node 102  pole, 1 triangle, id 13; breaks at 10 with an empty track
//   piece 3  node 103  1 triangle, id 10; never breaks and its node is not in firstBreak
//   piece 4  node 104  own node, no triangles; breaks at 12, track of 2 samples
#include <cmath>
#include <memory>
#include <vector>

#include "destruction/DestructRecords.h"
#include "plugin/BurstEvent.h"

namespace tn::test {

struct DestructFixture {
  std::shared_ptr<TnDestruct> destruct;
  std::vector<TnBurstEvent> bursts;  // two of the destruction's (0xFE) and one foreign
  std::vector<TnSparkArc> arcs;
};

/// One track sample: position, then the rotation about z by `angle` radians.
inline void AppendSample(std::vector<float>& track, const Point3& p, float angle) {
  const float s = std::sin(0.5f * angle), c = std::cos(0.5f * angle);
  track.insert(track.end(), {p.x, p.y, p.z, 0.0f, 0.0f, s, c});
}

/// A piece of `triangles` triangles near `at`, its rest position their box's centre.
inline TnPiece FixturePiece(uint32_t node, const Point3& at, int triangles, uint16_t firstId,
                            bool uvw) {
  TnPiece p;
  p.node = node;
  for (int i = 0; i < triangles; ++i) {
    const float o = float(i);
    p.corners.push_back(at + Point3(o, 0, 0));
    p.corners.push_back(at + Point3(o + 1, 0, 0));
    p.corners.push_back(at + Point3(o, 1, 1));
    p.materialIds.push_back(uint16_t(firstId + i));
  }
  if (uvw)
    for (size_t i = 0; i < p.corners.size(); ++i)
      p.cornerUvw.push_back(Point3(0.1f * float(i), 0.5f, 0));
  p.surfaceTriangles = triangles;
  p.restPosition = at + Point3(0.5f * float(triangles), 0.5f, 0.5f);
  p.bounds = Box3(Point3(-1, -1, -1), Point3(1, 1, 1));
  p.base = at;
  p.axis = Point3(0, 0, 1);
  p.mass = 12.5f;
  p.size = 1.5f;
  p.strength = 40.0f;
  return p;
}

inline DestructFixture MakeDestructFixture() {
  DestructFixture f;
  auto d = std::make_shared<TnDestruct>();
  d->firstFrame = 0;
  d->lastFrame = 20;

  TnPiece p0 = FixturePiece(101, Point3(10, 0, 0), 2, 10, true);
  p0.breakFrame = 5;
  p0.strengthFactor = 1.5f;
  p0.group = 3;
  p0.effect = kTnEffectDebris;
  for (int k = 0; k < 4; ++k)
    AppendSample(p0.track, Point3(11.0f + k, 0.5f, 0.5f + 2.0f * k), 0.4f * k);
  d->pieces.push_back(p0);

  d->pieces.push_back(FixturePiece(101, Point3(20, 0, 0), 1, 12, false));

  TnPiece p2 = FixturePiece(102, Point3(0, 30, 0), 1, 13, true);
  p2.kind = kTnPiecePole;
  p2.effect = kTnEffectSparks;
  p2.breakFrame = 10;
  d->pieces.push_back(p2);

  d->pieces.push_back(FixturePiece(103, Point3(0, 40, 0), 1, 10, false));

  TnPiece p4;
  p4.node = 104;
  p4.kind = kTnPieceLoose;
  p4.loose = true;
  p4.ownNode = true;
  p4.nodeBox = Box3(Point3(0, 0, 0), Point3(2, 4, 1.5f));
  p4.restTM.SetTrans(Point3(1, 2, 0));
  p4.breakFrame = 12;
  AppendSample(p4.track, Point3(1, 2, 1), 0.0f);
  AppendSample(p4.track, Point3(1, 3, 2), 0.5f);
  d->pieces.push_back(p4);

  d->firstBreak = {{101, 5}, {102, 10}};
  d->triangles = 5;
  d->materialNodes = {101, 102};
  f.destruct = d;

  auto burst = [](int frame, float x, uint32_t colour) {
    TnBurstEvent e;
    e.frame = frame;
    e.burst.centre[0] = x;
    e.burst.halfExtent[0] = e.burst.halfExtent[1] = e.burst.halfExtent[2] = 1.0f;
    e.burst.count = 200.0f;
    e.burst.colour = colour;
    return e;
  };
  f.bursts = {burst(5, 10.0f, 0xFE808080u), burst(7, -3.0f, 0x00336699u),
              burst(10, 0.0f, 0xFEFFD080u)};

  TnSparkArc arc;
  arc.startFrame = 10;
  arc.endFrame = 14;
  arc.a = Point3(0, 30, 8);
  arc.b = Point3(0, 36, 0);
  arc.piece = 2;
  f.arcs = {arc};
  return f;
}

}  // namespace tn::test
