/*
 * Stores a value over time as either one constant or a list of keys blended linearly (rotations by
 * slerp), for floats, positions, rotations and scales. Reads go through ValueAt, which sorts the
 * keys if needed and narrows the caller's validity interval. Writes go through Set, which keys the
 * value while animating and otherwise shifts the whole track. The constant counts only while there
 * are no keys. Edits by index may leave the list unsorted until a later call needs the order, and
 * edits end by notifying the dependents.
 */
#include "host/KeyTrack.h"

#include <algorithm>
#include <cstring>

#include "host/Animate.h"
#include "host/ILoad.h"
#include "host/ISave.h"
#include "host/Matrix3.h"
#include "host/RemapDir.h"

namespace host {

namespace {

// These ids are part of the saved format: Load finds its data by them and passes over other
// chunks, so changing one makes existing data go unread.
constexpr USHORT kConstantChunk = 0x0100;
constexpr USHORT kKeysChunk = 0x0110;

float Interp(float a, float b, float u) {
  return a + (b - a) * u;
}
Point3 Interp(const Point3& a, const Point3& b, float u) {
  return a + (b - a) * u;
}
Quat Interp(const Quat& a, const Quat& b, float u) {
  return Slerp(a, b, u);
}
// The factors blend linearly, while the axis rotation they act along turns separately by slerp.
ScaleValue Interp(const ScaleValue& a, const ScaleValue& b, float u) {
  return ScaleValue(a.s + (b.s - a.s) * u, Slerp(a.q, b.q, u));
}

// A keyed track set while not animating moves every key by the change from `from` to `to`.
float Offset(float key, float from, float to) {
  return key + (to - from);
}
Point3 Offset(const Point3& key, const Point3& from, const Point3& to) {
  return key + (to - from);
}
Quat Offset(const Quat& key, const Quat& from, const Quat& to) {
  // from.Inverse() * to is the turn between the two values; normalizing keeps rounding from
  // building up over repeated edits.
  return Normalize(key * (from.Inverse() * to));
}
ScaleValue Offset(const ScaleValue& key, const ScaleValue& from, const ScaleValue& to) {
  Point3 s = key.s;
  // Scale changes by ratio, not by difference: a key of 2 moved from 1 to 3 becomes 6. A zero in
  // from has no ratio, so that axis takes the new factor directly. Every key also takes the new
  // axis rotation.
  for (int i = 0; i < 3; ++i) s[i] = from.s[i] != 0.0f ? s[i] * (to.s[i] / from.s[i]) : to.s[i];
  return ScaleValue(s, to.q);
}

// Appends the floats' raw bytes, four each. What each Put overload writes must add up to
// Traits::kValueBytes and match the order its Get reads, or Load refuses or misreads the data.
void PutFloats(std::vector<std::uint8_t>& out, const float* f, int n) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(f);
  out.insert(out.end(), p, p + 4 * n);
}
void Put(std::vector<std::uint8_t>& out, float v) {
  PutFloats(out, &v, 1);
}
void Put(std::vector<std::uint8_t>& out, const Point3& v) {
  const float f[3] = {v.x, v.y, v.z};
  PutFloats(out, f, 3);
}
void Put(std::vector<std::uint8_t>& out, const Quat& v) {
  const float f[4] = {v.x, v.y, v.z, v.w};
  PutFloats(out, f, 4);
}
void Put(std::vector<std::uint8_t>& out, const ScaleValue& v) {
  Put(out, v.s);
  Put(out, v.q);
}

float GetF(const std::uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}
void Get(const std::uint8_t* p, float* v) {
  *v = GetF(p);
}
void Get(const std::uint8_t* p, Point3* v) {
  *v = Point3(GetF(p), GetF(p + 4), GetF(p + 8));
}
void Get(const std::uint8_t* p, Quat* v) {
  *v = Quat(GetF(p), GetF(p + 4), GetF(p + 8), GetF(p + 12));
}
void Get(const std::uint8_t* p, ScaleValue* v) {
  Get(p, &v->s);
  // The rotation starts at byte 12, after the three scale floats.
  Get(p + 12, &v->q);
}

void ApplyRelative(float v, void* val) {
  *static_cast<float*>(val) += v;
}
// For positions, rotations and scales the relative target is a Matrix3, not a value of the track's
// own type; only the float track adds to a plain float.
void ApplyRelative(const Point3& v, void* val) {
  static_cast<Matrix3*>(val)->PreTranslate(v);
}
void ApplyRelative(const Quat& v, void* val) {
  static_cast<Matrix3*>(val)->PreRotate(v);
}
void ApplyRelative(const ScaleValue& v, void* val) {
  Matrix3* m = static_cast<Matrix3*>(val);
  *m = ScaleValueMatrix(v) * *m;
}

// In a relative write, only floats add to the current value; for the other kinds the incoming
// value replaces it.
template <class V>
V AddRelative(const V&, const V& v) {
  return v;
}
template <>
float AddRelative<float>(const float& current, const float& v) {
  return current + v;
}

}  // namespace

