#pragma once
// A mesh's own viewport display, reached through the mesh's GetInterface with
// IMESH_DISPLAY2_INTERFACE_ID: PrepareDisplay takes a snapshot of the triangles for the time
// shown, GetRenderItems adds one item over that snapshot to a node's container (the mesh's
// default render items). Headless, the snapshot holds each face's corners with their vertex
// colours and edge visibility, which is what the runner's picture draws.
#include <cstdint>
#include <memory>
#include <vector>

#include "host/InterfaceServer.h"
#include "host/Point3.h"
#include "host/RenderItemHandle.h"
#include "host/UpdateDisplayContext.h"

class Mesh;

namespace MaxSDK::Graphics {

inline constexpr Interface_ID IMESH_DISPLAY2_INTERFACE_ID(0x177b2945, 0x776a1f62);

/// What the mesh's render items are generated for.
class GenerateMeshRenderItemsContext {
 public:
  /// The settings the viewport uses for a plain shaded mesh at the display's time.
  void GenerateDefaultContext(const UpdateDisplayContext& displayContext);
  bool IsGenerated() const { return generated_; }
  TimeValue GetDisplayTime() const { return time_; }

 private:
  bool generated_ = false;
  TimeValue time_ = 0;
};

class IMeshDisplay2 : public BaseInterface {
 public:
  Interface_ID GetID() override { return IMESH_DISPLAY2_INTERFACE_ID; }
  /// Takes the mesh's triangles for display; false for a context that was not generated.
  virtual bool PrepareDisplay(const GenerateMeshRenderItemsContext& context) = 0;
  /// Adds the mesh's items (none for a mesh without prepared faces) to the container.
  virtual bool GetRenderItems(const GenerateMeshRenderItemsContext& context,
                              UpdateNodeContext& nodeContext,
                              IRenderItemContainer& targetRenderItemContainer) = 0;
};

}  // namespace MaxSDK::Graphics

namespace host {

/// A mesh's prepared triangles: three corners per face (object space) with their colours.
struct MeshDisplayData {
  std::vector<Point3> corners;   // 3 per face
  std::vector<Point3> colours;   // 3 per face, 0..1; the vertex colours or grey
  std::vector<uint8_t> edgeVis;  // per face: bits 0-2 the visible edges
  size_t FaceCount() const { return edgeVis.size(); }
};

class MeshDisplay : public MaxSDK::Graphics::IMeshDisplay2 {
 public:
  explicit MeshDisplay(const Mesh& mesh) : mesh_(&mesh) {}
  bool PrepareDisplay(const MaxSDK::Graphics::GenerateMeshRenderItemsContext& context) override;
  bool GetRenderItems(const MaxSDK::Graphics::GenerateMeshRenderItemsContext& context,
                      MaxSDK::Graphics::UpdateNodeContext& nodeContext,
                      MaxSDK::Graphics::IRenderItemContainer& container) override;
  /// Host side: how often PrepareDisplay ran, and the snapshot it took last.
  int PrepareCount() const { return prepares_; }
  const MeshDisplayData* Prepared() const { return data_.get(); }

 private:
  const Mesh* mesh_;
  std::shared_ptr<const MeshDisplayData> data_;
  int prepares_ = 0;
};

}  // namespace host
