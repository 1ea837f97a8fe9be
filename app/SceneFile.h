#pragma once
// The runner's scene file: a JSON description of nodes, the tornado and the buttons and commands
// to run on it. Reading checks everything a build needs, so that a bad file stops with the place
// of the fault before anything is made.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace app {

struct SceneVec3 {
  float x = 0, y = 0, z = 0;
};

struct ScenePositionKey {
  int frame = 0;
  SceneVec3 position;
};

struct SceneTransform {
  SceneVec3 position;
  SceneVec3 rotation;  // degrees about x, then y, then z
  SceneVec3 scale{1, 1, 1};
  std::vector<ScenePositionKey> keys;
};

enum class SceneNodeKind { Box, Plane, Obj };

struct SceneNode {
  std::string place;  // "nodes[2]", for messages of the build
  std::string name;
  SceneNodeKind kind = SceneNodeKind::Box;
  SceneVec3 size;              // box: x, y, height; plane: x, y
  std::filesystem::path file;  // obj: resolved against the scene file's folder
  SceneTransform transform;
  std::vector<std::string> userProps;
};

struct SceneParamValue {
  int frame = 0;
  std::vector<double> numbers;  // one, or three for a point or colour
};

struct SceneParam {
  std::string place;  // "tornado.params.maxWind"
  std::string key;    // the internal name, or the decimal id
  std::optional<int> id;
  bool keyed = false;
  std::vector<SceneParamValue> values;
};

struct SceneCamera {
  std::string place;  // "cameras[0]"
  std::string name;
  SceneVec3 position;
  SceneVec3 target;
  float fov = 45.0f;  // degrees, horizontal
};

enum class SceneLightKind { Omni, Targeted };

struct SceneLight {
  std::string place;  // "lights[1]"
  std::string name;
  SceneLightKind kind = SceneLightKind::Omni;
  SceneVec3 position;
  SceneVec3 target;  // targeted lights only
  float intensity = 1.0f;
  SceneVec3 colour{1, 1, 1};
  bool on = true;
};

struct SceneSpaceWarp {
  std::string place;  // "spaceWarps[0]"
  std::string name;
  std::string className;  // a space warp class as scripts know it ("QuorvaneTornadoWind")
  SceneVec3 position;
  bool linkTornado = false;  // its "tornado" node parameter takes the scene's tornado
  std::vector<SceneParam> params;
};

struct SceneTornado {
  std::string name = "QuorvaneTornado001";
  SceneTransform transform;
  std::vector<SceneParam> params;
};

struct SceneStep {
  enum class Kind { Press, Command, View };
  std::string place;  // "run[3]"
  Kind kind = Kind::Command;
  // caption or decimal control id; verb ("info" for tornadoInfo); the view's picture file
  std::string what;
  std::string argument;  // the view's camera (empty: the scene's first, else a framing view)
  // A press's answer to a save-file dialog, relative to the output folder (none: cancel).
  std::optional<std::string> file;
  std::optional<int> frame;
};

struct SceneDescription {
  int startFrame = 0;
  int endFrame = 100;
  std::string renderer;  // the current renderer's class name; empty: the host's default
  std::vector<SceneNode> nodes;
  std::vector<SceneCamera> cameras;
  std::vector<SceneLight> lights;
  std::vector<SceneSpaceWarp> spaceWarps;
  SceneTornado tornado;
  std::vector<SceneStep> steps;
};

/// Reads text as a scene file; label names the file in messages and folder is where OBJ paths
/// are resolved. False with error ("label: nodes[2].position: expected 3 numbers") on a fault.
bool ParseSceneText(const std::string& text, const std::string& label,
                    const std::filesystem::path& folder, SceneDescription& sceneDesc,
                    std::string& error);

/// Reads the scene file at path (named as path in messages).
bool ReadSceneFile(const std::string& path, SceneDescription& sceneDesc, std::string& error);

}  // namespace app
