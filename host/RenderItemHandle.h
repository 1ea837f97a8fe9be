#pragma once
// Render items as the viewport holds them: a handle shares one item (its visibility group and
// what draws it: a custom implementation or a mesh's prepared triangles). Containers hold the
// items one node shows, in the order they were added.
#include <cstddef>
#include <memory>
#include <vector>

#include "host/ICustomRenderItem.h"

namespace host {
struct MeshDisplayData;
}

namespace MaxSDK::Graphics {

/// When the item is drawn: with the object's geometry, in wireframe, or as a gizmo that shows
/// in every view mode.
enum RenderItemVisibilityGroup {
  RenderItemVisible_Unknown = 0,
  RenderItemVisible_Shaded = 1,
  RenderItemVisible_Wireframe = 2,
  RenderItemVisible_Gizmo = 3,
};

class RenderItemHandle {
 public:
  RenderItemHandle() = default;
  virtual ~RenderItemHandle() = default;

  bool IsValid() const { return item_ != nullptr; }
  void Release() { item_.reset(); }
  void SetVisibilityGroup(RenderItemVisibilityGroup group);
  RenderItemVisibilityGroup GetVisibilityGroup() const;

  /// Host side: the custom implementation (null for other items), the mesh triangles of a mesh
  /// item (null for other items).
  ICustomRenderItem* CustomImplementation() const;
  const host::MeshDisplayData* MeshData() const;
  /// A mesh item over prepared triangles (made by the mesh's display interface).
  static RenderItemHandle MakeMeshItem(std::shared_ptr<const host::MeshDisplayData> data);

  bool operator==(const RenderItemHandle& o) const { return item_ == o.item_; }

 protected:
  struct Item {
    Item() = default;
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;
    ~Item();
    RenderItemVisibilityGroup group = RenderItemVisible_Shaded;
    ICustomRenderItem* custom = nullptr;  // one reference held
    std::shared_ptr<const host::MeshDisplayData> mesh;
  };
  std::shared_ptr<Item> item_;
};

/// A render item drawn by a plug-in's ICustomRenderItem.
class CustomRenderItemHandle : public RenderItemHandle {
 public:
  /// Makes a new item with no implementation; false when it cannot.
  bool Initialize();
  /// The implementation that draws the item; the handle takes a reference to it and gives back
  /// the one it held.
  void SetCustomImplementation(ICustomRenderItem* impl);
  ICustomRenderItem* GetCustomImplementation() const { return CustomImplementation(); }
};

class IRenderItemContainer {
 public:
  virtual ~IRenderItemContainer() = default;
  virtual size_t GetNumberOfRenderItems() const = 0;
  /// Item i (an invalid handle past the end).
  virtual RenderItemHandle GetRenderItem(size_t i) const = 0;
  virtual void AddRenderItem(const RenderItemHandle& item) = 0;
  virtual void AddRenderItems(const IRenderItemContainer& items) = 0;
  virtual void RemoveRenderItem(size_t i) = 0;
  virtual void ClearAllRenderItems() = 0;
};

}  // namespace MaxSDK::Graphics

namespace host {

/// The viewport's container of one node's items.
class RenderItemContainer : public MaxSDK::Graphics::IRenderItemContainer {
 public:
  size_t GetNumberOfRenderItems() const override { return items_.size(); }
  MaxSDK::Graphics::RenderItemHandle GetRenderItem(size_t i) const override;
  /// Invalid handles are not added.
  void AddRenderItem(const MaxSDK::Graphics::RenderItemHandle& item) override;
  void AddRenderItems(const IRenderItemContainer& items) override;
  void RemoveRenderItem(size_t i) override;
  void ClearAllRenderItems() override { items_.clear(); }

 private:
  std::vector<MaxSDK::Graphics::RenderItemHandle> items_;
};

}  // namespace host
