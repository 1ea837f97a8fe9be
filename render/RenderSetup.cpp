/*
 * Prepares the scene for the current renderer and writes a report of what was done.
 * BuildRenderSetup finds the node and the renderer kind first, before it changes anything. The
 * sister renderer needs only one script; for Corona and V-Ray the steps are the folder, the volume
 * resolution, the export, the lightning keys and then the generated script, which relies on the
 * exported files and carries the keys in its text. Failures end the run early with the reason in
 * the report.
 */
#include "render/RenderSetup.h"

#include <string>
#include <vector>

#include "destruction/DestructionKey.h"
#include "export/SequenceExport.h"
#include "host/INode.h"
#include "host/Interface.h"
#include "host/MaxScript.h"
#include "host/Renderer.h"
#include "platform/Environment.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "plugin/ParamRead.h"
#include "plugin/TornadoButtons.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"
#include "render/RenderSetupScript.h"

namespace {

constexpr int kMinVolumeRes = 320;
constexpr const wchar_t* kNoRenderer =
    L"Set Corona, V-Ray or Quorvane Render as the renderer first (Render Setup).";
constexpr const wchar_t* kSisterFailed = L"(Quorvane Render setup failed - is qrSet available?)";
constexpr const wchar_t* kSisterHead = L"Quorvane Render:";

int ReadInt(TornadoObj& object, ParamID id, TimeValue t, int fallback) {
  return tn::ParamIntOr(object.pblock2, id, t, fallback);
}

float ReadFloat(TornadoObj& object, ParamID id, TimeValue t, float fallback) {
  return tn::ParamFloatOr(object.pblock2, id, t, fallback);
}

// An empty name matches no renderer kind, so BuildRenderSetup then stops with kNoRenderer.
std::wstring RendererName() {
  Renderer* renderer = GetCOREInterface()->GetCurrentRenderer(false);
  if (!renderer) return std::wstring();
  MSTR name;
  renderer->GetClassName(name, false);
  return name.wstr();
}

// Runs a generated script as the panel does (source 2, quiet errors); the run's success.
bool RunScript(const std::wstring& text, FPValue& result) {
  return ExecuteMAXScriptScript(text.c_str(), MAXScript::ScriptSource::NonEmbedded, TRUE,
                                &result) != FALSE;
}

bool SisterSetup(TornadoObj& object, INode* node, std::wstring& report) {
  // Read before the script sets it.
  const int inkStyle = ReadInt(object, tp::inkStyle, 0, 0);
  FPValue result;
  // The failure sentence stands unless the script answers with a string; it lacks the expected
  // head, so the test below fails for it as well.
  report = kSisterFailed;
  if (RunScript(SisterRenderScript(node->GetHandle()), result) && result.type == TYPE_STRING &&
      result.s)
    report = result.s;
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  const bool ok = report.rfind(kSisterHead, 0) == 0;
  // The script's own text tells about the environment switch; the tornado's look is ours.
  if (ok)
    report += platform::FormatW(L"\ninkStyle: %d -> 1 (the tornado's volume look).", inkStyle);
  return ok;
}

}  // namespace

bool RenderSetupFolderFor(const std::wstring& scenePath, std::wstring& outFolder,
                          std::wstring& outFailure) {
  // outFolder is filled only after every level of the folder exists, so a caller sees it empty on
  // failure.
  outFolder.clear();
  outFailure.clear();
  std::wstring folder = tn::SceneTornadoFolder(scenePath);
  if (folder.empty()) {
    const std::optional<std::string> home = platform::GetEnv("HOME");
    if (!home || home->empty()) {
      outFailure =
          L"The scene was never saved and HOME is not set, so the volumes have no folder. Save "
          L"the scene first.";
      return false;
    }
    std::wstring base = platform::FromUtf8(*home);
    // HOME as /home/a/ and /home/a give the same folder.
    if (base.back() == L'/') base.pop_back();
    folder = base + L"/Documents/QuorvaneTornado_render";
  }
  if (!platform::CreateDirectoryPath(folder)) {
    outFailure = L"Could not make the folder " + folder + L" for the volumes.";
    return false;
  }
  outFolder = folder;
  return true;
}

