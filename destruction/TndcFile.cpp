/*
 * Writes a destruction with its bursts and arcs as one binary stream and reads it back, refusing
 * input that doesn't hold together. WriteTndc and ReadAll walk the same order: header, pieces with
 * four arrays each, first breaks, material nodes, bursts, arcs; a change to one needs the same
 * change in the other. Each count is checked against the bytes left before memory is reserved for
 * it. The result is built in locals and handed over at the very end, so a failed read leaves the
 * caller's object as it was.
 */
#include "destruction/TndcFile.h"

#include <bit>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "platform/AtomicFile.h"
#include "platform/Text.h"

static_assert(std::endian::native == std::endian::little,
              "the cache is little-endian and copied as it lies in memory");
static_assert(sizeof(Point3) == 12 && std::is_trivially_copyable_v<Point3>);
// Bursts are written as they lie in memory, so this size is part of the file format.
static_assert(sizeof(TnBurstEvent) == 36);

namespace tn {
namespace {

// The fixed part of a piece record, field by field.
struct PieceLayout {
  // Byte offsets with no padding: the single byte of loose at 12 puts effect at the odd offset 13.
  // The matrix takes four rows of 12 bytes and 4 bytes of flags, 130 + 48 + 4 = 182.
  static constexpr size_t node = 0, strengthFactor = 4, group = 8, loose = 12, effect = 13,
                          base = 17, surfaceTriangles = 29, kind = 33, bounds = 37,
                          restPosition = 61, mass = 73, dragArea = 77, size = 81, strength = 85,
                          breakFrame = 89, axis = 93, ownNode = 105, nodeBox = 106, restTM = 130,
                          end = 182;
};
static_assert(PieceLayout::end == kTndcPieceFixedBytes);

// Two int32 frames, two points of 12 bytes and an int32 piece index: 8 + 24 + 4.
constexpr size_t kArcBytes = 36;
constexpr size_t kPairBytes = 8;

// Uses memcpy because the offsets needn't be aligned. The width written is that of v's type, so a
// field that changes type would run into its neighbour or leave a gap.
template <class T>
void Put(uint8_t* buf, size_t at, const T& v) {
  std::memcpy(buf + at, &v, sizeof v);
}
void PutPoint(uint8_t* buf, size_t at, const Point3& p) { std::memcpy(buf + at, &p, 12); }
void PutBox(uint8_t* buf, size_t at, const Box3& b) {
  PutPoint(buf, at, b.pmin);
  PutPoint(buf, at + 12, b.pmax);
}

template <class T>
T Get(const uint8_t* buf, size_t at) {
  T v;
  std::memcpy(&v, buf + at, sizeof v);
  return v;
}
Point3 GetPoint(const uint8_t* buf, size_t at) {
  Point3 p;
  std::memcpy(&p, buf + at, 12);
  return p;
}
Box3 GetBox(const uint8_t* buf, size_t at) {
  return Box3(GetPoint(buf, at), GetPoint(buf, at + 12));
}

void EncodeFixed(const TnPiece& p, uint8_t* buf) {
  using L = PieceLayout;
  Put(buf, L::node, p.node);
  Put(buf, L::strengthFactor, p.strengthFactor);
  Put(buf, L::group, p.group);
  // Stored as exactly 0 or 1, since DecodeFixed refuses other values.
  Put(buf, L::loose, uint8_t(p.loose ? 1 : 0));
  Put(buf, L::effect, p.effect);
  PutPoint(buf, L::base, p.base);
  Put(buf, L::surfaceTriangles, p.surfaceTriangles);
  Put(buf, L::kind, p.kind);
  PutBox(buf, L::bounds, p.bounds);
  PutPoint(buf, L::restPosition, p.restPosition);
  Put(buf, L::mass, p.mass);
  Put(buf, L::dragArea, p.dragArea);
  Put(buf, L::size, p.size);
  Put(buf, L::strength, p.strength);
  Put(buf, L::breakFrame, p.breakFrame);
  PutPoint(buf, L::axis, p.axis);
  Put(buf, L::ownNode, uint8_t(p.ownNode ? 1 : 0));
  PutBox(buf, L::nodeBox, p.nodeBox);
  for (int r = 0; r < 4; ++r) PutPoint(buf, L::restTM + 12 * size_t(r), p.restTM.GetRow(r));
  Put(buf, L::restTM + 48, uint32_t(p.restTM.GetIdentFlags()));
}

// False (with the reason) when a flag byte or the matrix flags hold a value no writer makes.
bool DecodeFixed(const uint8_t* buf, TnPiece& p, std::string& why) {
  using L = PieceLayout;
  // Taken as raw bytes and tested before p is filled, as a byte other than 0 or 1 copied straight
  // into a bool is undefined.
  const uint8_t loose = buf[L::loose], ownNode = buf[L::ownNode];
  const uint32_t flags = Get<uint32_t>(buf, L::restTM + 48);
  if (loose > 1 || ownNode > 1) {
    why = "a flag byte is neither 0 nor 1";
    return false;
  }
  if ((flags & ~uint32_t(MAT_IDENT)) != 0) {
    why = "the rest matrix has unknown flags";
    return false;
  }
  p.node = Get<uint32_t>(buf, L::node);
  p.strengthFactor = Get<float>(buf, L::strengthFactor);
  p.group = Get<int32_t>(buf, L::group);
  p.loose = loose != 0;
  p.effect = Get<int32_t>(buf, L::effect);
  p.base = GetPoint(buf, L::base);
  p.surfaceTriangles = Get<int32_t>(buf, L::surfaceTriangles);
  p.kind = Get<int32_t>(buf, L::kind);
  p.bounds = GetBox(buf, L::bounds);
  p.restPosition = GetPoint(buf, L::restPosition);
  p.mass = Get<float>(buf, L::mass);
  p.dragArea = Get<float>(buf, L::dragArea);
  p.size = Get<float>(buf, L::size);
  p.strength = Get<float>(buf, L::strength);
  p.breakFrame = Get<int32_t>(buf, L::breakFrame);
  p.axis = GetPoint(buf, L::axis);
  p.ownNode = ownNode != 0;
  p.nodeBox = GetBox(buf, L::nodeBox);
  for (int r = 0; r < 4; ++r) p.restTM.SetRow(r, GetPoint(buf, L::restTM + 12 * size_t(r)));
  // Set after the rows, so the stored flags stand whatever SetRow does to them.
  p.restTM.SetIdentFlags(flags);
  return true;
}

class Writer {
 public:
  explicit Writer(TndcSink& out) : out_(out) {}
  // Once a write fails, ok_ stays false and the sink isn't called again, which lets WriteTndc
  // ignore the results of single calls.
  bool Bytes(const void* data, size_t n) { return ok_ = ok_ && out_.Write(data, n); }
  template <class T>
  bool Value(const T& v) {
    return Bytes(&v, sizeof v);
  }
  // A uint64 count and the elements as they lie in memory.
  template <class T>
  bool Counted(const std::vector<T>& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    return Value(uint64_t(v.size())) && Bytes(v.data(), v.size() * sizeof(T));
  }
  bool ok() const { return ok_; }

