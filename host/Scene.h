#pragma once
// The scene the host holds: the node tree under its root, the nodes by handle, the time
// settings, the system unit and the file it came from. Exactly one scene is current; loading a
// file builds a new one and makes it current only when everything was read.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/Interval.h"
#include "host/MaxString.h"
#include "host/Units.h"

class INode;

namespace host {

struct SceneSettings {
  int ticksPerFrame = 160;
  Interval animRange{0, 100 * 160};
  TimeValue time = 0;
  int unitType = UNITS_METERS;
  float unitScale = 1.0f;
  /// Class name of the renderer the scene claims to use.
  std::wstring rendererName = L"Scanline Renderer";
};

class Scene {
 public:
  /// An empty scene: a root node and default settings.
  Scene();
  /// Deletes every node, children before parents.
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  INode* Root() const { return root_; }
  SceneSettings& Settings() { return settings_; }
  const SceneSettings& Settings() const { return settings_; }
  const std::wstring& FilePath() const { return filePath_; }
  void SetFilePath(std::wstring path) { filePath_ = std::move(path); }

  INode* NodeByHandle(ULONG handle) const;
  /// The first node (depth first, parents before children) with this name, ignoring case.
  INode* NodeByName(const wchar_t* name) const;
  /// Every node but the root, parents before children, children in order.
  std::vector<INode*> AllNodes() const;
  size_t NodeCount() const { return handles_.size(); }

  /// Adds node (in no scene yet) as the last child of parent (the root when null).
  void AddNode(INode* node, INode* parent = nullptr);
  /// Removes node (not the root): its children go to its parent keeping their world
  /// transforms, dependents are told, and the node is deleted.
  void DeleteNode(INode* node);
  /// Makes the root what a scene file said it was (its name and properties), keeping it root.
  void AdoptLoadedRoot();
  /// A name not used by any node: name itself, else name plus a three-digit number.
  std::wstring UniqueName(const std::wstring& name) const;

 private:
  friend class ::INode;
  void Register(INode* node);
  void Unregister(INode* node);

  INode* root_ = nullptr;
  SceneSettings settings_;
  std::wstring filePath_;
  std::unordered_map<ULONG, INode*> handles_;
  ULONG nextHandle_ = 1;
};

/// The current scene (made on first use).
Scene& CurrentScene();
/// Makes scene the current one and hands back the previous one.
std::unique_ptr<Scene> SwapCurrentScene(std::unique_ptr<Scene> scene);

}  // namespace host
