#pragma once
// Makes the nodes of a scene file in the current scene and gives its tornado its placement and
// parameters.
#include <string>

#include "app/SceneFile.h"

class INode;
class Interface;

namespace app {

/// Makes every node of sceneDesc (OBJ files read now) with its transform, keys and user
/// properties, then its cameras (looking at their targets) and lights.
/// False with error ("label: nodes[2].file: ...") when a node cannot be made; the nodes made
/// before stay in the scene.
bool BuildSceneNodes(Interface* ip, const SceneDescription& sceneDesc, const std::string& label,
                     std::string& error);

/// Places tornado as sceneDesc says and sets its parameters, by internal name or id, at frame 0 or
/// keyed. False with error naming the parameter that does not exist or does not take the value.
bool ApplySceneTornado(INode* tornado, const SceneDescription& sceneDesc, const std::string& label,
                       std::string& error);

/// Makes sceneDesc's space warps (classes of the loaded plug-ins, as scripts name them), linked
/// to tornado where asked, with their parameters. False with error naming the place of a class
/// that is not a loaded space warp or a parameter it does not take.
bool BuildSceneSpaceWarps(Interface* ip, const SceneDescription& sceneDesc, INode* tornado,
                          const std::string& label, std::string& error);

}  // namespace app
