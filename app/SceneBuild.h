#pragma once
// Makes the nodes of a scene file in the current scene and gives its tornado its placement and
// parameters.
#include <string>

#include "app/SceneFile.h"

class INode;
class Interface;

namespace app {

/// Makes every node of sceneDesc (OBJ files read now) with its transform, keys and user properties.
/// False with error ("label: nodes[2].file: ...") when a node cannot be made; the nodes made
/// before stay in the scene.
bool BuildSceneNodes(Interface* ip, const SceneDescription& sceneDesc, const std::string& label,
                     std::string& error);

/// Places tornado as sceneDesc says and sets its parameters, by internal name or id, at frame 0 or
/// keyed. False with error naming the parameter that does not exist or does not take the value.
bool ApplySceneTornado(INode* tornado, const SceneDescription& sceneDesc, const std::string& label,
                       std::string& error);

}  // namespace app