 private:
  TndcSink& out_;
  bool ok_ = true;
};

// Wraps the source so that a failed step returns false and leaves its reason in why; a caller has
// to stop at the first false, since nothing here blocks later reads.
class Reader {
 public:
  Reader(TndcSource& in, std::string& why) : in_(in), why_(why) {}
  bool Bytes(void* out, size_t n, const char* what) {
    if (in_.Read(out, n)) return true;
    return Fail(std::string("short read in ") + what);
  }
  template <class T>
  bool Value(T& v, const char* what) {
    return Bytes(&v, sizeof v, what);
  }
  // A count of elements of elementBytes each: at most kTndcMaxElements and no more than the
  // bytes that remain hold, so that nothing is allocated for elements the file lacks.
  bool Count(uint64_t& n, size_t elementBytes, const char* what) {
    if (!Value(n, what)) return false;
    if (n > kTndcMaxElements) return Fail(std::string(what) + " count above the limit");
    // Divides rather than multiplies, so a huge count can't overflow. With 100 bytes left and 12
    // per element the limit is 8.
    if (n > in_.Remaining() / elementBytes)
      return Fail(std::string(what) + " count beyond the end of the file");
    return true;
  }
  template <class T>
  bool Elements(std::vector<T>& v, uint64_t n, const char* what) {
    // Allocates at once, so n must have passed Count with the same element size.
    v.resize(size_t(n));
    return Bytes(v.data(), size_t(n) * sizeof(T), what);
  }
  bool Fail(std::string why) {
    why_ = std::move(why);
    return false;
  }
  uint64_t Remaining() const { return in_.Remaining(); }

