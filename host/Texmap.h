#pragma once
// Texture maps: a colour and a scalar for each shading sample. Maps are materials' sub-objects
// (MtlBase) and are evaluated by renderers, possibly from several threads at once.
#include "host/Color.h"
#include "host/Interval.h"
#include "host/Mtl.h"
#include "host/ParamDlg.h"
#include "host/ShadeContext.h"
#include "host/SuperClassID.h"

/// The category of 3-D texture maps in the editor's browser.
inline constexpr const MCHAR* TEXMAP_CAT_3D = L"3D Maps";

/// What a map needs of the shading sample (LocalRequirements): the point in object XYZ.
constexpr ULONG MTLREQ_XYZ = 1 << 6;

class Texmap : public MtlBase {
 public:
  SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }

  virtual AColor EvalColor(ShadeContext& sc) = 0;
  /// The map as one value; the default is the colour's mean intensity.
  virtual float EvalMono(ShadeContext& sc) {
    const AColor c = EvalColor(sc);
    return (c.r + c.g + c.b) / 3.0f;
  }
  virtual Point3 EvalNormalPerturb(ShadeContext&) { return Point3(0.0f, 0.0f, 0.0f); }

  /// What the map needs of the shading sample (MTLREQ_ flags).
  virtual ULONG LocalRequirements(int /*subMtlNum*/) { return 0; }
  /// Brings the map up to time t; valid is narrowed to how long it then holds.
  virtual void Update(TimeValue, Interval&) {}
  /// Back to the defaults.
  virtual void Reset() {}
  virtual Interval Validity(TimeValue) { return FOREVER; }
  /// The editor's dialog for the map, or nullptr; the editor frees it.
  virtual ParamDlg* CreateParamDlg(HWND, IMtlParams*) { return nullptr; }

  /// Sub-maps (none by default).
  virtual int NumSubTexmaps() { return 0; }
  virtual Texmap* GetSubTexmap(int) { return nullptr; }
  virtual void SetSubTexmap(int, Texmap*) {}
};
