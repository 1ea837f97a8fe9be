/*
 * Builds a small scene of boxes on a plane and drives the tornado's simulation and destruction
 * over it through the buttons of its panel. The town functions place meshes and tag them with user
 * properties, while the setup functions write values into parameter block 0 and belong before a
 * run. Both run functions follow one pattern: open the panel with BeginEditParams, find the
 * rollouts, press a button, read the text controls it filled and close the panel with
 * EndEditParams.
 */
#include "app/DemoTown.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "app/SceneNodes.h"
#include "host/Max.h"
#include "platform/Text.h"

namespace app {
namespace {

// Parameters and controls of the tornado the runner reaches through its block and panel.
constexpr ParamID kParticlesM = 23;
constexpr ParamID kViewportPointsM = 110;
// The reset button and the status text are looked up in the Simulation rollout, the two controls
// after them in City and Collision.
constexpr int kResetSimulation = 2009;
constexpr int kStatusText = 2010;
constexpr int kCityReport = 2197;
constexpr int kBuildDestruction = 2189;
constexpr ParamID kDestructEngine = 202;
// Tens of milliseconds a frame on the CPU runtime instead of seconds for the default 12 M.
constexpr float kDemoParticlesM = 0.2f;

void Say(const std::wstring& text) {
  std::printf("%s\n", platform::ToUtf8(text).c_str());
}

}  // namespace

int AddDemoTown(Interface* ip) {
  MeshNode(ip, PlaneMesh(-500, -350, 500, 350), L"Ground");

  // Four streets of three blocks across the tornado's path, taller towards the middle.
  int count = 0;
  // Blocks start 35 units apart in x and 32 in y and are at most 18 wide, so gaps of at least 17
  // and 14 units remain as streets.
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 3; ++col) {
      const float x = -45.0f + 35.0f * static_cast<float>(col);
      const float y = -50.0f + 32.0f * static_cast<float>(row);
      // The sides cycle through 14, 16 and 18: row 1, col 1 leaves 2 and gives 18, row 1, col 2
      // leaves 0 and gives 14.
      const float side = 14.0f + 2.0f * static_cast<float>((row + col) % 3);
      const float height = 9.0f + 7.0f * static_cast<float>((row * 3 + col * 5) % 5);
      INode* b = MeshNode(ip, BoxMesh(x, y, x + side, y + side, height),
                          platform::FormatW(L"Building%02d", count + 1).c_str());
      // The index counts from 0 and the name from 1, so Building01 carries index 0.
      b->SetUserPropString(MSTR(L"QuorvaneCityBuildingIndex"),
                           MSTR(platform::FormatW(L"%d", count)));
      ++count;
    }
  return count;
}

int AddDemoStreetObjects(Interface* ip) {
  int count = 0;
  // kind serves twice, as the start of the node's name (car and 1 give car01) and as the value of
  // the tag, so a new spelling changes both.
  const auto add = [&](const Mesh& mesh, const wchar_t* kind, int index) {
    const std::wstring name = platform::FormatW(L"%ls%02d", kind, index);
    INode* n = MeshNode(ip, mesh, name.c_str());
    n->SetUserPropString(MSTR(L"QuorvaneCityPartKind"), MSTR(kind));
    ++count;
  };
  // Parked cars along the streets between the rows of blocks, trees and street poles beside them.
  for (int i = 0; i < 6; ++i) {
    const float x = -50.0f + 22.0f * static_cast<float>(i);
    // The remainder wraps the six cars onto four streets: car05 is back at y = -55 like car01, but
    // at x = 38 instead of -50. Each car stays clear of the blocks, whose first row starts at y =
    // -50.
    const float y = -55.0f + 32.0f * static_cast<float>(i % 4);
    add(BoxMesh(x, y, x + 4.2f, y + 1.8f, 1.5f), L"car", i + 1);
  }
  for (int i = 0; i < 5; ++i) {
    const float x = -60.0f + 28.0f * static_cast<float>(i);
    // Alternates between y = -20 and 12, two units in front of the rows of blocks that start at
    // -18 and 14.
    const float y = -20.0f + 32.0f * static_cast<float>(i % 2);
    add(BoxMesh(x, y, x + 0.7f, y + 0.7f, 8.0f), L"tree", i + 1);
  }
  for (int i = 0; i < 4; ++i) {
    const float x = -40.0f + 35.0f * static_cast<float>(i);
    add(BoxMesh(x, 44.0f, x + 0.3f, 44.3f, 9.0f), L"pole", i + 1);
  }
  return count;
}

bool UseOwnDestructionSolver(INode* tornado) {
  Object* obj = tornado ? tornado->GetObjectRef() : nullptr;
  IParamBlock2* pb = obj ? obj->GetParamBlock(0) : nullptr;
  if (!pb) return false;
  // Only a build started after this call can see the choice, so it has to come before
  // RunDemoDestruction.
  pb->SetValue(kDestructEngine, 0, 0);
  Say(L"demo: destruction engine: the own breaking solver (Fast (classic))");
  return true;
}

