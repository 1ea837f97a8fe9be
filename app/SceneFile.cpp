/*
 * Turns the JSON text of a scene file into a SceneDescription and refuses unknown keys, wrong
 * types and values out of bounds. ReadSceneFile loads the bytes, ParseSceneText parses them, and
 * Scene walks the top-level keys, calling one reader for each kind of entry. Each reader is told
 * its place, such as "nodes[2]", and throws a Fault naming it; ParseSceneText catches that, writes
 * the message and empties the description. One list of names passes through the readers of nodes,
 * cameras, lights, space warps and the tornado, so a name cannot occur twice among them.
 */
#include "app/SceneFile.h"

#include <cmath>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

namespace app {
namespace {

using Json = nlohmann::json;

// Bounds that keep a hand-written file from asking for more than a run can give.
constexpr size_t kMaxFileBytes = 16u << 20;
// Bounds each of the four lists alone and, at the end of Scene, their sum.
constexpr size_t kMaxNodes = 10000;
constexpr size_t kMaxKeys = 10000;
constexpr size_t kMaxUserProps = 1000;
constexpr size_t kMaxSteps = 1000;
constexpr size_t kMaxParams = 1000;
constexpr size_t kMaxText = 4096;
constexpr size_t kMaxName = 255;
// Holds in both directions, -100000 to 100000. Frames are later multiplied into int ticks: at 160
// a frame, the last is 16,000,000.
constexpr int kMaxFrame = 100000;
constexpr double kMaxCoordinate = 1e7;
constexpr double kMaxParamValue = 1e9;

// Internal only: every reader below throws it and ParseSceneText turns it into the message.
struct Fault {
  // Empty for a fault of the file as a whole; the message then leaves the place out.
  std::string place;
  std::string what;
};

[[noreturn]] void Throw(const std::string& place, const std::string& what) {
  throw Fault{place, what};
}

// The top level has an empty place, so its keys stand bare: "frames", but "nodes[0].size" further
// down.
std::string Join(const std::string& place, const std::string& key) {
  return place.empty() ? key : place + "." + key;
}

std::string Index(const std::string& place, size_t i) {
  return place + "[" + std::to_string(i) + "]";
}

// Rejects keys outside allowed and returns the object itself.
const Json& Object(const Json& j, const std::string& place,
                   std::initializer_list<const char*> allowed) {
  // A misspelt key such as "postion" is reported here; otherwise the entry would quietly keep its
  // default. The reference returned is j itself, so it lives only as long as the parsed document.
  if (!j.is_object()) Throw(place, "expected an object");
  for (auto it = j.begin(); it != j.end(); ++it) {
    bool known = false;
    for (const char* a : allowed) known = known || it.key() == a;
    if (!known) Throw(place, "unknown key \"" + it.key() + "\"");
  }
  return j;
}

// Points into obj and copies nothing. A key whose value is null is still found, and then fails its
// reader's type check instead of counting as absent.
const Json* Field(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

const Json& Required(const Json& obj, const std::string& place, const char* key) {
  const Json* j = Field(obj, key);
  if (!j) Throw(Join(place, key), "missing");
  return *j;
}

double Number(const Json& j, const std::string& place, double limit) {
  if (!j.is_number()) Throw(place, "expected a number");
  const double v = j.get<double>();
  // Tested before the limit because a NaN compares false with any bound and would slip past it.
  if (!std::isfinite(v)) Throw(place, "expected a finite number");
  // The limit is inclusive and applies to the magnitude: with 179, both 179 and -179 pass, so a
  // caller that needs a lower bound tests it itself.
  if (std::fabs(v) > limit) Throw(place, "a number beyond +-" + Json(limit).dump());
  return v;
}

int Frame(const Json& j, const std::string& place) {
  const double v = Number(j, place, kMaxFrame);
  // 12.0 is a whole frame and passes, 12.5 does not. The limit above has already put the value
  // within int.
  if (v != std::floor(v)) Throw(place, "expected a whole frame number");
  return static_cast<int>(v);
}

SceneVec3 Vec3(const Json& j, const std::string& place, double limit) {
  if (!j.is_array() || j.size() != 3) Throw(place, "expected 3 numbers");
  float v[3];
  // Values are checked as doubles and then narrowed to float, so tests made on the result see the
  // rounded numbers.
  for (size_t i = 0; i < 3; ++i) v[i] = static_cast<float>(Number(j[i], Index(place, i), limit));
  return {v[0], v[1], v[2]};
}

std::string Text(const Json& j, const std::string& place, size_t maxLength) {
  if (!j.is_string()) Throw(place, "expected a text");
  const std::string s = j.get<std::string>();
  if (s.size() > maxLength) Throw(place, "longer than " + std::to_string(maxLength) + " bytes");
  // Read as unsigned char so that the bytes of UTF-8 letters, 0x80 and up, do not turn negative
  // and look like control characters. The length limit too counts bytes, not letters.
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) Throw(place, "a control character in the text");
  return s;
}

const Json& Array(const Json& j, const std::string& place, size_t maxCount) {
  if (!j.is_array()) Throw(place, "expected a list");
  if (j.size() > maxCount)
    Throw(place, std::to_string(j.size()) + " entries, more than " + std::to_string(maxCount));
  return j;
}

// A field that is absent keeps the default of SceneTransform. Nodes and the tornado share this
// reader, so both take the same keys and limits.
SceneTransform Transform(const Json& obj, const std::string& place) {
  SceneTransform t;
  if (const Json* p = Field(obj, "position"))
    t.position = Vec3(*p, Join(place, "position"), kMaxCoordinate);
  // Up to 1000 full turns either way, 360000 degrees.
  if (const Json* r = Field(obj, "rotation"))
    t.rotation = Vec3(*r, Join(place, "rotation"), 360.0 * 1000);
  if (const Json* s = Field(obj, "scale")) {
    t.scale = Vec3(*s, Join(place, "scale"), 1e6);
    // Tested after narrowing, so 1e-50, which becomes 0 as a float, is refused too. Written as a
    // negation, the test would also refuse a NaN.
    if (!(t.scale.x > 0 && t.scale.y > 0 && t.scale.z > 0))
      Throw(Join(place, "scale"), "expected 3 numbers above 0");
  }
  if (const Json* keys = Field(obj, "keys")) {
    const std::string kp = Join(place, "keys");
    Array(*keys, kp, kMaxKeys);
    for (size_t i = 0; i < keys->size(); ++i) {
      const std::string p = Index(kp, i);
      const Json& k = Object((*keys)[i], p, {"frame", "position"});
      // Both parts of a key are required; neither falls back to the key before it.
      t.keys.push_back({Frame(Required(k, p, "frame"), Join(p, "frame")),
                        Vec3(Required(k, p, "position"), Join(p, "position"), kMaxCoordinate)});
    }
  }
  return t;
}

std::string Name(const Json& obj, const std::string& place, std::vector<std::string>& names) {
  const std::string key = Join(place, "name");
  std::string name = Text(Required(obj, place, "name"), key, kMaxName);
  if (name.empty()) Throw(key, "an empty name");
  // Names are compared byte for byte, so "Box" and "box" are two names. The error is placed at the
  // later of two equal ones, since the list holds just the names read so far.
  for (const std::string& n : names)
    if (n == name) Throw(key, "a second node named \"" + name + "\"");
  names.push_back(name);
  return name;
}

SceneNode Node(const Json& j, const std::string& place, const std::filesystem::path& folder,
               std::vector<std::string>& names) {
  const Json& obj = Object(
      j, place,
      {"name", "type", "size", "file", "position", "rotation", "scale", "keys", "userProps"});
  SceneNode n;
  n.place = place;
  n.name = Name(obj, place, names);
  // Read before size and file, because the type decides which of the two is required and which is
  // refused.
  const std::string type = Text(Required(obj, place, "type"), Join(place, "type"), 16);
  if (type == "box")
    n.kind = SceneNodeKind::Box;
  else if (type == "plane")
    n.kind = SceneNodeKind::Plane;
  else if (type == "obj")
    n.kind = SceneNodeKind::Obj;
  else
    Throw(Join(place, "type"), "expected \"box\", \"plane\" or \"obj\", not \"" + type + "\"");
  const std::string sp = Join(place, "size");
  if (n.kind == SceneNodeKind::Obj) {
    if (Field(obj, "size")) Throw(sp, "an OBJ mesh has no size (use scale)");
    const std::string fp = Join(place, "file");
    const std::string file = Text(Required(obj, place, "file"), fp, kMaxText);
    if (file.empty()) Throw(fp, "an empty path");
    // A relative path starts from folder: "a.obj" in "scenes" becomes "scenes/a.obj". An absolute
    // path replaces folder altogether. The mesh itself is read later, when BuildSceneNodes runs.
    n.file = folder / std::filesystem::path(file);
  } else {
    if (Field(obj, "file")) Throw(Join(place, "file"), "only an obj node reads a file");
    const Json& s = Required(obj, place, "size");
    if (n.kind == SceneNodeKind::Box) {
      n.size = Vec3(s, sp, kMaxCoordinate);
      if (!(n.size.x > 0 && n.size.y > 0 && n.size.z > 0)) Throw(sp, "expected 3 numbers above 0");
    } else {
      // A plane has no height: only x and y are filled, and size.z keeps its default.
      if (!s.is_array() || s.size() != 2) Throw(sp, "expected 2 numbers");
      n.size.x = static_cast<float>(Number(s[0], Index(sp, 0), kMaxCoordinate));
      n.size.y = static_cast<float>(Number(s[1], Index(sp, 1), kMaxCoordinate));
      if (!(n.size.x > 0 && n.size.y > 0)) Throw(sp, "expected 2 numbers above 0");
    }
  }
  n.transform = Transform(obj, place);
  if (const Json* props = Field(obj, "userProps")) {
    const std::string pp = Join(place, "userProps");
    Array(*props, pp, kMaxUserProps);
    for (size_t i = 0; i < props->size(); ++i)
      n.userProps.push_back(Text((*props)[i], Index(pp, i), kMaxText));
  }
  return n;
}

// Gives one number or three; SetParam relies on that. The parameter's type is not known here, so
// whether a single number or a triple fits is decided only when the value is written.
std::vector<double> ParamNumbers(const Json& j, const std::string& place) {
  if (j.is_boolean()) return {j.get<bool>() ? 1.0 : 0.0};
  if (j.is_array()) {
    if (j.size() != 3) Throw(place, "expected a number, true, false or 3 numbers");
    std::vector<double> v;
    for (size_t i = 0; i < 3; ++i) v.push_back(Number(j[i], Index(place, i), kMaxParamValue));
    return v;
  }
  if (!j.is_number()) Throw(place, "expected a number, true, false or 3 numbers");
  return {Number(j, place, kMaxParamValue)};
}

SceneParam Param(const std::string& key, const Json& j, const std::string& place) {
  SceneParam p;
  p.place = place;
  p.key = key;
  if (key.empty()) Throw(place, "an empty parameter name");
  // A key of digits alone is an id, anything else a name: "12" is id 12, "12a" a name.
  if (key.find_first_not_of("0123456789") == std::string::npos) {
    // Five digits at most keep stoi within int: 99999 converts and is then refused by the range
    // test below, while a longer key never gets that far.
    if (key.size() > 5) Throw(place, "no parameter has that id");
    p.id = std::stoi(key);
    if (*p.id > 65535) Throw(place, "no parameter has that id");
  }
  // An object means keys: frames 0 and 50 with values 1 and 3 give two entries and set keyed. A
  // bare value becomes a single entry at frame 0.
  if (j.is_object()) {
    const Json& obj = Object(j, place, {"keys"});
    const std::string kp = Join(place, "keys");
    const Json& keys = Array(Required(obj, place, "keys"), kp, kMaxKeys);
    // An empty list would pass as a keyed parameter that sets nothing.
    if (keys.empty()) Throw(kp, "expected at least one key");
    p.keyed = true;
    for (size_t i = 0; i < keys.size(); ++i) {
      const std::string ip = Index(kp, i);
      const Json& k = Object(keys[i], ip, {"frame", "value"});
      p.values.push_back({Frame(Required(k, ip, "frame"), Join(ip, "frame")),
                          ParamNumbers(Required(k, ip, "value"), Join(ip, "value"))});
    }
  } else {
    p.values.push_back({0, ParamNumbers(j, place)});
  }
  return p;
}

SceneCamera Camera(const Json& j, const std::string& place, std::vector<std::string>& names) {
  const Json& obj = Object(j, place, {"name", "position", "target", "fov"});
  SceneCamera c;
  c.place = place;
  c.name = Name(obj, place, names);
  c.position = Vec3(Required(obj, place, "position"), Join(place, "position"), kMaxCoordinate);
  c.target = Vec3(Required(obj, place, "target"), Join(place, "target"), kMaxCoordinate);
  // Compared as floats: near the coordinate limit 9999999.9 and 10000000 round to the same number,
  // so such a pair counts as one point and gives no direction to look in.
  if (c.position.x == c.target.x && c.position.y == c.target.y && c.position.z == c.target.z)
    Throw(Join(place, "target"), "the camera stands on its target");
  if (const Json* f = Field(obj, "fov")) {
    c.fov = static_cast<float>(Number(*f, Join(place, "fov"), 179));
    // Number has already capped the angle at 179; this is the lower end, which also catches 0 and
    // negative angles.
    if (!(c.fov >= 1)) Throw(Join(place, "fov"), "expected degrees from 1 to 179");
  }
  return c;
}

SceneLight Light(const Json& j, const std::string& place, std::vector<std::string>& names) {
  const Json& obj =
      Object(j, place, {"name", "type", "position", "target", "intensity", "colour", "on"});
  SceneLight l;
  l.place = place;
  l.name = Name(obj, place, names);
  const std::string tp = Join(place, "type");
  // The type may be left out and then means "omni"; one that is given has to be spelled exactly.
  const std::string type = Field(obj, "type") ? Text(*Field(obj, "type"), tp, 16) : "omni";
  if (type == "omni")
    l.kind = SceneLightKind::Omni;
  else if (type == "targeted")
    l.kind = SceneLightKind::Targeted;
  else
    Throw(tp, "expected \"omni\" or \"targeted\", not \"" + type + "\"");
  l.position = Vec3(Required(obj, place, "position"), Join(place, "position"), kMaxCoordinate);
  const std::string targetPlace = Join(place, "target");
  // A targeted light must have a target, and an omni light with one is refused rather than having
  // it ignored.
  if (l.kind == SceneLightKind::Targeted) {
    l.target = Vec3(Required(obj, place, "target"), targetPlace, kMaxCoordinate);
    if (l.position.x == l.target.x && l.position.y == l.target.y && l.position.z == l.target.z)
      Throw(targetPlace, "the light stands on its target");
  } else if (Field(obj, "target")) {
    Throw(targetPlace, "an omni light has no target");
  }
  if (const Json* i = Field(obj, "intensity")) {
    l.intensity = static_cast<float>(Number(*i, Join(place, "intensity"), 1e6));
    if (l.intensity < 0) Throw(Join(place, "intensity"), "expected a number from 0");
  }
  if (const Json* c = Field(obj, "colour")) {
    l.colour = Vec3(*c, Join(place, "colour"), 1000);
    // Number bounds the magnitude alone, so negative channels have to be caught here. Values above
    // 1 are accepted, up to 1000.
    if (l.colour.x < 0 || l.colour.y < 0 || l.colour.z < 0)
      Throw(Join(place, "colour"), "expected 3 numbers from 0");
  }
  if (const Json* on = Field(obj, "on")) {
    if (!on->is_boolean()) Throw(Join(place, "on"), "expected true or false");
    l.on = on->get<bool>();
  }
  return l;
}

std::vector<SceneParam> Params(const Json& obj, const std::string& place) {
  if (!obj.is_object()) Throw(place, "expected an object");
  if (obj.size() > kMaxParams) Throw(place, "too many parameters");
  std::vector<SceneParam> params;
  // The JSON library keeps an object's members sorted by key, so parameters are stored, and later
  // applied, in that order and not as the file lists them; "10" comes before "9".
  for (auto it = obj.begin(); it != obj.end(); ++it)
    params.push_back(Param(it.key(), it.value(), place + "." + it.key()));
  return params;
}

SceneSpaceWarp SpaceWarp(const Json& j, const std::string& place, std::vector<std::string>& names) {
  const Json& obj = Object(j, place, {"name", "class", "position", "tornado", "params"});
  SceneSpaceWarp w;
  w.place = place;
  w.name = Name(obj, place, names);
  const std::string cp = Join(place, "class");
  w.className = Text(Required(obj, place, "class"), cp, kMaxName);
  // Only an empty name is refused here. Whether a loaded class has this name is settled when
  // BuildSceneSpaceWarps looks it up.
  if (w.className.empty()) Throw(cp, "an empty class name");
  if (const Json* p = Field(obj, "position"))
    w.position = Vec3(*p, Join(place, "position"), kMaxCoordinate);
  if (const Json* t = Field(obj, "tornado")) {
    if (!t->is_boolean()) Throw(Join(place, "tornado"), "expected true or false");
    w.linkTornado = t->get<bool>();
  }
  if (const Json* params = Field(obj, "params")) w.params = Params(*params, Join(place, "params"));
  return w;
}

SceneStep Step(const Json& j, const std::string& place) {
  const Json& obj =
      Object(j, place, {"press", "command", "view", "camera", "argument", "file", "frame"});
  SceneStep s;
  s.place = place;
  const Json* press = Field(obj, "press");
  const Json* command = Field(obj, "command");
  const Json* view = Field(obj, "view");
  // Exactly one of the three decides the step's kind: none adds up to 0, "press" with "command" to
  // 2, and both are refused.
  if ((press ? 1 : 0) + (command ? 1 : 0) + (view ? 1 : 0) != 1)
    Throw(place, "expected one of \"press\", \"command\" and \"view\"");
  if (Field(obj, "camera") && !view) Throw(Join(place, "camera"), "only a view takes a camera");
  if (view) {
    s.kind = SceneStep::Kind::View;
    const std::string vp = Join(place, "view");
    s.what = Text(*view, vp, kMaxText);
    const std::filesystem::path file(s.what);
    // The picture must be a bare name: "shot.png" passes; "out/shot.png" has a parent folder and
    // "shot.PNG" another extension. A plain ".png" is refused too, as a leading dot starts no
    // extension.
    if (s.what.empty() || file.is_absolute() || file.has_parent_path() ||
        file.extension() != ".png")
      Throw(vp, "expected a picture name in the output folder, ending in .png");
    // A view has no argument of its own, so that field carries the camera's name.
    if (const Json* c = Field(obj, "camera"))
      s.argument = Text(*c, Join(place, "camera"), kMaxName);
    if (Field(obj, "argument")) Throw(Join(place, "argument"), "a view takes no argument");
    if (Field(obj, "file")) Throw(Join(place, "file"), "only a button's dialog takes a file");
  } else if (press) {
    s.kind = SceneStep::Kind::Press;
    const std::string pp = Join(place, "press");
    // A control id may be written as a number: 1005 is stored as "1005", the decimal form
    // PressPanelButton reads as an id. The limit and the tests below leave 0 to 65535.
    if (press->is_number()) {
      const double id = Number(*press, pp, 65535);
      if (id != std::floor(id) || id < 0) Throw(pp, "expected a caption or a control id");
      s.what = std::to_string(static_cast<int>(id));
    } else {
      s.what = Text(*press, pp, kMaxName);
    }
    if (Field(obj, "argument")) Throw(Join(place, "argument"), "a button takes no argument");
    if (const Json* f = Field(obj, "file")) {
      s.file = Text(*f, Join(place, "file"), kMaxText);
      if (s.file->empty()) Throw(Join(place, "file"), "an empty file name");
    }
  } else {
    if (Field(obj, "file")) Throw(Join(place, "file"), "only a button's dialog takes a file");
    s.kind = SceneStep::Kind::Command;
    s.what = Text(*command, Join(place, "command"), kMaxName);
    // The verb is not compared with any list here; an unknown one shows up in the reply when it is
    // run.
    if (s.what.empty()) Throw(Join(place, "command"), "an empty verb");
    if (const Json* a = Field(obj, "argument"))
      s.argument = Text(*a, Join(place, "argument"), kMaxText);
  }
  // The one extra key that all three kinds of step accept.
  if (const Json* f = Field(obj, "frame")) s.frame = Frame(*f, Join(place, "frame"));
  return s;
}

void Scene(const Json& j, const std::filesystem::path& folder, SceneDescription& sceneDesc) {
  const Json& top = Object(j, "", {"frames", "renderer", "nodes", "cameras", "lights",
                                   "spaceWarps", "tornado", "run"});
  if (const Json* f = Field(top, "frames")) {
    if (!f->is_array() || f->size() != 2) Throw("frames", "expected 2 frame numbers");
    sceneDesc.startFrame = Frame((*f)[0], "frames[0]");
    sceneDesc.endFrame = Frame((*f)[1], "frames[1]");
    // At least two frames are needed: 0 to 1 passes, 0 to 0 does not.
    if (sceneDesc.endFrame <= sceneDesc.startFrame)
      Throw("frames", "the last frame is not after the first");
  }
  if (const Json* r = Field(top, "renderer")) sceneDesc.renderer = Text(*r, "renderer", kMaxName);
  // Filled in reading order, nodes first and the tornado last, so a clash is reported at the later
  // entry.
  std::vector<std::string> names;
  if (const Json* nodes = Field(top, "nodes")) {
    Array(*nodes, "nodes", kMaxNodes);
    for (size_t i = 0; i < nodes->size(); ++i)
      sceneDesc.nodes.push_back(Node((*nodes)[i], Index("nodes", i), folder, names));
  }
  if (const Json* cameras = Field(top, "cameras")) {
    Array(*cameras, "cameras", kMaxNodes);
    for (size_t i = 0; i < cameras->size(); ++i)
      sceneDesc.cameras.push_back(Camera((*cameras)[i], Index("cameras", i), names));
  }
  if (const Json* lights = Field(top, "lights")) {
    Array(*lights, "lights", kMaxNodes);
    for (size_t i = 0; i < lights->size(); ++i)
      sceneDesc.lights.push_back(Light((*lights)[i], Index("lights", i), names));
  }
  if (const Json* warps = Field(top, "spaceWarps")) {
    Array(*warps, "spaceWarps", kMaxNodes);
    for (size_t i = 0; i < warps->size(); ++i)
      sceneDesc.spaceWarps.push_back(SpaceWarp((*warps)[i], Index("spaceWarps", i), names));
  }
  // Each list has passed its own limit by now, but 6000 nodes and 6000 lights would together make
  // 12000. The tornado is not counted.
  if (sceneDesc.nodes.size() + sceneDesc.cameras.size() + sceneDesc.lights.size() +
          sceneDesc.spaceWarps.size() >
      kMaxNodes)
    Throw("", "more than " + std::to_string(kMaxNodes) + " nodes, cameras, lights and space warps");
  const Json& t = Object(Required(top, "", "tornado"), "tornado",
                         {"name", "position", "rotation", "scale", "keys", "params"});
  // Without a name the tornado keeps its default one. That name has not been through Name, so the
  // loop below checks it against those already taken.
  if (Field(t, "name"))
    sceneDesc.tornado.name = Name(t, "tornado", names);
  else
    for (const std::string& n : names)
      if (n == sceneDesc.tornado.name) Throw("tornado.name", "a second node named \"" + n + "\"");
  sceneDesc.tornado.transform = Transform(t, "tornado");
  if (const Json* params = Field(t, "params"))
    sceneDesc.tornado.params = Params(*params, "tornado.params");
  // Steps keep the order of the file.
  if (const Json* run = Field(top, "run")) {
    Array(*run, "run", kMaxSteps);
    for (size_t i = 0; i < run->size(); ++i)
      sceneDesc.steps.push_back(Step((*run)[i], Index("run", i)));
  }
}

}  // namespace

bool ParseSceneText(const std::string& text, const std::string& label,
                    const std::filesystem::path& folder, SceneDescription& sceneDesc,
                    std::string& error) {
  // Starts from defaults, so nothing left from an earlier scene can stay in fields this file does
  // not mention.
  sceneDesc = SceneDescription{};
  Json j;
  try {
    j = Json::parse(text);
  } catch (const Json::exception& e) {
    std::string what = e.what();
    // The library's messages open with a bracketed tag; the text up to and including "] " is cut,
    // leaving the readable part.
    const size_t at = what.find("] ");
    if (at != std::string::npos) what.erase(0, at + 2);
    error = label + ": not valid JSON (" + what + ")";
    return false;
  }
  try {
    // Fills sceneDesc piece by piece, so a throw leaves it half read; both handlers below put it
    // back to defaults.
    Scene(j, folder, sceneDesc);
  } catch (const Fault& f) {
    error = label + ": " + (f.place.empty() ? std::string() : f.place + ": ") + f.what;
    sceneDesc = SceneDescription{};
    return false;
  } catch (const std::exception& e) {
    // Fault does not derive from std::exception and has its own handler above. This one takes what
    // the libraries throw while the scene is being read.
    error = label + ": " + e.what();
    sceneDesc = SceneDescription{};
    return false;
  }
  return true;
}

bool ReadSceneFile(const std::string& path, SceneDescription& sceneDesc, std::string& error) {
  const std::filesystem::path file(path);
  std::error_code ec;
  // On Linux a folder can be opened as a stream and fails only when read, so it is told apart
  // first. With ec an unreadable path does not throw but goes on to the open below.
  if (std::filesystem::is_directory(file, ec)) {
    error = path + ": a folder, not a scene file";
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::string text;
  char buffer[65536];
  // The last block is usually short: read then reports failure although bytes arrived, and gcount
  // keeps them. A file of 70000 bytes comes as 65536, then 4464, then 0, which ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(in.gcount()));
    // Checked after each block, so an oversized file is given up at most one block past the limit
    // and not read whole.
    if (text.size() > kMaxFileBytes) {
      error = path + ": larger than " + std::to_string(kMaxFileBytes >> 20) + " MB";
      return false;
    }
  }
  // Reaching the end sets the eof and fail bits but not bad, so this catches only a real read
  // error.
  if (in.bad()) {
    error = path + ": cannot be read";
    return false;
  }
  // The path serves as the label of the messages, and its folder as the base for relative mesh
  // paths, so a scene loads alike from any current directory.
  return ParseSceneText(text, path, file.parent_path(), sceneDesc, error);
}

}  // namespace app
