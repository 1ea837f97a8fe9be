/*
 * Keeps the state of a render item in one shared block, so copies of a handle see the same
 * visibility group and drawing source. A handle without a block is invalid: its setters do nothing
 * and its getters return null or the unknown group. The container stores handles, so an item lives
 * on while a container or another handle holds it.
 */
#include "host/RenderItemHandle.h"

#include <new>

#include "host/MeshDisplay.h"

namespace MaxSDK::Graphics {

RenderItemHandle::Item::~Item() {
  if (custom) custom->Release();
}

void RenderItemHandle::SetVisibilityGroup(RenderItemVisibilityGroup group) {
  if (item_) item_->group = group;
}

RenderItemVisibilityGroup RenderItemHandle::GetVisibilityGroup() const {
  return item_ ? item_->group : RenderItemVisible_Unknown;
}

ICustomRenderItem* RenderItemHandle::CustomImplementation() const {
  return item_ ? item_->custom : nullptr;
}

const host::MeshDisplayData* RenderItemHandle::MeshData() const {
  return item_ ? item_->mesh.get() : nullptr;
}

RenderItemHandle RenderItemHandle::MakeMeshItem(std::shared_ptr<const host::MeshDisplayData> data) {
  RenderItemHandle h;
  if (!data) return h;
  try {
    h.item_ = std::make_shared<Item>();
  } catch (const std::bad_alloc&) {
    return h;
  }
  h.item_->mesh = std::move(data);
  return h;
}

bool CustomRenderItemHandle::Initialize() {
  try {
    // Only this handle moves to the new item; earlier copies keep sharing the old one.
    item_ = std::make_shared<Item>();
  } catch (const std::bad_alloc&) {
    item_.reset();
    return false;
  }
  return true;
}

void CustomRenderItemHandle::SetCustomImplementation(ICustomRenderItem* impl) {
  if (!item_) return;
  // The new reference is taken before the old one is released, so that setting the same
  // implementation again cannot drop its last reference.
  if (impl) impl->AddRef();
  if (item_->custom) item_->custom->Release();
  item_->custom = impl;
}

}  // namespace MaxSDK::Graphics

namespace host {

MaxSDK::Graphics::RenderItemHandle RenderItemContainer::GetRenderItem(size_t i) const {
  return i < items_.size() ? items_[i] : MaxSDK::Graphics::RenderItemHandle();
}

void RenderItemContainer::AddRenderItem(const MaxSDK::Graphics::RenderItemHandle& item) {
  // A CustomRenderItemHandle is stored as its base part, which loses nothing because its state is
  // in the shared item.
  if (item.IsValid()) items_.push_back(item);
}

void RenderItemContainer::AddRenderItems(const IRenderItemContainer& items) {
  for (size_t i = 0; i < items.GetNumberOfRenderItems(); ++i) AddRenderItem(items.GetRenderItem(i));
}

void RenderItemContainer::RemoveRenderItem(size_t i) {
  if (i < items_.size()) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
}

}  // namespace host
