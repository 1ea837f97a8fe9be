// Descriptors of the classes the host provides, so that scene files can re-create them.
#include "host/CameraObject.h"
#include "host/ClassDirectory.h"
#include "host/HelperObject.h"
#include "host/INode.h"
#include "host/KeyTrack.h"
#include "host/LightObject.h"
#include "host/MultiMaterial.h"
#include "host/ParamBlock2.h"
#include "host/PRSControl.h"
#include "host/StdMaterial.h"
#include "host/TriObject.h"

namespace host {

namespace {

// One descriptor class serves every built-in type: T decides what Create makes, and the
// constructor arguments supply the rest. T needs a default constructor and must derive from
// Animatable.
template <class T>
class BuiltinDesc : public ClassDesc {
 public:
  // The name and category pointers are stored without copying the text, so they must outlive the
  // descriptor. The string literals passed below do.
  BuiltinDesc(const wchar_t* name, SClass_ID sclass, Class_ID cid, int isPublic,
              const wchar_t* category)
      : name_(name), sclass_(sclass), cid_(cid), public_(isPublic), category_(category) {}

  int IsPublic() override { return public_; }
  // The cast to Animatable happens before the pointer becomes void, so the address is that of the
  // Animatable part. A caller must cast it back to Animatable first; going straight to T could
  // give a wrong address when T has several bases. The BOOL argument has no effect, and the caller
  // receives a new object each time.
  void* Create(BOOL) override { return static_cast<Animatable*>(new T); }
  const MCHAR* ClassName() override { return name_; }
  // The localized, non-localized and internal names are the same string.
  const MCHAR* NonLocalizedClassName() override { return name_; }
  SClass_ID SuperClassID() override { return sclass_; }
  Class_ID ClassID() override { return cid_; }
  const MCHAR* Category() override { return category_; }
  const MCHAR* InternalName() override { return name_; }

 private:
  const wchar_t* name_;
  SClass_ID sclass_;
  Class_ID cid_;
  int public_;
  const wchar_t* category_;
};

}  // namespace

// The descriptors are function statics: built on the first call and alive until the program ends,
// so their addresses stay valid after this returns. A second call would pass the same objects
// again.
void RegisterBuiltinClasses(ClassDirectory& directory) {
  // Registered as not public, like the mesh and parameter block below; the other classes here pass
  // TRUE.
  static BuiltinDesc<INode> node(L"Node", BASENODE_CLASS_ID, BASENODE_CLASSID, FALSE, L"");
  // The number becomes a full Class_ID with 0 as its second part, and the superclass tells what
  // kind of value the controller yields.
  static BuiltinDesc<LinearFloatControl> linFloat(L"Linear Float", CTRL_FLOAT_CLASS_ID,
                                                  Class_ID(LININTERP_FLOAT_CLASS_ID, 0), TRUE, L"");
  static BuiltinDesc<LinearPositionControl> linPos(L"Linear Position", CTRL_POSITION_CLASS_ID,
                                                   Class_ID(LININTERP_POSITION_CLASS_ID, 0), TRUE,
                                                   L"");
  static BuiltinDesc<LinearRotationControl> linRot(L"Linear Rotation", CTRL_ROTATION_CLASS_ID,
                                                   Class_ID(LININTERP_ROTATION_CLASS_ID, 0), TRUE,
                                                   L"");
  static BuiltinDesc<LinearScaleControl> linScale(L"Linear Scale", CTRL_SCALE_CLASS_ID,
                                                  Class_ID(LININTERP_SCALE_CLASS_ID, 0), TRUE, L"");
  static BuiltinDesc<PRSControl> prs(L"Position/Rotation/Scale", CTRL_MATRIX3_CLASS_ID,
                                     Class_ID(PRS_CONTROL_CLASS_ID, 0), TRUE, L"");
  // Both materials share MATERIAL_CLASS_ID as superclass, so only the Class_ID tells them apart:
  // 0x0002 here and 0x0200 for the next.
  static BuiltinDesc<StdMaterial> stdMat(L"Standard", MATERIAL_CLASS_ID, Class_ID(DMTL_CLASS_ID, 0),
                                         TRUE, L"Materials");
  static BuiltinDesc<MultiMaterial> multi(L"Multi/Sub-Object", MATERIAL_CLASS_ID,
                                          Class_ID(MULTI_CLASS_ID, 0), TRUE, L"Materials");
  static BuiltinDesc<TriObject> tri(L"Editable Mesh", GEOMOBJECT_CLASS_ID, triObjectClassID, FALSE,
                                    L"");
  static BuiltinDesc<OmniLight> omni(L"Omni", LIGHT_CLASS_ID, Class_ID(OMNI_LIGHT_CLASS_ID, 0),
                                     TRUE, L"Standard");
  static BuiltinDesc<TargetSpotLight> spot(L"Target Spot", LIGHT_CLASS_ID,
                                           Class_ID(SPOT_LIGHT_CLASS_ID, 0), TRUE, L"Standard");
  static BuiltinDesc<FreeCamera> camera(L"Free Camera", CAMERA_CLASS_ID,
                                        Class_ID(SIMPLE_CAM_CLASS_ID, 0), TRUE, L"Standard");
  static BuiltinDesc<TargetCamera> targetCamera(L"Target Camera", CAMERA_CLASS_ID,
                                                Class_ID(LOOKAT_CAM_CLASS_ID, 0), TRUE,
                                                L"Standard");
  static BuiltinDesc<PointHelper> point(L"Point", HELPER_CLASS_ID, Class_ID(POINTHELP_CLASS_ID, 0),
                                        TRUE, L"Standard");
  static BuiltinDesc<ParamBlock2> block(L"ParamBlock2", PARAMETER_BLOCK2_CLASS_ID,
                                        PARAMBLOCK2_CLASSID, FALSE, L"");
  // Registration follows the order of this array. A new built-in class needs a static above and an
  // entry here, or the directory never hears of it.
  ClassDesc* all[] = {&node,  &linFloat, &linPos, &linRot, &linScale,     &prs,   &stdMat,
                      &multi, &tri,      &omni,   &spot,   &camera,   &targetCamera, &point,
                      &block};
  // Each descriptor is registered with an empty string as the second argument.
  for (ClassDesc* cd : all) directory.Register(cd, std::wstring());
}

}  // namespace host
