#pragma once
// The texts of the render set-up: the script that makes the scene ready for Corona or V-Ray
// (volume grids or volume materials, sun and sky, a flash light keyed from the lightning, the
// haze), the sister renderer's script, and the flash light's key lines. Pure text: the host
// runs them (BuildRenderSetup). Every name and path goes in as a quoted string literal, every
// number in "%g"'s digits whatever the C library's locale says.
#include <string>
#include <vector>

#include "host/HostTypes.h"
#include "plugin/SettingsRecords.h"
#include "sim/storm/Lightning.h"
#include "vortex/VortexParams.h"

/// The user property that marks what a set-up made, with the tornado node's handle: a set-up
/// deletes only what carries its own tornado's handle.
inline constexpr const wchar_t* kTnSetupProperty = L"QuorvaneTornadoSetup";

/// Which renderer a class name names; sister is tested first, and a name may be both Corona
/// and V-Ray (Corona materials, the V-Ray light and haze).
struct TnRendererKind {
  bool sister = false;  // "Quorvane"
  bool corona = false;  // "Corona"
  bool vray = false;    // "V-Ray", "V_Ray" or "VRay"
};
TnRendererKind RendererKindOf(const std::wstring& className);

/// v as printf's "%g" writes it in the "C" locale ("0.7", "1e+06"), whatever the locale.
std::wstring ScriptNumber(double v);

/// What the Corona / V-Ray script is made of.
struct TnSetupScriptInput {
  ULONG handle = 0;     // the tornado node's
  std::wstring folder;  // the volumes' folder, separators as they are
  TnLookSettings look;
  bool sunSky = true;  // setupSunSky
  float unitsPerMetre = 1.0f;
  TnRendererKind kind;                 // corona or vray (or both)
  std::vector<std::wstring> keyLines;  // one a frame (FlashKeyLine)
};

/// The Corona / V-Ray script, one item a line, joined by "\n"; its value is "ok".
std::wstring RenderSetupScript(const TnSetupScriptInput& in);

/// The sister renderer's script for the tornado node handle; its value is its report text.
std::wstring SisterRenderScript(ULONG handle);

/// The flash light's key line of frame at vortex (scene units: unitsPerMetre): the brightest of
/// lights (the first of equals, intensity above 0), else the funnel top with 0. outLit (may be
/// null) tells whether the flash counts as lit (intensity above 0.01). vray: the V-Ray light's
/// multiplier scale (400), else Corona's (60).
std::wstring FlashKeyLine(int frame, const tn::VortexParams& vortex,
                          const std::vector<TnFlashLight>& lights, float unitsPerMetre, bool vray,
                          bool* outLit);