 private:
  TndcSource& in_;
  std::string& why_;
};

// The four arrays of piece p, their counts checked against each other before any is read.
bool ReadPieceArrays(Reader& r, TnPiece& p, const TnDestruct& d) {
  // Needs ownNode and breakFrame already decoded into p, and the frame range in d.
  uint64_t n = 0;
  if (!r.Count(n, 12, "corners")) return false;
  if (n % 3 != 0) return r.Fail("corner count not a multiple of 3");
  if (p.ownNode && n != 0) return r.Fail("an own-node piece with triangles");
  if (!r.Elements(p.corners, n, "corners")) return false;
  if (!r.Count(n, 2, "material ids")) return false;
  // One id per triangle: 6 corners need 2 ids, and the UVWs below must number 0 or 6.
  if (n != p.corners.size() / 3) return r.Fail("material ids do not match the triangles");
  if (!r.Elements(p.materialIds, n, "material ids")) return false;
  for (uint16_t id : p.materialIds)
    if (id < kTnFirstPieceMaterial) return r.Fail("a material id below 10");
  if (!r.Count(n, 12, "corner UVWs")) return false;
  if (n != 0 && n != p.corners.size()) return r.Fail("corner UVWs do not match the corners");
  if (!r.Elements(p.cornerUvw, n, "corner UVWs")) return false;
  if (!r.Count(n, 4, "track")) return false;
  if (n % kTnTrackStride != 0) return r.Fail("track not a whole number of samples");
  if (!p.Breaks()) {
    if (n != 0) return r.Fail("a track on a piece that never breaks");
  } else {
    // 64-bit frame arithmetic: no break frame or range in the file can overflow it.
    const int64_t b = p.breakFrame;
    if (b < d.firstFrame || b > d.lastFrame) return r.Fail("break frame outside the range");
    // One sample per frame from the break to the last frame: a break at 90 in a range that ends at
    // 100 allows 11.
    if (int64_t(n / kTnTrackStride) > int64_t(d.lastFrame) - b + 1)
      return r.Fail("track longer than the range");
  }
  return r.Elements(p.track, n, "track");
}

bool ReadAll(TndcSource& in, uint64_t key, TnCachedDestruction& out, std::string& why) {
  Reader r(in, why);
  // Read in steps, so that a file is refused with the reason that fits: magic first, then version,
  // then key, and only then the rest.
  uint8_t header[kTndcHeaderBytes];
  if (!r.Bytes(header, 4, "header")) return false;
  if (Get<uint32_t>(header, 0) != kTndcMagic) return r.Fail("not a TNDC file");
  if (!r.Bytes(header + 4, 4, "header")) return false;
  if (Get<int32_t>(header, 4) != kTndcVersion) return r.Fail("version not 1");
  if (!r.Bytes(header + 8, 8, "header")) return false;
  if (Get<uint64_t>(header, 8) != key) return r.Fail("made for another key");
  if (!r.Bytes(header + 16, kTndcHeaderBytes - 16, "header")) return false;

  auto d = std::make_shared<TnDestruct>();
  d->firstFrame = Get<int32_t>(header, 16);
  d->lastFrame = Get<int32_t>(header, 20);
  d->triangles = Get<uint64_t>(header, 24);
  const uint64_t pieces = Get<uint64_t>(header, 32);
  if (pieces > kTndcMaxPieces) return r.Fail("piece count above the limit");
  // Each piece takes at least kTndcEmptyPieceBytes, so this bounds the resize below by the size of
  // the source.
  if (pieces > r.Remaining() / kTndcEmptyPieceBytes)
    return r.Fail("piece count beyond the end of the file");
  d->pieces.resize(size_t(pieces));
  uint8_t fixed[kTndcPieceFixedBytes];
  for (TnPiece& p : d->pieces) {
    if (!r.Bytes(fixed, sizeof fixed, "a piece")) return false;
    if (!DecodeFixed(fixed, p, why)) return false;
    if (!ReadPieceArrays(r, p, *d)) return false;
  }

  uint64_t n = 0;
  if (!r.Count(n, kPairBytes, "first breaks")) return false;
  for (uint64_t i = 0; i < n; ++i) {
    uint8_t pair[kPairBytes];
    if (!r.Bytes(pair, sizeof pair, "first breaks")) return false;
    const int32_t frame = Get<int32_t>(pair, 4);
    if (frame < d->firstFrame || frame > d->lastFrame)
      return r.Fail("first break outside the range");
    d->firstBreak[Get<uint32_t>(pair, 0)] = frame;  // a repeated handle keeps the later frame
  }
  if (!r.Count(n, 4, "material nodes") || !r.Elements(d->materialNodes, n, "material nodes"))
    return false;

  std::vector<TnBurstEvent> bursts;
  if (!r.Count(n, sizeof(TnBurstEvent), "bursts") || !r.Elements(bursts, n, "bursts"))
    return false;

  std::vector<TnSparkArc> arcs;
  if (!r.Count(n, kArcBytes, "spark arcs")) return false;
  arcs.resize(size_t(n));
  // Arcs are unpacked field by field, so their layout in memory may differ from the 36 bytes in
  // the file.
  for (TnSparkArc& a : arcs) {
    uint8_t buf[kArcBytes];
    if (!r.Bytes(buf, sizeof buf, "spark arcs")) return false;
    a.startFrame = Get<int32_t>(buf, 0);
    a.endFrame = Get<int32_t>(buf, 4);
    a.a = GetPoint(buf, 8);
    a.b = GetPoint(buf, 20);
    a.piece = Get<int32_t>(buf, 32);
    // Keeps the index valid for d->pieces.
    if (a.piece < 0 || uint64_t(a.piece) >= pieces) return r.Fail("an arc of no piece");
  }
  // Leftover bytes mean the counts don't describe this source, so it is refused as a whole.
  if (r.Remaining() != 0) return r.Fail("bytes after the last spark arc");

  out.destruct = std::move(d);
  out.bursts = std::move(bursts);
  out.arcs = std::move(arcs);
  return true;
}

}  // namespace

bool TndcBytes::Write(const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  bytes.insert(bytes.end(), p, p + n);
  return true;
}

bool TndcAtomicSink::Write(const void* data, size_t n) { return file_.Write(data, n); }

// A null pointer counts as empty whatever size says, so a later read can't follow it.
TndcMemorySource::TndcMemorySource(const void* data, size_t size)
    : data_(static_cast<const uint8_t*>(data)), size_(data ? size : 0) {}

bool TndcMemorySource::Read(void* out, size_t bytes) {
  // Subtracting keeps a huge request from overflowing, as pos_ never passes size_. A short read
  // uses up the source, so later reads of one byte or more fail too.
  if (bytes > size_ - pos_) {
    pos_ = size_;
    return false;
  }
  if (bytes) std::memcpy(out, data_ + pos_, bytes);
  pos_ += bytes;
  return true;
}

TndcFileSource::~TndcFileSource() {
  if (file_) std::fclose(file_);
}

bool TndcFileSource::Open(const std::wstring& path) {
  if (file_) std::fclose(file_);
  // Stays zero when opening or sizing fails, so reads of one byte or more are refused.
  remaining_ = 0;
  file_ = std::fopen(platform::ToUtf8(path).c_str(), "rb");
  if (!file_) return false;
  // The size bounds every count; a file that changes under the reader ends in a short read.
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(platform::ToPath(path), ec);
  // The file stays open here; the next Open or the destructor closes it.
  if (ec) return false;
  remaining_ = uint64_t(size);
  return true;
}

bool TndcFileSource::Read(void* out, size_t bytes) {
  // A request past the end is refused before the file is touched, and remaining_ keeps its value.
  if (!file_ || bytes > remaining_) return false;
  if (bytes && std::fread(out, 1, bytes, file_) != bytes) {
    remaining_ = 0;
    return false;
  }
  remaining_ -= bytes;
  return true;
}

bool WriteTndc(TndcSink& out, uint64_t key, const TnDestruct& d,
               const std::vector<TnBurstEvent>& bursts, const std::vector<TnSparkArc>& arcs) {
  Writer w(out);
  uint8_t header[kTndcHeaderBytes];
  Put(header, 0, kTndcMagic);
  Put(header, 4, kTndcVersion);
  Put(header, 8, key);
  Put(header, 16, d.firstFrame);
  Put(header, 20, d.lastFrame);
  Put(header, 24, d.triangles);
  Put(header, 32, uint64_t(d.pieces.size()));
  w.Bytes(header, sizeof header);
  uint8_t fixed[kTndcPieceFixedBytes];
  for (const TnPiece& p : d.pieces) {
    // Stops encoding pieces once the sink has failed.
    if (!w.ok()) return false;
    EncodeFixed(p, fixed);
    w.Bytes(fixed, sizeof fixed);
    w.Counted(p.corners);
    w.Counted(p.materialIds);
    w.Counted(p.cornerUvw);
    w.Counted(p.track);
  }
  w.Value(uint64_t(d.firstBreak.size()));
  for (const auto& [node, frame] : d.firstBreak) {
    uint8_t pair[kPairBytes];
    Put(pair, 0, node);
    Put(pair, 4, frame);
    w.Bytes(pair, sizeof pair);
  }
  w.Counted(d.materialNodes);
  w.Counted(bursts);
  w.Value(uint64_t(arcs.size()));
  for (const TnSparkArc& a : arcs) {
    uint8_t buf[kArcBytes];
    Put(buf, 0, a.startFrame);
    Put(buf, 4, a.endFrame);
    PutPoint(buf, 8, a.a);
    PutPoint(buf, 20, a.b);
    Put(buf, 32, a.piece);
    w.Bytes(buf, sizeof buf);
  }
  return w.ok();
}

bool ReadTndc(TndcSource& in, uint64_t key, TnCachedDestruction& out, std::string* why) {
  std::string reason;
  bool ok = false;
  // The counts are bounded, but a resize within the bounds can still run out of memory; that
  // becomes a plain failure here. Other exceptions pass through.
  try {
    ok = ReadAll(in, key, out, reason);
  } catch (const std::bad_alloc&) {
    reason = "out of memory";
  } catch (const std::length_error&) {
    reason = "out of memory";
  }
  // Cleared on success, so a caller that reuses the string doesn't see an old reason.
  if (why) *why = ok ? std::string() : reason;
  return ok;
}

}  // namespace tn
