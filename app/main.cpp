// qtn: the headless runner. It stands where the host application would: it loads plug-in
// libraries through their exported entry points, builds, saves and loads scenes, and prints
// what the host would show.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <tbb/global_control.h>

#include "app/ButtonScripts.h"
#include "app/DemoInk.h"
#include "app/DemoTown.h"
#include "app/PanelDoors.h"
#include "app/PluginPath.h"
#include "app/RenderSetupScripts.h"
#include "app/SceneNodes.h"
#include "app/SceneRun.h"
#include "app/SceneSummary.h"
#include "app/ViewportShot.h"
#include "host/Max.h"
#include "host/MaxScript.h"
#include "host/PluginLoader.h"
#include "platform/Text.h"

namespace {

void PrintHelp() {
  std::printf(
      "qtn - headless runner of the QuorvaneTornado plug-in\n"
      "\n"
      "usage:\n"
      "  qtn --help            this text\n"
      "  qtn --threads N COMMAND ...\n"
      "                        run COMMAND with at most N worker threads (the same pictures\n"
      "                        and files at any N)\n"
      "  qtn classes LIB       load the plug-in library LIB and list its classes\n"
      "  qtn save-empty FILE   save an empty scene to FILE\n"
      "  qtn load FILE         load the scene FILE and list what it holds\n"
      "  qtn demo OUT [--frames N]\n"
      "                        build the demo scene (a town and a tornado crossing it) into\n"
      "                        the folder OUT, save it as OUT/demo.qscene, load it back and\n"
      "                        simulate the tornado over the animation range (its first N\n"
      "                        frames with --frames)\n"
      "  qtn call FILE FUNCTION NODE [TEXT...]\n"
      "                        load the scene FILE and call the script function FUNCTION\n"
      "                        with the node named NODE and the texts; print its reply\n"
      "  qtn press FILE BUTTON load the scene FILE, open its tornado's panel and press the\n"
      "                        button with that caption or control id; print the dialogs and\n"
      "                        prompt lines it showed\n"
      "  qtn command FILE VERB [ARGUMENT]\n"
      "                        load the scene FILE and run tornadoCommand VERB (or, for the\n"
      "                        verb info, tornadoInfo) on its tornado; print the reply\n"
      "  qtn view FILE OUT.png [--frame N] [--camera NAME]\n"
      "                        load the scene FILE and draw what the viewport shows at frame N\n"
      "                        (the current frame without --frame) through the camera NAME\n"
      "                        (the scene's first camera, else a view framing the scene) into\n"
      "                        the picture OUT.png\n"
      "  qtn run SCENE.json OUT\n"
      "                        build the scene file SCENE.json (see app/README.md) into the\n"
      "                        folder OUT, save it there, load it back and run its buttons\n"
      "                        and commands on its tornado, printing what each showed\n"
      "\n"
      "The plug-in is QuorvaneTornado.so beside the qtn program; load, demo and call load it\n"
      "first.\n"
      "\n"
      "Exit status: 0 when the command did what it says, 1 when it failed (the reason is\n"
      "printed), 2 for a command line it does not understand or a malformed scene file.\n");
}

// Results go to standard output and Fail's reasons to standard error, so the two can be redirected
// apart.
void Say(const std::wstring& text) {
  std::printf("%s\n", platform::ToUtf8(text).c_str());
}

void Fail(const std::wstring& text) {
  std::fprintf(stderr, "qtn: %s\n", platform::ToUtf8(text).c_str());
}

// A null argument becomes empty text.
std::wstring Wide(const char* arg) {
  return platform::FromUtf8(arg ? arg : "");
}

const wchar_t* SuperClassName(SClass_ID s) {
  switch (s) {
    case GEOMOBJECT_CLASS_ID:
      return L"geometry";
    case TEXMAP_CLASS_ID:
      return L"texture map";
    case MATERIAL_CLASS_ID:
      return L"material";
    case WSM_OBJECT_CLASS_ID:
      return L"space warp";
    case WSM_CLASS_ID:
      return L"space warp modifier";
    case OSM_CLASS_ID:
      return L"modifier";
    case HELPER_CLASS_ID:
      return L"helper";
    case LIGHT_CLASS_ID:
      return L"light";
    case CAMERA_CLASS_ID:
      return L"camera";
    default:
      return L"other";
  }
}

// Loads the plug-in beside the runner; false (with the reason printed) when it cannot.
bool LoadPlugin() {
  // The script answers are registered only after a successful load. Commands that work on a scene
  // call this before they read the file, so that the plug-in's classes are there when its objects
  // are loaded.
  std::wstring report;
  const host::PluginLibrary* lib =
      host::PluginLoader::Instance().Load(app::DefaultPluginPath(), report);
  if (!lib) {
    Fail(report);
    return false;
  }
  Say(report);
  app::RegisterButtonScripts();
  app::RegisterRenderSetupScripts();
  return true;
}

// Loads the library given on the command line rather than the one beside the runner, and registers
// no script answers, since it lists classes without touching a scene.
int Classes(const char* path) {
  std::wstring report;
  const host::PluginLibrary* lib = host::PluginLoader::Instance().Load(Wide(path), report);
  if (!lib) {
    Fail(report);
    return 1;
  }
  Say(report);
  Say(platform::FormatW(L"description: %s", lib->Description().c_str()));
  // The release is in the upper 16 bits and the API number in the next 8: 0x61A83A00 prints as
  // release 25000, API 58.
  Say(platform::FormatW(L"version: 0x%08lx (release %lu, API %lu)",
                        static_cast<unsigned long>(lib->Version()),
                        static_cast<unsigned long>(lib->Version() >> 16),
                        static_cast<unsigned long>((lib->Version() >> 8) & 0xFF)));
  int index = 0;
  for (ClassDesc* cd : lib->Classes()) {
    const Class_ID id = cd->ClassID();
    // May be null, which is printed as empty text below.
    const wchar_t* category = cd->Category();
    Say(platform::FormatW(
        L"  %d: %s - %s (super class 0x%lx), class id (0x%08lx, 0x%08lx), "
        L"category \"%s\"%s",
        index++, cd->ClassName(), SuperClassName(cd->SuperClassID()),
        static_cast<unsigned long>(cd->SuperClassID()), static_cast<unsigned long>(id.PartA()),
        static_cast<unsigned long>(id.PartB()), category ? category : L"",
        cd->IsPublic() ? L"" : L", not public"));
  }
  return 0;
}

// Needs no plug-in: the scene is reset to empty before it is written. The file report gives the
// reason on failure and the summary on success.
int SaveEmpty(const char* file) {
  Interface* ip = GetCOREInterface();
  ip->FileReset(TRUE);
  const std::wstring path = Wide(file);
  if (!ip->SaveToFile(path.c_str())) {
    Fail(ip->LastFileReport());
    return 1;
  }
  Say(ip->LastFileReport());
  return 0;
}

int Load(const char* file) {
  if (!LoadPlugin()) return 1;
  Interface* ip = GetCOREInterface();
  const std::wstring path = Wide(file);
  if (!ip->LoadFromFile(path.c_str())) {
    Fail(ip->LastFileReport());
    return 1;
  }
  Say(ip->LastFileReport());
  app::PrintSceneSummary(stdout);
  return 0;
}

// The tornado's script reply for node, printed as the listener would show it.
void PrintCall(const std::wstring& function, const std::vector<host::ScriptValue>& args) {
  // A failed call is printed like a reply and not passed on, so the demo carries on after it. Call
  // is the variant that turns such a failure into an exit status.
  const host::ScriptCall call = host::CallScriptFunction(function, args);
  if (!call.ok) {
    Say(function + L": " + call.error);
    return;
  }
  Say(function + L": " + (call.result.IsString() ? call.result.s : std::wstring(L"(no text)")));
}

// The tornado of the demo crosses the scene from the south-west along a bend over the whole
// animation range.
INode* AddDemoTornado(Interface* ip) {
  // Null when no node could be made; Demo then stops, before anything is keyed or saved.
  INode* node = app::AddTornadoNode(ip, L"QuorvaneTornado001");
  if (!node) return nullptr;
  const Interval range = ip->GetAnimRange();
  const Point3 path[] = {{-400, -250, 0}, {-120, -40, 0}, {150, 60, 0}, {420, 280, 0}};
  constexpr int kKeys = static_cast<int>(sizeof path / sizeof path[0]);
  // With animation on, SetNodeTM writes a key at its time; without it, the four calls would move
  // the node itself and leave no path.
  AnimateOn();
  for (int k = 0; k < kKeys; ++k) {
    // Spreads the keys evenly over the range, the first at its start: with four keys, k = 1 falls
    // a third of the way along and k = 2 two thirds. The product is taken in long long because a
    // long range times k could overflow a 32-bit time.
    const TimeValue t =
        range.Start() +
        static_cast<TimeValue>(static_cast<long long>(range.Duration()) * k / (kKeys - 1));
    node->SetNodeTM(t, TransMatrix(path[k]));
  }
  AnimateOff();
  return node;
}

// Used twice in Demo, to place the camera and to draw the ink frames, so the funnel is framed at
// the moment that is drawn.
constexpr int kDemoInkFrame = 50;
constexpr int kDemoInkWidth = 960;
constexpr int kDemoInkHeight = 540;

// Builds the scene, saves it, and does the rest of the work on the copy loaded back, so the file
// is tested along with the simulation. A frames value of 0 stands for the whole animation range.
// Setup, save, load and destruction failures return at once; a failed simulation, picture or ink
// frame is remembered and decides the status at the end.
int Demo(const char* outArg, int frames) {
  const std::filesystem::path out = platform::ToPath(Wide(outArg));
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  // create_directories reports no error for a folder that already exists, so success is judged by
  // the error code and by what stands at the path.
  if (ec || !std::filesystem::is_directory(out)) {
    Fail(L"cannot make the folder " + Wide(outArg) + L".");
    return 1;
  }
  if (!LoadPlugin()) return 1;
  Interface* ip = GetCOREInterface();
  // Prints prompt lines as they are pushed or replaced; Pop events are skipped because they bring
  // no new line to show.
  ip->SetPromptListener([](const host::PromptEvent& e) {
    if (e.kind != host::PromptEvent::Kind::Pop) Say(L"[prompt] " + e.text);
  });
  // Reset before the range is set, so that the range belongs to the fresh scene that is then
  // filled and saved.
  ip->FileReset(TRUE);
  ip->SetAnimRange(Interval(0, 100 * GetTicksPerFrame()));
  INode* tornado = AddDemoTornado(ip);
  if (!tornado) {
    Fail(L"the plug-in made no tornado object.");
    return 1;
  }
  Say(L"demo: a tornado with the default preset, keyed along its path over frames 0 to 100");
  // Before the save, so that the scene file holds the count the demo runs with.
  if (!app::LowerDemoParticles(tornado)) return 1;
  const int buildings = app::AddDemoTown(ip);
  const int street = app::AddDemoStreetObjects(ip);
  Say(platform::FormatW(L"demo: a town of %d box buildings and %d cars, trees and poles on a "
                        L"ground plane across its path",
                        buildings, street));
  if (!app::UseOwnDestructionSolver(tornado)) return 1;
  app::AddDemoCameraAndSun(ip, tornado, kDemoInkFrame);
  Say(L"demo: a camera framing the funnel at frame 50 and a sun aimed by its target");
  PrintCall(L"tornadoInfo", {host::ScriptValue::OfNode(tornado)});
  const std::wstring scene = platform::FromUtf8((out / "demo.qscene").string());
  if (!ip->SaveToFile(scene.c_str())) {
    Fail(ip->LastFileReport());
    return 1;
  }
  Say(L"demo: " + ip->LastFileReport());
  // Clears the built scene, so that what follows comes from the file alone. The pointer tornado
  // must not be used from here on; the node is looked up again by name as loaded.
  ip->FileReset(TRUE);
  if (!ip->LoadFromFile(scene.c_str())) {
    Fail(ip->LastFileReport());
    return 1;
  }
  Say(L"demo: " + ip->LastFileReport());
  app::PrintSceneSummary(stdout);
  INode* loaded = ip->GetINodeByName(L"QuorvaneTornado001");
  if (!loaded) {
    Fail(L"the tornado did not come back from the scene file.");
    return 1;
  }
  // Half the duration is the middle of the range because the range starts at 0, here frame 50 of
  // 100.
  const Point3 mid = loaded->GetNodeTM(ip->GetAnimRange().Duration() / 2).GetTrans();
  Say(platform::FormatW(L"demo: the loaded tornado stands at (%.1f, %.1f, %.1f) at frame %d",
                        static_cast<double>(mid.x), static_cast<double>(mid.y),
                        static_cast<double>(mid.z),
                        ip->GetAnimRange().Duration() / 2 / GetTicksPerFrame()));
  PrintCall(L"tornadoInfo", {host::ScriptValue::OfNode(loaded)});
  // The result is held back rather than returned on, so the status, wind and viewport picture are
  // still produced after an incomplete run.
  const bool simulated = app::RunDemoSimulation(ip, loaded, frames);
  PrintCall(L"tornadoInfo", {host::ScriptValue::OfNode(loaded)});
  app::RunTornadoVerb(loaded, L"status", L"");
  // The wind at the funnel, 10 m above the ground where the tornado stands now.
  const Point3 at = loaded->GetNodeTM(ip->GetTime()).GetTrans();
  app::RunTornadoVerb(
      loaded, L"windat",
      platform::FormatW(L"%.2f %.2f %.2f", static_cast<double>(at.x), static_cast<double>(at.y),
                        static_cast<double>(at.z) + 10.0));
  // What the viewport shows at the last frame: the funnel, its particles, the cloud and the rain.
  bool pictured = app::WriteViewportPicture(
      platform::FromUtf8((out / "viewport.png").string()), ip->GetTime() / GetTicksPerFrame(), L"");
  // The town broken along the path: the cache and events go beside the saved scene.
  const int firstBreak = app::RunDemoDestruction(ip, loaded);
  // A negative value means the build failed, while INT_MAX means that nothing broke: the demo then
  // goes on without a destruction picture.
  if (firstBreak < 0) {
    Fail(L"BUILD DESTRUCTION failed.");
    return 1;
  }
  // Overwrites the first save, so the file on disk holds the scene as it is after the destruction
  // step.
  if (!ip->SaveToFile(scene.c_str())) {
    Fail(ip->LastFileReport());
    return 1;
  }
  Say(L"demo: " + ip->LastFileReport());
  app::RunTornadoVerb(loaded, L"writeevents", L"");
  if (firstBreak != INT_MAX) {
    const int end = ip->GetAnimRange().End() / GetTicksPerFrame();
    // Halfway between the first break and the last frame, to show the damage under way: a first
    // break at 40 with the end at 100 gives 40 + 60 / 2 = 70. The min keeps the frame inside the
    // range should the break lie past its end.
    const int mid = std::min(end, firstBreak + (end - firstBreak) / 2);
    Say(platform::FormatW(L"demo: the first break is at frame %d; the viewport at frame %d",
                          firstBreak, mid));
    // The call stands before pictured in the condition, so this picture is drawn even if the
    // earlier one failed, and a failure of either is kept.
    pictured = app::WriteViewportPicture(platform::FromUtf8((out / "destruction.png").string()),
                                         mid, L"") && pictured;
  }
  // The frame mid-run through the demo camera, in the three looks of RENDER INK FRAME.
  const bool inked =
      simulated && app::RunDemoInk(ip, loaded, out, kDemoInkFrame, kDemoInkWidth, kDemoInkHeight);
  ip->SetPromptListener(nullptr);
  // Tested before inked, because inked is also false when the simulation fell short and the ink
  // frames were never tried; the message then names the real cause.
  if (!simulated) {
    Fail(L"the simulation did not reach its last frame.");
    return 1;
  }
  if (!inked) Fail(L"the ink frames were not all written.");
  return pictured && inked ? 0 : 1;
}

// qtn view FILE OUT.png [--frame N] [--camera NAME]
int View(int argc, char** argv) {
  // The options are read before the plug-in or the scene is loaded, so a malformed command line
  // returns 2 without any work done.
  int frame = 0;
  bool atFrame = false;
  std::wstring camera;
  // Options come in pairs of name and value after FILE and OUT.png, hence the start at 4 and the
  // step of 2. When an option is repeated, the last value wins.
  for (int i = 4; i < argc; i += 2) {
    if (i + 1 >= argc) {
      std::fprintf(stderr, "qtn: %s needs a value (see qtn --help)\n", argv[i]);
      return 2;
    }
    if (std::strcmp(argv[i], "--frame") == 0) {
      char* end = nullptr;
      const long n = std::strtol(argv[i + 1], &end, 10);
      // Rejects empty text and trailing characters such as 12x. The bounds also catch numbers
      // strtol had to clamp, and keep the later product with the ticks per frame within an int:
      // 1000000 frames of 160 ticks are 160000000.
      if (!*argv[i + 1] || *end || n < -1000000 || n > 1000000) {
        std::fprintf(stderr, "qtn: --frame takes a frame number\n");
        return 2;
      }
      frame = static_cast<int>(n);
      atFrame = true;
    } else if (std::strcmp(argv[i], "--camera") == 0) {
      camera = Wide(argv[i + 1]);
    } else {
      std::fprintf(stderr, "qtn: view does not know %s (see qtn --help)\n", argv[i]);
      return 2;
    }
  }
  if (!LoadPlugin()) return 1;
  Interface* ip = GetCOREInterface();
  const std::wstring path = Wide(argv[2]);
  if (!ip->LoadFromFile(path.c_str())) {
    Fail(ip->LastFileReport());
    return 1;
  }
  Say(ip->LastFileReport());
  // Without --frame the time stored with the scene decides. The division drops a partial frame:
  // time 1700 at 160 ticks per frame gives frame 10. This must come after the load, which sets the
  // time.
  if (!atFrame) frame = ip->GetTime() / GetTicksPerFrame();
  ip->SetPromptListener([](const host::PromptEvent& e) {
    if (e.kind != host::PromptEvent::Kind::Pop) Say(L"[prompt] " + e.text);
  });
  const bool ok = app::WriteViewportPicture(Wide(argv[3]), frame, camera);
  ip->SetPromptListener(nullptr);
  return ok ? 0 : 1;
}

// qtn call FILE FUNCTION NODE [TEXT...]
int Call(int argc, char** argv) {
  if (!LoadPlugin()) return 1;
  Interface* ip = GetCOREInterface();
  const std::wstring path = Wide(argv[2]);
  if (!ip->LoadFromFile(path.c_str())) {
    Fail(ip->LastFileReport());
    return 1;
  }
  const std::wstring function = Wide(argv[3]);
  // Checked ahead of the call, so an unknown function gets its own message instead of a failed
  // call's error.
  if (!host::HasScriptFunction(function)) {
    Fail(L"no script function " + function + L".");
    return 1;
  }
  INode* node = ip->GetINodeByName(Wide(argv[4]).c_str());
  if (!node) {
    Fail(L"the scene has no node named " + Wide(argv[4]) + L".");
    return 1;
  }
  // The node is the first argument and the texts follow in command line order, so the words a b
  // after NODE call the function with (node, "a", "b"). Run has made sure that argv[4] exists.
  std::vector<host::ScriptValue> args = {host::ScriptValue::OfNode(node)};
  for (int i = 5; i < argc; ++i) args.push_back(host::ScriptValue::Text(Wide(argv[i])));
  const host::ScriptCall call = host::CallScriptFunction(function, args);
  if (!call.ok) {
    Fail(call.error);
    return 1;
  }
  Say(call.result.IsString() ? call.result.s : std::wstring(L"(no text)"));
  return 0;
}

// qtn press FILE BUTTON and qtn command FILE VERB [ARGUMENT], on the scene's tornado.
int Doors(int argc, char** argv) {
  if (!LoadPlugin()) return 1;
  Interface* ip = GetCOREInterface();
  const std::wstring path = Wide(argv[2]);
  if (!ip->LoadFromFile(path.c_str())) {
    Fail(ip->LastFileReport());
    return 1;
  }
  // Both commands work on a tornado already in the scene; none is created when the file holds
  // none.
  INode* tornado = app::FindTornadoNode();
  if (!tornado) {
    Fail(L"the scene " + path + L" has no QuorvaneTornado.");
    return 1;
  }
  // The command word, checked by Run, picks the door: here a button of the panel, below a verb
  // whose missing argument is passed as empty text.
  if (std::strcmp(argv[1], "press") == 0) {
    if (!app::PressPanelButton(tornado, Wide(argv[3]))) {
      Fail(L"the tornado's panel has no button " + Wide(argv[3]) + L".");
      return 1;
    }
    return 0;
  }
  return app::RunTornadoVerb(tornado, Wide(argv[3]), argc > 4 ? Wide(argv[4]) : L"") ? 0 : 1;
}

// Checks the argument count of each command before calling it, so the handlers can index argv
// freely up to what their usage requires. Returns 2 for a command line it rejects; otherwise the
// handler's own status is passed on.
int Run(int argc, char** argv) {
  if (argc < 2) {
    PrintHelp();
    return 2;
  }
  const char* cmd = argv[1];
  if (std::strcmp(cmd, "--help") == 0 || std::strcmp(cmd, "-h") == 0 ||
      std::strcmp(cmd, "help") == 0) {
    PrintHelp();
    return 0;
  }
  // A row of the table below, for commands that take exactly one argument; argument is the word
  // shown when the count is wrong.
  struct Command {
    const char* name;
    int (*run)(const char*);
    const char* argument;
  };
  if (std::strcmp(cmd, "demo") == 0) {
    // Stays 0 without --frames, which asks for the full range. That is why the option itself
    // accepts no number below 1.
    int frames = 0;
    // Five arguments with another word in place of --frames fall to the next branch and are
    // refused there, as is --frames without its number.
    if (argc == 5 && std::strcmp(argv[3], "--frames") == 0) {
      char* end = nullptr;
      const long n = std::strtol(argv[4], &end, 10);
      if (!*argv[4] || *end || n < 1 || n > 100000) {
        std::fprintf(stderr, "qtn: --frames takes a number of frames from 1 to 100000\n");
        return 2;
      }
      frames = static_cast<int>(n);
    } else if (argc != 3) {
      std::fprintf(stderr, "qtn: demo takes OUT [--frames N] (see qtn --help)\n");
      return 2;
    }
    return Demo(argv[2], frames);
  }
  if (std::strcmp(cmd, "call") == 0) {
    if (argc < 5) {
      std::fprintf(stderr, "qtn: call takes FILE FUNCTION NODE [TEXT...] (see qtn --help)\n");
      return 2;
    }
    return Call(argc, argv);
  }
  if (std::strcmp(cmd, "press") == 0 || std::strcmp(cmd, "command") == 0) {
    // Only press and command reach this point, so the first letter tells them apart. Press needs
    // exactly one word after FILE, command one or two.
    const bool press = cmd[0] == 'p';
    if (press ? argc != 4 : (argc != 4 && argc != 5)) {
      std::fprintf(stderr, "qtn: %s takes FILE %s (see qtn --help)\n", cmd,
                   press ? "BUTTON" : "VERB [ARGUMENT]");
      return 2;
    }
    return Doors(argc, argv);
  }
  if (std::strcmp(cmd, "view") == 0) {
    if (argc < 4) {
      std::fprintf(stderr, "qtn: view takes FILE OUT.png [--frame N] [--camera NAME]\n");
      return 2;
    }
    return View(argc, argv);
  }
  if (std::strcmp(cmd, "run") == 0) {
    if (argc != 4) {
      std::fprintf(stderr, "qtn: run takes SCENE.json OUT (see qtn --help)\n");
      return 2;
    }
    // LoadPlugin is handed over as a function, not called here, so the load happens when
    // RunSceneFile calls for it.
    return app::RunSceneFile(argv[2], argv[3], LoadPlugin);
  }
  static const Command kCommands[] = {
      {"classes", Classes, "LIB"}, {"save-empty", SaveEmpty, "FILE"}, {"load", Load, "FILE"}};
  for (const Command& c : kCommands) {
    // A name that matches no row leaves the loop and ends at the unknown command message.
    if (std::strcmp(cmd, c.name) != 0) continue;
    if (argc != 3) {
      std::fprintf(stderr, "qtn: %s takes one argument, %s (see qtn --help)\n", c.name, c.argument);
      return 2;
    }
    return c.run(argv[2]);
  }
  std::fprintf(stderr, "qtn: unknown command \"%s\" (see qtn --help)\n", cmd);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // qtn --threads N COMMAND ...: at most N worker threads for everything the command runs.
  std::unique_ptr<tbb::global_control> threads;
  // Recognised only as the first argument; placed after the command, it is left to that command's
  // own checks.
  if (argc > 1 && std::strcmp(argv[1], "--threads") == 0) {
    char* end = nullptr;
    const long n = argc > 2 ? std::strtol(argv[2], &end, 10) : 0;
    // The count is tested first: with no number given, end is still null and argv[2] is not a text
    // to read, so neither may be looked at.
    if (argc < 3 || !*argv[2] || *end || n < 1 || n > 1024) {
      std::fprintf(stderr, "qtn: --threads takes a number of threads from 1 to 1024\n");
      return 2;
    }
    // The limit lasts as long as this object, so the pointer is declared at the top of main to
    // cover the command and the cleanup after it.
    threads = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                    static_cast<size_t>(n));
    // Drops the option so that Run sees an ordinary command line: qtn --threads 4 demo out becomes
    // qtn demo out, with argc going from 5 to 3. The number's slot takes the program name, which
    // is possible only because n has been read by now.
    argv[2] = argv[0];
    argc -= 2;
    argv += 2;
  }
  // Kept in a variable so that the cleanup below also runs after a failed or rejected command.
  const int status = Run(argc, argv);
  // Objects of plug-in classes go before the libraries that hold their code.
  GetCOREInterface()->FileReset(TRUE);
  // Done before the unload, while the plug-in's code is still in memory. UnloadAll stays last, as
  // the scene's objects run that code when they are destroyed.
  app::UnregisterButtonScripts();
  host::PluginLoader::Instance().UnloadAll();
  return status;
}
