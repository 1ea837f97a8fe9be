/*
 * Streams the destruction to disk piece by piece. WritePiecesFile turns away an empty piece list
 * or frame range, counts the pieces that Exported accepts, writes a text header with that count,
 * then has AppendPiece encode one record at a time into a reused buffer. A failed write abandons
 * the new file, and Commit is the step that puts it in place of the old one.
 */
#include "destruction/PiecesFile.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "destruction/DestructRecords.h"
#include "export/ByteAppend.h"
#include "platform/AtomicFile.h"
#include "platform/Text.h"

namespace tn {
namespace {

// The test for corners also lets AppendPiece read corners.front() without a check of its own.
bool Exported(const TnPiece& p) {
  return !p.ownNode && !p.corners.empty();
}

void AppendPoint(std::vector<char>& out, const Point3& p) {
  bytes::AppendFloatLE(out, p.x);
  bytes::AppendFloatLE(out, p.y);
  bytes::AppendFloatLE(out, p.z);
}

void AppendPiece(std::vector<char>& out, const TnPiece& p, int32_t index, int32_t first,
                 int32_t frames) {
  bytes::AppendLE32(out, static_cast<uint32_t>(index));
  bytes::AppendLE32(out, static_cast<uint32_t>(p.breakFrame));
  AppendPoint(out, p.restPosition);
  Point3 lo = p.corners.front();
  Point3 hi = lo;
  for (const Point3& c : p.corners) {
    lo = Point3(std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z));
    hi = Point3(std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z));
  }
  AppendPoint(out, lo);
  AppendPoint(out, hi);
  // Whole triangles only: 7 corners give 2 triangles, and the seventh is not written, though it
  // still counts in the box.
  const size_t triangles = p.corners.size() / 3;
  bytes::AppendLE32(out, static_cast<uint32_t>(triangles));
  for (size_t i = 0; i < triangles * 3; ++i) AppendPoint(out, p.corners[i]);
  const int64_t n = static_cast<int64_t>(p.TrackFrames());
  for (int32_t k = 0; k < frames; ++k) {
    const int64_t frame = static_cast<int64_t>(first) + k;
    if (p.Breaks() && frame >= p.breakFrame && n >= 1) {
      // Past the end of the track its last sample is held: with a break at frame 10 and 5 samples,
      // frame 20 asks for sample 10 and gets sample 4.
      const int64_t sample = std::min(n - 1, frame - p.breakFrame);
      const float* s = p.track.data() + sample * kTnTrackStride;
      for (int i = 0; i < kTnTrackStride; ++i) bytes::AppendFloatLE(out, s[i]);
    } else {
      // Before the break, or without samples, the rest position and the identity quaternion fill
      // the frame, so the record has 7 floats for it either way.
      AppendPoint(out, p.restPosition);
      for (const float q : {0.0f, 0.0f, 0.0f, 1.0f}) bytes::AppendFloatLE(out, q);
    }
  }
}

}  // namespace

int32_t WritePiecesFile(const TnDestruct& destruct, float u, const std::wstring& path,
                        std::wstring& reply) {
  if (destruct.pieces.empty()) {
    reply = L"exportpieces: build the destruction first (BUILD DESTRUCTION).";
    return -1;
  }
  const int64_t frames64 =
      static_cast<int64_t>(destruct.lastFrame) - static_cast<int64_t>(destruct.firstFrame) + 1;
  if (frames64 <= 0 || frames64 > INT32_MAX) {
    reply = L"exportpieces: the destruction has no frames.";
    return -1;
  }
  const int32_t frames = static_cast<int32_t>(frames64);
  // The count goes into the header ahead of the records, so it must come from the same test as the
  // loop's.
  const int32_t count = static_cast<int32_t>(
      std::count_if(destruct.pieces.begin(), destruct.pieces.end(), Exported));

  platform::AtomicFile file;
  if (!file.Open(path)) {
    reply = L"exportpieces: cannot write " + path;
    return -1;
  }
  char header[128];
  std::snprintf(header, sizeof header, "QTPIECES 1 %d %d %d %g\n", count, destruct.firstFrame,
                frames, static_cast<double>(u));
  bool ok = file.WriteText(header);
  // One piece at a time: a town's file can be far larger than is worth holding in memory.
  std::vector<char> record;
  for (size_t i = 0; ok && i < destruct.pieces.size(); ++i) {
    const TnPiece& p = destruct.pieces[i];
    if (!Exported(p)) continue;
    record.clear();
    // The index is the piece's place in the whole list, so skipped pieces leave gaps in the
    // numbers.
    AppendPiece(record, p, static_cast<int32_t>(i), destruct.firstFrame, frames);
    ok = file.Write(record.data(), record.size());
  }
  if (!ok) {
    file.Abandon();
    reply = L"exportpieces: cannot write " + path;
    return -1;
  }
  if (!file.Commit()) {
    reply = L"exportpieces: cannot replace " + path;
    return -1;
  }
  reply = platform::FormatW(L"exportpieces: %d pieces, %d frames -> ", count, frames) + path;
  return count;
}

}  // namespace tn
