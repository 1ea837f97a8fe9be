#pragma once
// BUILD RENDER SETUP: the scene made ready for the host's renderer. For Corona and V-Ray the
// tornado's density goes out as OpenVDB sequences into a folder beside the scene and a generated
// script loads them (V-Ray volume grids) or gives the tornado volume materials (Corona), adds a
// sun and sky, a flash light keyed from the lightning and, for V-Ray, a haze; for the sister
// renderer a script switches the tornado to its volume look and sets that renderer's sky and
// sun. The panel's button, the command verb setup and BUILD SHOT reach it.
#include <string>
#include <vector>

#include "host/TimeValue.h"

class INode;
class TornadoObj;

/// The set-up's folder for a scene path: SceneTornadoFolder beside a saved scene, else
/// HOME + "/Documents/QuorvaneTornado_render"; every missing level is made. False, with the
/// sentence in outFailure and nothing made, when HOME is not set for an unsaved scene or a level
/// cannot be made (a file in the way, no permission).
bool RenderSetupFolderFor(const std::wstring& scenePath, std::wstring& outFolder,
                          std::wstring& outFailure);

/// The flash light's key line (FlashKeyLine) of every frame of the animation range, from the
/// vortex and the lightning of that frame; outLit counts the lit frames. Main thread.
std::vector<std::wstring> RenderSetupKeyLines(TornadoObj& object, INode* node, float unitsPerMetre,
                                              bool vray, int& outLit);

/// Builds the set-up for the host's current renderer at t for object shown by node (found when
/// null). The report is replaced in every case and lists what it changed in the scene. True
/// when the renderer's script ran (for the sister renderer: when its answer begins with
/// "Quorvane Render:"). Main thread; the export and the script run to the end first.
bool BuildRenderSetup(TornadoObj* object, TimeValue t, INode* node, std::wstring& report);
