#include "destruction/Playback.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <new>

#include "gpu/Lowbias32.h"
#include "host/INode.h"
#include "host/Quat.h"
#include "plugin/DestructionLog.h"
#include "plugin/TornadoObj.h"

namespace tn {
namespace {

// unit(h) of the arcs' flicker: the hash's top 24 bits as a fraction in [0, 1).
float Unit(uint32_t h) { return float(Lowbias32(h) >> 8) * (1.0f / 16777216.0f); }

// Where a shown piece's output goes.
struct Shown {
  const TnPiece* piece;
  size_t corner;    // first corner of the piece in the output
  size_t triangle;  // first id
  size_t uvw;       // first map coordinate
};

// The piece's pose at `frame` as a matrix from its rest-relative corners to world space:
// rotation and position of track sample k, or at rest without a sample to play.
Matrix3 PieceMatrix(const TnPiece& p, int32_t frame) {
  Matrix3 m;
  const size_t samples = p.TrackFrames();
  if (p.Breaks() && frame >= p.breakFrame && samples > 0) {
    const int64_t since = int64_t(frame) - int64_t(p.breakFrame);
    const size_t k = size_t(std::min<int64_t>(int64_t(samples) - 1, since));
    const float* s = &p.track[k * kTnTrackStride];
    Quat(s[3], s[4], s[5], s[6]).MakeMatrix(m, false);
    m.SetTrans(Point3(s[0], s[1], s[2]));
  } else {
    m.SetTrans(p.restPosition);
  }
  return m;
}

void PlacePiece(const Shown& s, int32_t frame, const Matrix3& toObject, Point3* corners,
                uint16_t* ids, Point3* uvw) {
  const TnPiece& p = *s.piece;
  const Matrix3 m = PieceMatrix(p, frame) * toObject;
  Point3* out = corners + s.corner;
  for (const Point3& c : p.corners) *out++ = (c - p.restPosition) * m;
  std::copy(p.materialIds.begin(), p.materialIds.end(), ids + s.triangle);
  // Pieces without map coordinates keep the zeros the output was made with.
  if (p.cornerUvw.size() == p.corners.size())
    std::copy(p.cornerUvw.begin(), p.cornerUvw.end(), uvw + s.uvw);
}

}  // namespace

int32_t PlaybackFrame(const TnDestruct& d, TimeValue t) {
  int32_t f = t / GetTicksPerFrame();
  if (f < d.firstFrame) f = d.firstFrame;
  if (f > d.lastFrame) f = d.lastFrame;
  return f;
}

void AppendPiecesAtFrame(const TnDestruct& d, int32_t frame, const Matrix3& toObject,
                         std::vector<Point3>& corners, std::vector<uint16_t>& ids,
                         std::vector<Point3>& uvw) {
  // One serial pass finds the shown pieces and their places in the output, so that the
  // parallel pass writes disjoint ranges in list order.
  std::vector<Shown> shown;
  size_t cornerEnd = corners.size(), triangleEnd = ids.size(), uvwEnd = uvw.size();
  for (const TnPiece& p : d.pieces) {
    if (p.ownNode) continue;
    const auto first = d.firstBreak.find(p.node);
    if (first == d.firstBreak.end() || frame < first->second) continue;
    shown.push_back({&p, cornerEnd, triangleEnd, uvwEnd});
    cornerEnd += p.corners.size();
    triangleEnd += p.materialIds.size();
    uvwEnd += p.corners.size();
  }
  corners.resize(cornerEnd);
  ids.resize(triangleEnd);
  uvw.resize(uvwEnd);
  Point3* outCorners = corners.data();
  uint16_t* outIds = ids.data();
  Point3* outUvw = uvw.data();
  tbb::parallel_for(tbb::blocked_range<size_t>(0, shown.size(), 16),
                    [&](const tbb::blocked_range<size_t>& r) {
                      for (size_t i = r.begin(); i != r.end(); ++i)
                        PlacePiece(shown[i], frame, toObject, outCorners, outIds, outUvw);
                    });
}

void AppendSparkArcs(const std::vector<TnSparkArc>& arcs, int32_t frame,
                     std::vector<TnArcSegment>& segments) {
  for (const TnSparkArc& arc : arcs) {
    if (frame < arc.startFrame || frame > arc.endFrame) continue;
    const uint32_t h = Lowbias32(uint32_t(arc.piece) * 977u + uint32_t(frame));
    if (Unit(h) < 0.35f) continue;
    const float brightness = 0.6f + 0.8f * Unit(h + 1u);
    const V3f a{arc.a.x, arc.a.y, arc.a.z}, b{arc.b.x, arc.b.y, arc.b.z};
    const V3f ab = b - a;
    uint32_t d = h + 4u;
    V3f p = a;
    for (int i = 1; i <= 10; ++i) {
      const float f = float(i) / 10.0f;
      V3f q = i < 10 ? V3f{a.x + ab.x * f, a.y + ab.y * f, a.z + ab.z * f} : b;
      if (i < 10) {
        q.x += (Unit(d - 1u) - 0.5f) * 1.8f;
        q.y += (Unit(d) - 0.5f) * 1.8f;
        q.z += (Unit(d + 1u) - 0.5f) * 1.8f;
      }
      segments.push_back(TnArcSegment{p, q, 0.08f, brightness});
      p = q;
      d += 3u;
    }
  }
}

}  // namespace tn

void TornadoObj::PiecesAtFrame(TimeValue t, INode* node, std::vector<Point3>& corners,
                               std::vector<uint16_t>& ids) {
  cornerUvw.clear();
  if (!destruct || destruct->pieces.empty()) return;
  const int32_t frame = tn::PlaybackFrame(*destruct, t);
  const Matrix3 toObject = node ? Inverse(node->GetObjectTM(t)) : Matrix3();
  const size_t cornersBefore = corners.size(), idsBefore = ids.size();
  try {
    tn::AppendPiecesAtFrame(*destruct, frame, toObject, corners, ids, cornerUvw);
  } catch (const std::bad_alloc&) {
    // The host's mesh evaluation must not see an exception: it gets no pieces this time.
    corners.resize(cornersBefore);
    ids.resize(idsBefore);
    cornerUvw.clear();
    LogLine("playback: out of memory for the pieces at frame %d", frame);
  }
}

void TornadoObj::DrawSparkArcs(TimeValue t, std::vector<TnArcSegment>& segments) {
  tn::AppendSparkArcs(sparkArcs, t / GetTicksPerFrame(), segments);
}
