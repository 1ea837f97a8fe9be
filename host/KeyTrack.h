#pragma once
// Keyed controllers with linear interpolation between keys: floats and positions linearly,
// rotations by spherical interpolation, scales linearly (their axis rotation by slerp). Before
// the first key the value is the first key's, after the last the last key's; without keys it is
// the controller's constant value.
//
// Setting a value while animating keys it at that time (replacing a key there). Setting it while
// not animating changes the constant of a track without keys; on a keyed track it moves every key
// by the change (the key at that time, or the value there, becomes the new value).
#include <vector>

#include "host/BuiltinClassIDs.h"
#include "host/Control.h"
#include "host/ScaleValue.h"

class Matrix3;

namespace host {

struct FloatTrackTraits {
  using Value = float;
  using Key = ILinFloatKey;
  static constexpr ULONG kClassA = LININTERP_FLOAT_CLASS_ID;
  static constexpr SClass_ID kSuperClass = CTRL_FLOAT_CLASS_ID;
  static constexpr int kValueBytes = 4;
  static const wchar_t* Name() { return L"Linear Float"; }
  static Value Default() { return 0.0f; }
};

struct PositionTrackTraits {
  using Value = Point3;
  using Key = ILinPoint3Key;
  static constexpr ULONG kClassA = LININTERP_POSITION_CLASS_ID;
  static constexpr SClass_ID kSuperClass = CTRL_POSITION_CLASS_ID;
  static constexpr int kValueBytes = 12;
  static const wchar_t* Name() { return L"Linear Position"; }
  static Value Default() { return Point3(0.0f, 0.0f, 0.0f); }
};

struct RotationTrackTraits {
  using Value = Quat;
  using Key = ILinRotKey;
  static constexpr ULONG kClassA = LININTERP_ROTATION_CLASS_ID;
  static constexpr SClass_ID kSuperClass = CTRL_ROTATION_CLASS_ID;
  static constexpr int kValueBytes = 16;
  static const wchar_t* Name() { return L"Linear Rotation"; }
  static Value Default() { return Quat(); }
};

struct ScaleTrackTraits {
  using Value = ScaleValue;
  using Key = ILinScaleKey;
  static constexpr ULONG kClassA = LININTERP_SCALE_CLASS_ID;
  static constexpr SClass_ID kSuperClass = CTRL_SCALE_CLASS_ID;
  static constexpr int kValueBytes = 28;
  static const wchar_t* Name() { return L"Linear Scale"; }
  static Value Default() { return ScaleValue(); }
};

template <class Traits>
class KeyTrack : public Control, public IKeyControl {
 public:
  using Value = typename Traits::Value;
  using Key = typename Traits::Key;

  KeyTrack() = default;

  /// The value at t; valid (when given) is narrowed to where it holds.
  Value ValueAt(TimeValue t, Interval* valid = nullptr);
  /// Sets the value at t as described above.
  void Set(TimeValue t, const Value& v);
  /// The constant used without keys.
  const Value& Constant() const { return constant_; }

  void GetClassName(MSTR& name, bool localized = true) const override;
  Class_ID ClassID() override { return Class_ID(Traits::kClassA, 0); }
  SClass_ID SuperClassID() override { return Traits::kSuperClass; }
  /// ABSOLUTE: val is a Value*. RELATIVE: floats add to *val; the other tracks take a Matrix3*
  /// and apply their value before it (PreTranslate, PreRotate, PreScale).
  void GetValue(TimeValue t, void* val, Interval& valid,
                GetSetMethod method = CTRL_ABSOLUTE) override;
  /// val is a Value*; RELATIVE adds for floats and is absolute for the others.
  void SetValue(TimeValue t, void* val, int commit = 1,
                GetSetMethod method = CTRL_ABSOLUTE) override;
  void* GetInterface(ULONG id) override;
  BaseInterface* GetInterface(Interface_ID id) override { return Control::GetInterface(id); }
  BOOL IsAnimated() override { return keys_.empty() ? FALSE : TRUE; }
  int NumKeys() override { return static_cast<int>(keys_.size()); }
  TimeValue GetKeyTime(int i) override;
  ReferenceTarget* Clone(RemapDir& remap) override;
  IOResult Save(ISave* isave) override;
  IOResult Load(ILoad* iload) override;

  int GetNumKeys() override { return NumKeys(); }
  void SetNumKeys(int n) override;
  void GetKey(int i, IKey* key) override;
  void SetKey(int i, IKey* key) override;
  int AppendKey(IKey* key) override;
  void SortKeys() override;
  int GetKeySize() override { return static_cast<int>(sizeof(Key)); }

 private:
  void Changed();
  void EnsureSorted();

  std::vector<Key> keys_;
  bool sorted_ = true;
  Value constant_ = Traits::Default();
};

using LinearFloatControl = KeyTrack<FloatTrackTraits>;
using LinearPositionControl = KeyTrack<PositionTrackTraits>;
using LinearRotationControl = KeyTrack<RotationTrackTraits>;
using LinearScaleControl = KeyTrack<ScaleTrackTraits>;

extern template class KeyTrack<FloatTrackTraits>;
extern template class KeyTrack<PositionTrackTraits>;
extern template class KeyTrack<RotationTrackTraits>;
extern template class KeyTrack<ScaleTrackTraits>;

/// The matrix of a scale along rotated axes.
Matrix3 ScaleValueMatrix(const ScaleValue& s);

}  // namespace host
