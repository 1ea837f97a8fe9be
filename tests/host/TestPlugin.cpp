// A small plug-in library for the loader tests: a procedural box whose size is keyed through a
// float controller held as a reference (as a parameter block would be), with data of its own in
// the scene file, and a plain reference-target class.
#include <cstdint>
#include <vector>

#include "host/Max.h"
#include "platform/Module.h"

namespace {

// Class IDs are written to scene files and pick the class on load, so they must stay fixed. The
// two differ in their first number only.
constexpr Class_ID kBoxClassID(0x7e570b01, 0x1a2b3c4d);
constexpr Class_ID kTagClassID(0x7e570b02, 0x1a2b3c4d);
// Chunk ids are part of the file format: Save writes them and Load matches on them, so both must
// use the same values.
constexpr USHORT kLabelChunk = 0x0200;
constexpr USHORT kMarksChunk = 0x0201;

// Counts calls of LibInitialize. Its address also serves Module() as a spot known to lie inside
// this library.
int gInitialised = 0;

// Saved as raw bytes, 8 for each mark, so changing the fields or their order changes the file
// format.
struct Mark {
  std::int32_t frame;
  float value;
};

class PlaceCB : public CreateMouseCallBack {
 public:
  int proc(ViewExp* vpt, int msg, int point, int, IPoint2 m, Matrix3& mat) override {
    if (!vpt || !vpt->IsAlive()) return CREATE_ABORT;
    if (msg == MOUSE_POINT || msg == MOUSE_MOVE) {
      // The first click is point 0 and places the box. Whatever comes after it, a move or a second
      // click, ends the creation, since there is no size to drag.
      if (point > 0) return CREATE_STOP;
      IPoint2 snapped;
      // Sets the position only; any rotation already in the matrix stays.
      mat.SetTrans(vpt->SnapPoint(m, snapped, nullptr, 0));
      return CREATE_CONTINUE;
    }
    return msg == MOUSE_ABORT ? CREATE_ABORT : CREATE_CONTINUE;
  }
} gPlaceCB;

class TestBox : public SimpleObject2 {
 public:
  TestBox() {
    // Keeps the starting value from being recorded as a key if animating is switched on while a
    // box is made.
    AnimateSuspend noKeys;
    Control* size = NewDefaultFloatController();
    float v = 10.0f;
    size->SetValue(0, &v);
    // Goes through ReplaceReference so the box is registered as a dependent of the controller; it
    // calls SetReference below, which fills size_.
    ReplaceReference(1, size);
  }

  // Returns the size at time t and narrows the caller's interval to the span where it holds.
  // Without a controller the size is 0 and the interval is left as it was.
  float Size(TimeValue t, Interval* valid = nullptr) {
    float v = 0.0f;
    Interval iv = FOREVER;
    if (size_) size_->GetValue(t, &v, iv);
    if (valid) *valid &= iv;
    return v;
  }