// Learns the break frame from a side effect: the queued dialog answer moves the time slider, and
// the new time is read back. The slider is then returned to where it stood.
int RunDemoDestruction(Interface* ip, INode* tornado) {
  Object* obj = tornado ? tornado->GetObjectRef() : nullptr;
  if (!obj || !obj->GetParamBlock(0)) return -1;
  auto* panel = static_cast<IObjParam*>(ip);
  obj->BeginEditParams(panel, 0, nullptr);
  const host::RollupPage* city = host::FindRollupPage(std::wstring(L"City and Collision"));
  int first = -1;
  if (!city) {
    Say(L"demo: the tornado's panel has no City and Collision rollout.");
  } else {
    Say(platform::FormatW(L"demo: BUILD DESTRUCTION at frame %d", ip->GetTime() / GetTicksPerFrame()));
    // Needed twice: to tell whether the slider moved, and to put it back.
    const TimeValue before = ip->GetTime();
    // The user answers the result dialog with "Go to the first break": the time slider moves.
    host::QueueTaskDialogAnswer(1001);
    // The dialog's answer has to be in the queue before the press, because the report is read as
    // soon as the press returns.
    if (host::PressButton(city->window, kBuildDestruction)) {
      const std::wstring report = host::DialogItemText(city->window, kCityReport);
      Say(L"demo: City and Collision:\n" + report);
      // Without this phrase in the report, first stays -1. With it, a slider that moved gives the
      // frame (8320 ticks at 160 per frame is 52), and one that stayed put gives INT_MAX.
      if (report.find(L"Play the timeline.") != std::wstring::npos)
        first = ip->GetTime() != before ? ip->GetTime() / GetTicksPerFrame() : INT_MAX;
    } else {
      Say(L"demo: the BUILD DESTRUCTION button did not answer.");
    }
    ip->SetTime(before, FALSE);
  }
  obj->EndEditParams(panel, 0, nullptr);
  return first;
}

bool LowerDemoParticles(INode* tornado) {
  Object* obj = tornado ? tornado->GetObjectRef() : nullptr;
  IParamBlock2* pb = obj ? obj->GetParamBlock(0) : nullptr;
  if (!pb) {
    Say(L"demo: the tornado has no parameter block.");
    return false;
  }
  // Both values are in millions: 0.2 means 200000 particles, and 0.05 below means 50000 points.
  pb->SetValue(kParticlesM, 0, kDemoParticlesM);
  pb->SetValue(kViewportPointsM, 0, 0.05f);
  // The 12 and the 50000 are fixed words of the message, not read from the block, so they have to
  // be changed along with the values.
  Say(platform::FormatW(
      L"demo: particlesM lowered from 12 to %.1f (%d particles) and the "
      L"viewport points to 50000, so that the run stays quick on the CPU",
      static_cast<double>(kDemoParticlesM), static_cast<int>(kDemoParticlesM * 1e6f)));
  return true;
}

bool RunDemoSimulation(Interface* ip, INode* tornado, int frames) {
  Object* obj = tornado ? tornado->GetObjectRef() : nullptr;
  if (!obj || !obj->GetParamBlock(0)) {
    Say(L"demo: the tornado has no parameter block.");
    return false;
  }
  const int tpf = GetTicksPerFrame();
  const Interval range = ip->GetAnimRange();
  int last = range.End() / tpf;
  // The first frame counts too, hence the - 1: a range from 0 to 100 with frames = 30 ends at 29.
  // The minimum keeps a larger request inside the range, and zero or less runs to its end.
  if (frames > 0) last = std::min(last, range.Start() / tpf + frames - 1);
  // Has to precede the button press, since the status text is expected to name this frame
  // afterwards.
  ip->SetTime(last * tpf, FALSE);

  auto* panel = static_cast<IObjParam*>(ip);
  obj->BeginEditParams(panel, 0, nullptr);
  const host::RollupPage* sim = host::FindRollupPage(std::wstring(L"Simulation"));
  const host::RollupPage* city = host::FindRollupPage(std::wstring(L"City and Collision"));
  bool ok = false;
  if (!sim || !city) {
    Say(L"demo: the tornado's panel has no Simulation or City and Collision rollout.");
  } else {
    Say(
        platform::FormatW(L"demo: RESET SIMULATION at frame %d (the collider is built from the "
                          L"town on the way)",
                          last));
    if (!host::PressButton(sim->window, kResetSimulation)) {
      Say(L"demo: the RESET SIMULATION button did not answer.");
    } else {
      Say(L"demo: City and Collision: " + host::DialogItemText(city->window, kCityReport));
      const std::wstring status = host::DialogItemText(sim->window, kStatusText);
      Say(L"demo: Simulation status:\n" + status);
      // rfind from position 0 is a test of how the text starts. The line break belongs to it: with
      // last = 1, "Frame 10" would otherwise pass as well.
      ok = status.rfind(platform::FormatW(L"Frame %d\n", last), 0) == 0;
    }
  }
  // Reached from each branch above, so the panel is closed even when a rollout or button was not
  // found. The text of its controls has to be read before this.
  obj->EndEditParams(panel, 0, nullptr);
  return ok;
}

}  // namespace app
