#pragma once
// A render item whose drawing the plug-in implements: the viewport calls Realize before a frame
// (upload what changed) and Display to draw; hit testing draws through Display by default.
#include <cstddef>

#include "host/ARefObject.h"
#include "host/DrawContext.h"

namespace MaxSDK::Graphics {

class ICustomRenderItem : public ARefObject {
 public:
  ~ICustomRenderItem() override = default;
  /// Brings the item's device resources up to date; called before Display.
  virtual void Realize(DrawContext& drawContext) = 0;
  /// Draws the item.
  virtual void Display(DrawContext& drawContext) = 0;
  /// The primitives Display draws.
  virtual size_t GetPrimitiveCount() const = 0;
  /// Draws the item for picking; the default draws it as displayed.
  virtual void HitTest(HitTestContext& /*hitTestContext*/, DrawContext& drawContext) {
    Display(drawContext);
  }
  /// Reserved for the host; does nothing.
  virtual void Reserved() {}
};

}  // namespace MaxSDK::Graphics