  void BuildMesh(TimeValue t) override {
    Interval valid = FOREVER;
    // Half the width, because the box is centred in x and y but stands on z = 0. A size of 10
    // gives h = 5 and a box from (-5, -5, 0) to (5, 5, 10).
    const float h = 0.5f * Size(t, &valid);
    mesh.setNumVerts(8);
    // Box3 numbers its corners by bits: 1 for the far x, 2 for the far y, 4 for the far z. The
    // face table depends on that order.
    for (int i = 0; i < 8; ++i) mesh.setVert(i, Box3(Point3(-h, -h, 0), Point3(h, h, 2 * h))[i]);
    // Two triangles for each of the six sides, wound so that the normals point outward. The first
    // pair is the bottom, corners 0 to 3.
    static const int kFaces[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6},
                                      {0, 1, 5}, {0, 5, 4}, {2, 6, 7}, {2, 7, 3},
                                      {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    mesh.setNumFaces(12);
    for (int f = 0; f < 12; ++f) mesh.faces[f].setVerts(kFaces[f][0], kFaces[f][1], kFaces[f][2]);
    // Tells the base class how long this mesh stays good. With a keyed size it covers just part of
    // the time range, so the mesh is built again outside it.
    ivalid = valid;
  }

  void GetClassName(MSTR& s, bool) const override { s = L"TestBox"; }
  Class_ID ClassID() override { return kBoxClassID; }
  const MCHAR* GetObjectName(bool) const override { return L"TestBox"; }
  CreateMouseCallBack* GetCreateMouseCallBack() override { return &gPlaceCB; }

  // Reference 0 is the base class's and 1 is the size controller. GetReference and SetReference
  // must keep the same split.
  int NumRefs() override { return 2; }
  RefTargetHandle GetReference(int i) override {
    return i == 1 ? size_ : SimpleObject2::GetReference(i);
  }

  ReferenceTarget* Clone(RemapDir& remap) override {
    auto* copy = new TestBox;
    // The constructor has already given the copy a default controller; this replaces it. Cloning
    // through remap keeps a controller shared by several cloned objects shared among the copies.
    copy->ReplaceReference(1, remap.CloneRef(size_));
    copy->label_ = label_;
    copy->marks_ = marks_;
    BaseClone(this, copy, remap);
    return copy;
  }

  // Writes the base data first, then the label, then the marks if there are any. Load must read in
  // the same order, base data before chunks.
  IOResult Save(ISave* isave) override {
    IOResult r = ReferenceMaker::Save(isave);
    if (r != IO_OK) return r;
    isave->BeginChunk(kLabelChunk);
    r = isave->WriteWString(label_);
    isave->EndChunk();
    if (r != IO_OK || marks_.empty()) return r;
    const auto count = static_cast<std::int32_t>(marks_.size());
    ULONG nb = 0;
    isave->BeginChunk(kMarksChunk);
    // The count goes ahead of the marks so Load can size its array. Three marks make a chunk of 4
    // + 3 * 8 = 28 bytes.
    isave->Write(&count, 4, &nb);
    r = isave->Write(marks_.data(), static_cast<ULONG>(marks_.size() * sizeof(Mark)), &nb);
    isave->EndChunk();
    return r;
  }

  IOResult Load(ILoad* iload) override {
    IOResult r = ReferenceMaker::Load(iload);
    if (r != IO_OK) return r;
    // Runs until no chunk is left. Chunks with another id are opened and closed without being
    // read, which lets the file hold data this class does not know.
    while (iload->OpenChunk() == IO_OK) {
      if (iload->CurChunkID() == kLabelChunk) {
        if (iload->ReadWStringChunk(label_) != IO_OK) return IO_ERROR;
      } else if (iload->CurChunkID() == kMarksChunk) {
        std::int32_t count = 0;
        ULONG nb = 0;
        if (iload->Read(&count, 4, &nb) != IO_OK) return IO_ERROR;
        // A count outside 1 to 1000 is passed over, so a damaged one, negative or huge, does not
        // decide how much memory is taken.
        if (count >= 1 && count <= 1000) {
          std::vector<Mark> marks(static_cast<size_t>(count));
          if (iload->Read(marks.data(), static_cast<ULONG>(marks.size() * sizeof(Mark)), &nb) !=
              IO_OK)
            return IO_ERROR;
          // Assigned after the read succeeded; a failed read leaves the old marks in place.
          marks_ = marks;
        }
      }
      iload->CloseChunk();
    }
    return IO_OK;
  }

  MSTR label_;
  std::vector<Mark> marks_;

 protected:
  // Only stores the pointer. Callers go through ReplaceReference, which does the bookkeeping
  // around it. A target that is not a Control ends up as null.
  void SetReference(int i, RefTargetHandle rtarg) override {
    if (i == 1)
      size_ = dynamic_cast<Control*>(rtarg);
    else
      SimpleObject2::SetReference(i, rtarg);
  }

 private:
  Control* size_ = nullptr;
};

class TestTag : public ReferenceTarget {
 public:
  Class_ID ClassID() override { return kTagClassID; }
  SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
  void GetClassName(MSTR& s, bool) const override { s = L"TestTag"; }
};

// Finds this library's handle from an address inside it, so no entry point has to store the handle
// first.
HINSTANCE Module() {
  return platform::ModuleOfAddress(&gInitialised);
}

class TestBoxDesc : public ClassDesc2 {
 public:
  int IsPublic() override { return TRUE; }
  // The object leaves as a void pointer, so it is turned into an Animatable pointer first. Whoever
  // receives it must cast back to Animatable before anything else, as the test functions at the
  // end do.
  void* Create(BOOL) override { return static_cast<Animatable*>(new TestBox); }
  const MCHAR* ClassName() override { return L"TestBox"; }
  const MCHAR* NonLocalizedClassName() override { return L"TestBox"; }
  SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
  Class_ID ClassID() override { return kBoxClassID; }
  const MCHAR* Category() override { return L"Host Tests"; }
  const MCHAR* InternalName() override { return L"TestBox"; }
  HINSTANCE HInstance() override { return Module(); }
} gBoxDesc;

// Not public, so the class can be created by ID but is not offered to the user.
class TestTagDesc : public ClassDesc {
 public:
  int IsPublic() override { return FALSE; }
  void* Create(BOOL) override { return static_cast<Animatable*>(new TestTag); }
  const MCHAR* ClassName() override { return L"TestTag"; }
  const MCHAR* NonLocalizedClassName() override { return L"TestTag"; }
  SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
  Class_ID ClassID() override { return kTagClassID; }
  const MCHAR* Category() override { return L""; }
} gTagDesc;

}  // namespace

TN_PLUGIN_EXPORT const wchar_t* LibDescription() {
  return L"Host test plug-in";
}

// Must agree with LibClassDesc: 2 means that indexes 0 and 1 return a descriptor.
TN_PLUGIN_EXPORT int LibNumberClasses() {
  return 2;
}

TN_PLUGIN_EXPORT ClassDesc* LibClassDesc(int i) {
  switch (i) {
    case 0:
      return &gBoxDesc;
    case 1:
      return &gTagDesc;
    default:
      return nullptr;
  }
}

TN_PLUGIN_EXPORT ULONG LibVersion() {
#ifdef TN_TEST_PLUGIN_OTHER_API
  // Same release but an API number one higher, giving the loader tests a library whose version
  // does not match.
  return (MAX_RELEASE << 16) | ((MAX_API_NUM + 1) << 8);
#else
  return VERSION_3DSMAX;
#endif
}

TN_PLUGIN_EXPORT int LibInitialize() {
  // Counted rather than flagged, so a second initialisation would show.
  ++gInitialised;
  return TRUE;
}

TN_PLUGIN_EXPORT int LibShutdown() {
  return TRUE;
}

/// How often LibInitialize ran (the tests read it through the loader's symbol lookup).
TN_PLUGIN_EXPORT int TestPluginInitCount() {
  return gInitialised;
}

/// Test access to the box's own data (the tests do not see its class).
TN_PLUGIN_EXPORT void TestBoxSetData(void* box, const wchar_t* label, int marks) {
  // box must be a pointer as Create returned it. An object of another class fails the dynamic_cast
  // and nothing is changed.
  auto* b = dynamic_cast<TestBox*>(static_cast<Animatable*>(box));
  if (!b) return;
  b->label_ = label;
  b->marks_.clear();
  // Predictable contents: 3 marks are frames 0, 10 and 20 with values 0, 0.5 and 1. Zero or less
  // leaves the list empty.
  for (int i = 0; i < marks; ++i) b->marks_.push_back(Mark{i * 10, 0.5f * static_cast<float>(i)});
}

TN_PLUGIN_EXPORT const wchar_t* TestBoxLabel(void* box) {
  auto* b = dynamic_cast<TestBox*>(static_cast<Animatable*>(box));
  // Points into the box's own label, so it is good until the label changes or the box is deleted.
  return b ? b->label_.data() : nullptr;
}

TN_PLUGIN_EXPORT int TestBoxMarkCount(void* box) {
  auto* b = dynamic_cast<TestBox*>(static_cast<Animatable*>(box));
  // -1 sets a wrong object apart from a box that has no marks.
  return b ? static_cast<int>(b->marks_.size()) : -1;
}