std::vector<std::wstring> RenderSetupKeyLines(TornadoObj& object, INode* node, float unitsPerMetre,
                                              bool vray, int& outLit) {
  std::vector<std::wstring> lines;
  const int tpf = GetTicksPerFrame();
  const Interval range = GetCOREInterface()->GetAnimRange();
  std::vector<TnBoltSegment> segments;
  std::vector<TnFlashLight> lights;
  outLit = 0;
  // The range is in ticks and its end counts: at 160 ticks per frame, 0 to 16000 gives frames 0 to
  // 100, so 101 lines.
  for (int f = range.Start() / tpf; f <= range.End() / tpf; ++f) {
    const TimeValue ft = f * tpf;
    tn::VortexParams vortex;
    TnParticleSettings particles;
    TnGridSettings grid;
    TnViewSettings view;
    object.ReadSimSettings(ft, node, vortex, particles, grid, view);
    TnStormSettings storm;
    object.ReadStormSettings(ft, storm);
    // The vector is reused from frame to frame; without the clear, a frame with lightning switched
    // off would keep the previous frame's lights and count as lit.
    lights.clear();
    if (storm.lightningOn) StormBoltsAt(vortex, storm, vortex.z, segments, lights);
    bool frameLit = false;
    // Dark frames get a line too, with intensity 0, which is what switches the light off after a
    // flash.
    lines.push_back(FlashKeyLine(f, vortex, lights, unitsPerMetre, vray, &frameLit));
    outLit += frameLit ? 1 : 0;
  }
  return lines;
}

bool BuildRenderSetup(TornadoObj* object, TimeValue t, INode* node, std::wstring& report) {
  report.clear();
  if (!object) return false;
  if (!node) node = FindTornadoNode(object);
  if (!node) {
    report = L"The tornado is not in the scene, so there is nothing to set up.";
    return false;
  }
  const std::wstring name = RendererName();
  const TnRendererKind kind = RendererKindOf(name);
  // Tested before the other kinds; this path needs no folder and no export.
  if (kind.sister) return SisterSetup(*object, node, report);
  if (!kind.corona && !kind.vray) {
    report = kNoRenderer;
    return false;
  }

  std::wstring folder;
  // The folder's failure sentence goes straight into the report.
  if (!RenderSetupFolderFor(GetCOREInterface()->GetCurFilePath().wstr(), folder, report))
    return false;
  std::wstring changed;
  const int resolution = ReadInt(*object, tp::volumeRes, t, 160);
  // The 160 above is only the fallback without a parameter block, and then there is nothing to
  // set, hence the second test. The raise stays in the scene when the export fails, so the failure
  // report lists it too.
  if (resolution < kMinVolumeRes && object->pblock2) {
    object->pblock2->SetValue(tp::volumeRes, 0, kMinVolumeRes);
    changed += platform::FormatW(L"\nvolumeRes: %d -> %d (at frame 0).", resolution, kMinVolumeRes);
  }
  std::wstring exported;
  // RenderSetupScript looks in this folder for tornado_####.vdb and tornado_cloud_####.vdb, so the
  // base name here and those patterns have to stay in step.
  if (!ExportSequence(object, true, folder + L"/tornado.vdb", exported)) {
    report = L"Export failed: " + exported + changed;
    return false;
  }

  TnSetupScriptInput in;
  in.handle = node->GetHandle();
  in.folder = folder;
  in.look = object->ReadLookSettings(t);
  in.sunSky = ReadInt(*object, tp::setupSunSky, t, 1) != 0;
  in.unitsPerMetre = object->UnitsPerMetre(t);
  in.kind = kind;
  int lit = 0;
  in.keyLines = RenderSetupKeyLines(*object, node, in.unitsPerMetre, kind.vray, lit);
  // Both values are read before the script runs, because the Corona script sets them to 45 and 2.5
  // and the report names the old ones.
  const float dustPercent = ReadFloat(*object, tp::dustPercent, t, 15.0f);
  const float dustSize = ReadFloat(*object, tp::dustSize, t, 0.35f);

  FPValue result;
  const bool ran = RunScript(RenderSetupScript(in), result);
  if (ran) {
    const wchar_t* sky = kind.corona ? L"a Corona sky (CoronaSky)" : L"a V-Ray sky (VRaySky)";
    if (kind.corona) {
      changed +=
          L"\nThe tornado's material: QuorvaneTornado_Look (dust volume, debris, funnel "
          L"volume).";
      changed += L"\ndustPercent: " + ScriptNumber(dustPercent) + L" -> 45; dustSize: " +
                 ScriptNumber(dustSize) + L" -> 2.5.";
      changed += L"\nThe renderer's denoiser: denoise_filterType 2.";
    }
    if (in.sunSky)
      changed +=
          std::wstring(L"\nThe environment map: ") + sky + L" with the sun QuorvaneTornado_Sun.";
    if (kind.vray) changed += L"\nThe atmosphere QuorvaneTornado_Haze (VRayEnvironmentFog).";
  }
  // A failed script still reports the finished export and its folder, while the return value tells
  // the failure.
  report = (ran ? L"Built for " : L"Could not build the volume grids for ") + name + L".\n" +
           exported + L"\nVolumes: " + folder +
           L"\nThe debris, the broken pieces and the lightning render as the tornado's own "
           L"geometry." +
           L"\nLightning light keyed: " + std::to_wstring(lit) + L" lit frames." + changed;
  // Comes after the script, since the Corona script assigns the node a new material; it is called
  // whether or not the script succeeded.
  object->ApplyDestructionMaterial(node);
  return ran;
}
