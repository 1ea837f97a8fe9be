#pragma once
// Playback of a built destruction by the tornado object itself: the triangles of every broken
// piece where its track puts it at a frame, and the flickering spark arcs of falling poles.
// The TornadoObj members PiecesAtFrame and DrawSparkArcs wrap these for a time and a node.
#include <cstdint>
#include <vector>

#include "destruction/DestructRecords.h"
#include "host/Matrix3.h"
#include "host/Point3.h"
#include "host/TimeValue.h"
#include "sim/storm/Lightning.h"

namespace tn {

/// The frame of t (t / ticks per frame, towards zero) clamped into d's range: raised to
/// firstFrame, then lowered to lastFrame.
int32_t PlaybackFrame(const TnDestruct& d, TimeValue t);

/// Appends the triangles of every piece shown at `frame` (its node has broken by then; own-node
/// pieces never), each corner taken from rest to the pose of its track sample and then by
/// toObject: three corners a triangle to corners, one id a triangle to ids, one map coordinate a
/// corner to uvw ((0, 0, 0) for a piece without them). The pieces' matrices run in parallel;
/// the output is the same at any thread count.
void AppendPiecesAtFrame(const TnDestruct& d, int32_t frame, const Matrix3& toObject,
                         std::vector<Point3>& corners, std::vector<uint16_t>& ids,
                         std::vector<Point3>& uvw);

/// Appends ten segments for every arc lit at `frame` (start and end frames included; about 35%
/// of an arc's frames are dark), from a to exactly b with the inner points jittered by up to
/// 0.9 m an axis; the same frame always gives the same segments.
void AppendSparkArcs(const std::vector<TnSparkArc>& arcs, int32_t frame,
                     std::vector<TnArcSegment>& segments);

}  // namespace tn