Matrix3 ScaleValueMatrix(const ScaleValue& s) {
  Matrix3 axes;
  s.q.MakeMatrix(axes);
  // Turns into the scale's own axes, scales there and turns back, so the factors act along the
  // axes given by q.
  return Inverse(axes) * ScaleMatrix(s.s) * axes;
}

template <class Traits>
void KeyTrack<Traits>::EnsureSorted() {
  if (sorted_) return;
  // Stable, so keys at the same time keep the order in which they were stored.
  std::stable_sort(keys_.begin(), keys_.end(),
                   [](const Key& a, const Key& b) { return a.time < b.time; });
  sorted_ = true;
}

// Keys of 10 at time 0 and 20 at time 100 give 12.5 at time 25, valid for that instant only.
// Before the first and after the last key the end value holds, and valid is narrowed to that side.
// With no key or a single one the value never changes, so valid is left alone.
template <class Traits>
typename KeyTrack<Traits>::Value KeyTrack<Traits>::ValueAt(TimeValue t, Interval* valid) {
  if (keys_.empty()) return constant_;
  EnsureSorted();
  if (keys_.size() == 1) return keys_.front().val;
  if (t <= keys_.front().time) {
    if (valid) *valid &= Interval(TIME_NegInfinity, keys_.front().time);
    return keys_.front().val;
  }
  if (t >= keys_.back().time) {
    if (valid) *valid &= Interval(keys_.back().time, TIME_PosInfinity);
    return keys_.back().val;
  }
  // t lies strictly between the first and last key times here, so hi is neither begin nor end, and
  // lo->time <= t < hi->time keeps the span above zero.
  auto hi = std::upper_bound(keys_.begin(), keys_.end(), t,
                             [](TimeValue tt, const Key& k) { return tt < k.time; });
  auto lo = hi - 1;
  if (valid) *valid &= Interval(t, t);
  // In double: keys may lie anywhere in the time range, and their difference overflows an int.
  const double span = static_cast<double>(hi->time) - static_cast<double>(lo->time);
  const float u =
      static_cast<float>((static_cast<double>(t) - static_cast<double>(lo->time)) / span);
  return Interp(lo->val, hi->val, u);
}

template <class Traits>
void KeyTrack<Traits>::Set(TimeValue t, const Value& v) {
  if (Animating()) {
    EnsureSorted();
    // A key at exactly this time is overwritten; otherwise the new one goes in at its sorted
    // place, so the list needs no sorting afterwards.
    auto it = std::find_if(keys_.begin(), keys_.end(), [t](const Key& k) { return k.time == t; });
    if (it != keys_.end()) {
      it->val = v;
    } else {
      Key k;
      k.time = t;
      k.val = v;
      keys_.insert(std::upper_bound(keys_.begin(), keys_.end(), k,
                                    [](const Key& a, const Key& b) { return a.time < b.time; }),
                   k);
    }
  } else if (keys_.empty()) {
    constant_ = v;
  } else {
    // Taken before the loop changes the keys it is computed from. With keys 10 and 20 at times 0
    // and 100, setting 18 at time 50 finds 15 there and moves the keys to 13 and 23.
    const Value from = ValueAt(t);
    for (Key& k : keys_) k.val = Offset(k.val, from, v);
  }
  Changed();
}

