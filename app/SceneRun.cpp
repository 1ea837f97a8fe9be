/*
 * Turns a scene file into a saved scene, then plays its steps against the copy loaded back from
 * disk. Parsing comes first, then the output folder, the plug-in, the nodes, the tornado and the
 * space warps. A fault in the scene's description returns 2 and other failures return 1. Once the
 * steps begin, a failing one marks the status but the rest still run.
 */
#include "app/SceneRun.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/PanelDoors.h"
#include "app/SceneBuild.h"
#include "app/SceneFile.h"
#include "app/SceneNodes.h"
#include "app/SceneSummary.h"
#include "app/ViewportShot.h"
#include "host/Max.h"
#include "host/Sinks.h"
#include "platform/Text.h"

namespace app {
namespace {

void Say(const std::string& text) {
  std::printf("%s\n", text.c_str());
}

void Fail(const std::string& text) {
  // Pending normal output is flushed first so that the error appears after the lines that led up
  // to it.
  std::fflush(stdout);
  std::fprintf(stderr, "qtn: %s\n", text.c_str());
}

}  // namespace

int RunSceneFile(const std::string& scene, const std::string& outArg, bool (*loadPlugin)()) {
  SceneDescription sceneDesc;
  std::string error;
  if (!ReadSceneFile(scene, sceneDesc, error)) {
    Fail(error);
    return 2;
  }
  std::error_code ec;
  std::filesystem::path out = std::filesystem::path(outArg);
  std::filesystem::create_directories(out, ec);
  // The folder itself is tested rather than the result of create_directories, which returns false
  // for a folder that already exists.
  if (!std::filesystem::is_directory(out, ec)) {
    Fail("cannot make the folder " + outArg + ".");
    return 1;
  }
  // The path must be absolute before the working folder changes below; a relative one would then
  // be resolved inside itself.
  out = std::filesystem::absolute(out, ec);
  if (!loadPlugin()) return 1;

  Interface* ip = GetCOREInterface();
  ip->FileReset(TRUE);
  const int tpf = GetTicksPerFrame();
  ip->SetAnimRange(Interval(sceneDesc.startFrame * tpf, sceneDesc.endFrame * tpf));
  if (!sceneDesc.renderer.empty())
    ip->SetCurrentRendererName(MSTR(platform::FromUtf8(sceneDesc.renderer).c_str()));
  if (!BuildSceneNodes(ip, sceneDesc, scene, error)) {
    Fail(error);
    return 2;
  }
  // The tornado has to exist before the space warps are built, because a warp with linkTornado set
  // takes this node as its parameter.
  INode* tornado = AddTornadoNode(ip, platform::FromUtf8(sceneDesc.tornado.name).c_str());
  if (!tornado) {
    Fail("the plug-in made no tornado object.");
    return 1;
  }
  if (!ApplySceneTornado(tornado, sceneDesc, scene, error) ||
      !BuildSceneSpaceWarps(ip, sceneDesc, tornado, scene, error)) {
    Fail(error);
    return 2;
  }
  Say("run: " + std::to_string(sceneDesc.nodes.size()) + " nodes, " +
      std::to_string(sceneDesc.cameras.size()) + " cameras, " +
      std::to_string(sceneDesc.lights.size()) + " lights, " +
      std::to_string(sceneDesc.spaceWarps.size()) + " space warps and the tornado " +
      sceneDesc.tornado.name + " from " + scene + ", frames " +
      std::to_string(sceneDesc.startFrame) + " to " + std::to_string(sceneDesc.endFrame));

  // The run works on the scene as it comes back from its file, as the demo does.
  const std::wstring saved = platform::FromUtf8(
      (out / (std::filesystem::path(scene).stem().string() + ".qscene")).string());
  // The saved name is the scene file's stem in the output folder: "scenes/town.json" gives
  // "town.qscene".
  if (!ip->SaveToFile(saved.c_str())) {
    Fail(platform::ToUtf8(ip->LastFileReport()));
    return 1;
  }
  Say("run: " + platform::ToUtf8(ip->LastFileReport()));
  ip->FileReset(TRUE);
  if (!ip->LoadFromFile(saved.c_str())) {
    Fail(platform::ToUtf8(ip->LastFileReport()));
    return 1;
  }
  Say("run: " + platform::ToUtf8(ip->LastFileReport()));
  PrintSceneSummary(stdout);
  // The reset and load replaced the scene, so the node pointer from the build must not be used any
  // more; the tornado is looked up again by name.
  INode* loaded = ip->GetINodeByName(platform::FromUtf8(sceneDesc.tornado.name).c_str());
  if (!loaded) {
    Fail("the tornado did not come back from the scene file.");
    return 1;
  }
  // Files the commands name without a folder land in the output folder.
  std::filesystem::current_path(out, ec);
  if (ec) {
    Fail("cannot work in the folder " + outArg + ".");
    return 1;
  }

  int status = 0;
  for (const SceneStep& step : sceneDesc.steps) {
    // A step without a frame runs at the time the scene already has, so a frame set by one step
    // carries over to those after it.
    if (step.frame) ip->SetTime(*step.frame * tpf, FALSE);
    const std::string at = " at frame " + std::to_string(ip->GetTime() / tpf);
    if (step.kind == SceneStep::Kind::View) {
      // The viewport draws the render items as a user's would, which also realises them for
      // vpstat.
      Say("[" + step.place + "] view " + step.what + at);
      if (!WriteViewportPicture(platform::FromUtf8((out / step.what).string()), ip->GetTime() / tpf,
                                platform::FromUtf8(step.argument)))
        status = 1;
    } else if (step.kind == SceneStep::Kind::Press) {
      Say("[" + step.place + "] press " + step.what + at);
      // The save dialog the button opens is answered with the step's file, else cancelled.
      if (step.file) host::QueueSaveFileAnswer(platform::FromUtf8((out / *step.file).string()));
      // The caption or decimal id from the step is passed on as it stands; when nothing on the
      // panel matches, the message names the step's place in the scene file.
      if (!PressPanelButton(loaded, platform::FromUtf8(step.what))) {
        Fail(scene + ": " + step.place + ".press: the tornado's panel has no button " + step.what +
             ".");
        status = 1;
      }
    } else {
      Say("[" + step.place + "] command " + step.what +
          (step.argument.empty() ? "" : " " + step.argument) + at);
      if (!RunTornadoVerb(loaded, platform::FromUtf8(step.what), platform::FromUtf8(step.argument)))
        status = 1;
    }
  }
  // What the steps made (a shot's town and camera, a destruction) stays for qtn view.
  if (!sceneDesc.steps.empty()) {
    // The second save overwrites the first file, even when a step failed. A failure here also
    // turns the status to 1.
    if (ip->SaveToFile(saved.c_str())) {
      Say("run: " + platform::ToUtf8(ip->LastFileReport()));
    } else {
      Fail(platform::ToUtf8(ip->LastFileReport()));
      status = 1;
    }
  }
  return status;
}

}  // namespace app
