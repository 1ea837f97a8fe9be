#pragma once
// The viewport display interface of an object: the host asks the object to prepare its display
// for a time and then to fill the render items of each node that shows it. The contexts and the
// item container are the viewport layer's; this header only names them.
#include "host/InterfaceServer.h"

namespace MaxSDK::Graphics {

class UpdateDisplayContext;
class UpdateNodeContext;
class IRenderItemContainer;

/// The id under which an object hands out its IObjectDisplay2 part (GetInterface).
inline constexpr Interface_ID IOBJECT_DISPLAY2_INTERFACE_ID(0x471404b6, 0x71ee66a1);

class IObjectDisplay2 : public BaseInterface {
 public:
  Interface_ID GetID() override { return IOBJECT_DISPLAY2_INTERFACE_ID; }
  /// Called once per display time before the per-node calls; true when the object is ready.
  virtual bool PrepareDisplay(const UpdateDisplayContext& /*displayContext*/) { return true; }
  /// Fills the render items of one node into targetRenderItemContainer; true on success.
  virtual bool UpdatePerNodeItems(const UpdateDisplayContext& /*displayContext*/,
                                  UpdateNodeContext& /*nodeContext*/,
                                  IRenderItemContainer& /*targetRenderItemContainer*/) {
    return true;
  }
};

}  // namespace MaxSDK::Graphics
