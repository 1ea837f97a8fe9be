#pragma once
// What a destruction depends on, condensed to one 64-bit key, and where its cache file lies.
// The key is stored on the tornado object after every build, written into the cache file and
// compared on every evaluation of the object's mesh to notice that the path or a setting
// changed; a cache whose key differs is never loaded. The folder beside the scene also takes
// the events file and the wind file of the destruction.
#include <cstdint>
#include <string>

class INode;

namespace tn {

/// FNV-style mix of the tornado node's path over the animation range (nine samples, whole
/// hundredths of a scene unit), the destruction's parameters and every other input a build
/// reads (the vortex over the path, the engine and its settings, the targets by handle). 0
/// without a node; the path alone when the node holds no tornado. Main thread.
uint64_t DestructionKey(INode* node);

/// The tornado's folder beside a scene file: the scene path cut at its file name's last "."
/// (never at a dot of a folder's name) plus "_tornado". Empty for an empty scene path. Nothing
/// is created: the destruction and the render set-up share it.
std::wstring SceneTornadoFolder(const std::wstring& scenePath);
/// The destruction's folder beside a scene file (SceneTornadoFolder), created (an existing one
/// or a failure is ignored). Empty for an empty scene path, and nothing is created.
std::wstring DestructionFolderFor(const std::wstring& scenePath);
/// The cache file in that folder, "destruction.tdc"; empty for an empty scene path.
std::wstring DestructionCachePathFor(const std::wstring& scenePath);
/// The folder and the cache file of the host's current scene; empty while it was never saved.
std::wstring DestructionFolder();
std::wstring DestructionCachePath();

}  // namespace tn