template <class Traits>
void KeyTrack<Traits>::GetClassName(MSTR& name, bool) const {
  name = Traits::Name();
}

// val must point to the track's value type for an absolute read, and to the target of
// ApplyRelative for a relative one. Null is ignored and leaves valid untouched.
template <class Traits>
void KeyTrack<Traits>::GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method) {
  if (!val) return;
  const Value v = ValueAt(t, &valid);
  if (method == CTRL_RELATIVE)
    ApplyRelative(v, val);
  else
    *static_cast<Value*>(val) = v;
}

template <class Traits>
void KeyTrack<Traits>::SetValue(TimeValue t, void* val, int, GetSetMethod method) {
  if (!val) return;
  const Value& in = *static_cast<const Value*>(val);
  Set(t, method == CTRL_RELATIVE ? AddRelative(ValueAt(t), in) : in);
}

template <class Traits>
void* KeyTrack<Traits>::GetInterface(ULONG id) {
  // The cast matters: the caller gets a bare void*, which must already hold the address of the
  // IKeyControl part.
  if (id == I_KEYCONTROL) return static_cast<IKeyControl*>(this);
  return Control::GetInterface(id);
}

template <class Traits>
TimeValue KeyTrack<Traits>::GetKeyTime(int i) {
  EnsureSorted();
  // An index out of range gives 0, which looks the same as a key at time 0; check against NumKeys
  // first.
  return i >= 0 && i < NumKeys() ? keys_[static_cast<size_t>(i)].time : 0;
}

template <class Traits>
ReferenceTarget* KeyTrack<Traits>::Clone(RemapDir& remap) {
  auto* copy = new KeyTrack<Traits>;
  copy->keys_ = keys_;
  copy->sorted_ = sorted_;
  copy->constant_ = constant_;
  BaseClone(this, copy, remap);
  return copy;
}

// The constant is written even when keys exist, and the key chunk even when empty. A key is 4
// bytes of time, 4 of flags and then the value, with no count stored: three float keys take 36
// bytes.
template <class Traits>
IOResult KeyTrack<Traits>::Save(ISave* isave) {
  std::vector<std::uint8_t> buf;
  Put(buf, constant_);
  ULONG nb = 0;
  isave->BeginChunk(kConstantChunk);
  IOResult r = isave->Write(buf.data(), static_cast<ULONG>(buf.size()), &nb);
  // Closed before the result is checked, so a failed write still leaves the chunks balanced.
  isave->EndChunk();
  if (r != IO_OK) return r;
  EnsureSorted();
  buf.clear();
  for (const Key& k : keys_) {
    std::uint32_t head[2];
    std::memcpy(&head[0], &k.time, 4);
    head[1] = k.flags;
    const auto* p = reinterpret_cast<const std::uint8_t*>(head);
    buf.insert(buf.end(), p, p + 8);
    Put(buf, k.val);
  }
  isave->BeginChunk(kKeysChunk);
  r = isave->Write(buf.data(), static_cast<ULONG>(buf.size()), &nb);
  isave->EndChunk();
  return r;
}

