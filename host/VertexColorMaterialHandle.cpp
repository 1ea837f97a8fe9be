/*
 * Switches the vertex colour state of a context's virtual device on and off. Activate only records
 * the context; ActivatePass turns the state on and Terminate turns it off, so the context must
 * live until then.
 */
#include "host/VertexColorMaterialHandle.h"

#include "host/DrawContext.h"
#include "host/ViewportHooks.h"

namespace MaxSDK::Graphics {

bool VertexColorMaterialHandle::Initialize() {
  if (host::TakeMaterialFailure()) {
    valid_ = false;
    return false;
  }
  valid_ = true;
  return true;
}

void VertexColorMaterialHandle::Release() {
  Terminate();
  valid_ = false;
}

void VertexColorMaterialHandle::Activate(DrawContext& context) {
  if (!valid_) return;
  active_ = &context;
}

unsigned VertexColorMaterialHandle::GetPassCount(DrawContext&) const {
  return valid_ ? 1u : 0u;
}

void VertexColorMaterialHandle::ActivatePass(DrawContext& context, unsigned pass) {
  // Passes for a context other than the activated one are ignored.
  if (!valid_ || active_ != &context) return;
  context.GetVirtualDevice().SetMaterialState(true, pass);
}

void VertexColorMaterialHandle::Terminate() {
  if (active_) active_->GetVirtualDevice().SetMaterialState(false, 0);
  active_ = nullptr;
}

}  // namespace MaxSDK::Graphics
