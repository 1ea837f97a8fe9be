/*
 * Gathers the render items of the scene's nodes for a given time and draws item lists on a
 * context. UpdateViewportItems asks UpdateNodeItems about each node and keeps those with something
 * to show. An object with its own display interface supplies its items itself; other objects,
 * except cameras and lights, are converted to a triangle mesh for default items.
 */
#include "host/ViewportDisplay.h"

#include "host/BuiltinClassIDs.h"
#include "host/INode.h"
#include "host/IObjectDisplay2.h"
#include "host/MeshDisplay.h"
#include "host/Scene.h"
#include "host/SuperClassID.h"
#include "host/TriObject.h"
#include "host/UpdateDisplayContext.h"

namespace host {
namespace {

using namespace MaxSDK::Graphics;

// The default items of a geometry object's triangles.
bool MeshItems(Object* obj, TimeValue t, NodeItems& out) {
  if (!obj->CanConvertToType(triObjectClassID)) return false;
  Object* converted = obj->ConvertToType(t, triObjectClassID);
  TriObject* tri = dynamic_cast<TriObject*>(converted);
  bool shown = false;
  if (tri) {
    auto* display =
        dynamic_cast<IMeshDisplay2*>(tri->GetMesh().GetInterface(IMESH_DISPLAY2_INTERFACE_ID));
    if (display) {
      GenerateMeshRenderItemsContext context;
      context.GenerateDefaultContext(UpdateDisplayContext(t));
      UpdateNodeContext nodeContext(out.node);
      // The order matters: the items are requested only after preparation succeeds, and counted
      // only after they are delivered.
      shown = display->PrepareDisplay(context) &&
              display->GetRenderItems(context, nodeContext, out.items) &&
              out.items.GetNumberOfRenderItems() > 0;
    }
  }
  // Conversion may return the object itself, which the node still uses, so only a separate result
  // is deleted, and only after its items are gathered.
  if (converted && converted != obj) converted->DeleteThis();
  return shown;
}

}  // namespace

bool UpdateNodeItems(INode* node, TimeValue t, NodeItems& out) {
  // Drops items from an earlier call. A false return can still leave the node and transform set,
  // so callers must go by the result.
  out = NodeItems();
  if (!node || node->IsRootNode() || node->IsNodeHidden()) return false;
  out.node = node;
  const ObjectState& os = node->EvalWorldState(t);
  Object* obj = os.obj;
  if (!obj) return false;
  out.objectTM = node->GetObjectTM(t);
  auto* display = dynamic_cast<IObjectDisplay2*>(obj->GetInterface(IOBJECT_DISPLAY2_INTERFACE_ID));
  if (display) {
    const UpdateDisplayContext context(t);
    UpdateNodeContext nodeContext(node);
    // Once an object has its own display, a failure here means nothing is shown; there is no fall
    // back to its mesh.
    if (!display->PrepareDisplay(context)) return false;
    if (!display->UpdatePerNodeItems(context, nodeContext, out.items)) return false;
    return out.items.GetNumberOfRenderItems() > 0;
  }
  const SClass_ID sc = obj->SuperClassID();
  // Cameras and lights appear only through their own display interface, handled above.
  if (sc == CAMERA_CLASS_ID || sc == LIGHT_CLASS_ID) return false;
  return MeshItems(obj, t, out);
}

std::vector<NodeItems> UpdateViewportItems(TimeValue t) {
  std::vector<NodeItems> all;
  for (INode* node : CurrentScene().AllNodes()) {
    NodeItems items;
    if (UpdateNodeItems(node, t, items)) all.push_back(std::move(items));
  }
  return all;
}

void DisplayItems(const RenderItemContainer& items, DrawContext& context) {
  for (size_t i = 0; i < items.GetNumberOfRenderItems(); ++i) {
    const RenderItemHandle item = items.GetRenderItem(i);
    ICustomRenderItem* custom = item.CustomImplementation();
    // Items without a custom implementation are skipped, since there is nothing to call.
    if (!custom) continue;
    custom->Realize(context);
    custom->Display(context);
  }
}

}  // namespace host