template <class Traits>
IOResult KeyTrack<Traits>::Load(ILoad* iload) {
  constexpr size_t kKeyBytes = 8 + Traits::kValueBytes;
  IOResult res;
  while ((res = iload->OpenChunk()) == IO_OK) {
    const ULONGLONG len = iload->CurChunkLengthLL();
    std::vector<std::uint8_t> buf;
    bool ok = true;
    if (iload->CurChunkID() == kConstantChunk || iload->CurChunkID() == kKeysChunk) {
      // Read takes a 32-bit length, so a longer chunk is refused before the buffer is sized.
      ok = len <= 0xFFFFFFFFull;
      if (ok) {
        buf.resize(static_cast<size_t>(len));
        ULONG nb = 0;
        ok = len == 0 || iload->Read(buf.data(), static_cast<ULONG>(len), &nb) == IO_OK;
      }
    }
    if (ok && iload->CurChunkID() == kConstantChunk) {
      ok = len == static_cast<ULONGLONG>(Traits::kValueBytes);
      if (ok) Get(buf.data(), &constant_);
    } else if (ok && iload->CurChunkID() == kKeysChunk) {
      // The length must be a whole number of keys, and the count follows from it; an empty chunk
      // gives an empty list.
      ok = len % kKeyBytes == 0;
      if (ok) {
        std::vector<Key> keys(static_cast<size_t>(len / kKeyBytes));
        for (size_t i = 0; i < keys.size(); ++i) {
          const std::uint8_t* p = buf.data() + i * kKeyBytes;
          std::memcpy(&keys[i].time, p, 4);
          std::memcpy(&keys[i].flags, p + 4, 4);
          Get(p + 8, &keys[i].val);
        }
        // The old keys are replaced only once the new ones are fully decoded, then sorted at once,
        // whatever order they were saved in.
        keys_ = std::move(keys);
        sorted_ = false;
        EnsureSorted();
      }
    }
    iload->CloseChunk();
    if (!ok) return IO_ERROR;
  }
  // Running out of chunks (IO_END) is the normal end, not a failure.
  return res == IO_ERROR ? IO_ERROR : IO_OK;
}

// Shrinking drops the latest keys; growing repeats the last key's time and value, which keeps the
// list sorted. Keys at 0 and 100 grown to four add two more at 100. At n = 0 the track falls back
// to its constant.
template <class Traits>
void KeyTrack<Traits>::SetNumKeys(int n) {
  if (n < 0) n = 0;
  EnsureSorted();
  Key fill;
  fill.time = 0;
  fill.val = keys_.empty() ? constant_ : keys_.back().val;
  if (!keys_.empty()) fill.time = keys_.back().time;
  keys_.resize(static_cast<size_t>(n), fill);
  Changed();
}

template <class Traits>
void KeyTrack<Traits>::GetKey(int i, IKey* key) {
  // key must really be this track's Key type, as the cast is unchecked. Unlike GetKeyTime this
  // does not sort, so the index means the current storage order.
  if (!key || i < 0 || i >= NumKeys()) return;
  *static_cast<Key*>(key) = keys_[static_cast<size_t>(i)];
}

template <class Traits>
void KeyTrack<Traits>::SetKey(int i, IKey* key) {
  if (!key || i < 0 || i >= NumKeys()) return;
  keys_[static_cast<size_t>(i)] = *static_cast<Key*>(key);
  // The key stays at index i for now, but the next call that sorts may move it, so indexes are
  // reliable only until then.
  sorted_ = false;
  Changed();
}

template <class Traits>
int KeyTrack<Traits>::AppendKey(IKey* key) {
  if (!key) return -1;
  keys_.push_back(*static_cast<Key*>(key));
  // Appending at or after the previous last time keeps the flag as it was; an earlier time, such
  // as 50 after 100, clears it. An unsorted list of two or more is never marked sorted here.
  sorted_ = keys_.size() < 2 || keys_[keys_.size() - 2].time <= keys_.back().time ? sorted_ : false;
  Changed();
  return NumKeys() - 1;
}

template <class Traits>
void KeyTrack<Traits>::SortKeys() {
  EnsureSorted();
  Changed();
}

template <class Traits>
void KeyTrack<Traits>::Changed() {
  // Sent after the data is in place, so a dependent that reads back gets the new value.
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

// The method bodies live in this source file, so other files can link only to the kinds listed
// here. A new kind needs its traits, its own overloads of the helpers above and a line here.
template class KeyTrack<FloatTrackTraits>;
template class KeyTrack<PositionTrackTraits>;
template class KeyTrack<RotationTrackTraits>;
template class KeyTrack<ScaleTrackTraits>;

}  // namespace host

// The new track has no keys, so it reads as its constant until one is added.
Control* NewDefaultFloatController() {
  return new host::LinearFloatControl;
}
