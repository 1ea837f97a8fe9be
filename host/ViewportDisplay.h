#pragma once
// The headless viewport's update: for a time, every node that shows something gets its render
// items, the way the host fills them before it draws a frame. An object that offers
// IObjectDisplay2 prepares its display once and fills its node's items; other geometry shows
// the default items of its triangle mesh. Drawing the items (Realize, then Display) goes
// through a recording device.
#include <memory>
#include <vector>

#include "host/DrawContext.h"
#include "host/Matrix3.h"
#include "host/RenderItemHandle.h"
#include "host/TimeValue.h"

class INode;

namespace host {

/// One node's items at a time, and its object transform then (object to world).
struct NodeItems {
  INode* node = nullptr;
  Matrix3 objectTM;
  RenderItemContainer items;
};

/// Fills out with what node shows at t; false when it shows nothing (no object, hidden, a
/// camera or light without geometry, an object that refused). The items hold their own
/// references and stay valid after the object changes.
bool UpdateNodeItems(INode* node, TimeValue t, NodeItems& out);
/// UpdateNodeItems for every node of the current scene, in the scene's order.
std::vector<NodeItems> UpdateViewportItems(TimeValue t);
/// Realizes and displays every custom item of items on the device of context, in order; the
/// device then holds their draws.
void DisplayItems(const RenderItemContainer& items, MaxSDK::Graphics::DrawContext& context);

}  // namespace host
