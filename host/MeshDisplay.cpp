/*
 * Turns a mesh into a shaded viewport item in two steps. PrepareDisplay copies the drawable
 * triangles into a fresh MeshDisplayData and puts it in data_ once complete; GetRenderItems then
 * wraps that snapshot in an item for the container. Both refuse a context on which
 * GenerateDefaultContext has not run. Later mesh edits show up only after another PrepareDisplay,
 * since the snapshot holds copies of the points.
 */
#include "host/MeshDisplay.h"

#include <new>

#include "host/Mesh.h"

namespace MaxSDK::Graphics {

void GenerateMeshRenderItemsContext::GenerateDefaultContext(
    const UpdateDisplayContext& displayContext) {
  generated_ = true;
  time_ = displayContext.GetDisplayTime();
}

}  // namespace MaxSDK::Graphics

namespace host {

bool MeshDisplay::PrepareDisplay(const MaxSDK::Graphics::GenerateMeshRenderItemsContext& context) {
  if (!context.IsGenerated()) return false;
  ++prepares_;
  const Mesh& m = *mesh_;
  const int nv = m.getNumVerts();
  const int nf = m.getNumFaces();
  // Vertex colours count only when the colour channel has a colour face for every face.
  const bool coloured = m.mapSupport(VERTEX_COLOR_CHANNEL) &&
                        m.getNumMapFaces(VERTEX_COLOR_CHANNEL) == nf && m.vertCol && m.vcFace;
  const int nc = coloured ? m.getNumMapVerts(VERTEX_COLOR_CHANNEL) : 0;
  std::shared_ptr<MeshDisplayData> d;
  try {
    d = std::make_shared<MeshDisplayData>();
    d->corners.reserve(static_cast<size_t>(nf) * 3);
    d->colours.reserve(static_cast<size_t>(nf) * 3);
    d->edgeVis.reserve(static_cast<size_t>(nf));
    for (int f = 0; f < nf; ++f) {
      const Face& face = m.faces[f];
      // A face that points past the vertices is not drawn.
      if (face.v[0] >= static_cast<DWORD>(nv) || face.v[1] >= static_cast<DWORD>(nv) ||
          face.v[2] >= static_cast<DWORD>(nv) || face.Hidden())
        continue;
      // Skipped faces leave no gap: if face 1 of three is hidden, source face 2 becomes snapshot
      // face 1, with corners 3 to 5.
      for (int k = 0; k < 3; ++k) {
        d->corners.push_back(m.verts[face.v[k]]);
        const DWORD c = coloured ? m.vcFace[f].t[k] : 0;
        // A colour index past the colour vertices falls back to grey for that corner alone.
        d->colours.push_back(coloured && c < static_cast<DWORD>(nc) ? m.vertCol[c]
                                                                    : Point3(0.7f, 0.7f, 0.7f));
      }
      d->edgeVis.push_back(static_cast<uint8_t>(face.flags & EDGE_ALL));
    }
  } catch (const std::bad_alloc&) {
    // Dropping the earlier snapshot makes GetRenderItems add nothing, rather than triangles from a
    // previous state.
    data_.reset();
    return false;
  }
  data_ = std::move(d);
  return true;
}

bool MeshDisplay::GetRenderItems(const MaxSDK::Graphics::GenerateMeshRenderItemsContext& context,
                                 MaxSDK::Graphics::UpdateNodeContext&,
                                 MaxSDK::Graphics::IRenderItemContainer& container) {
  if (!context.IsGenerated()) return false;
  // Nothing to draw counts as success; false is kept for an ungenerated context or an invalid
  // item.
  if (!data_ || data_->FaceCount() == 0) return true;
  MaxSDK::Graphics::RenderItemHandle item = MaxSDK::Graphics::RenderItemHandle::MakeMeshItem(data_);
  if (!item.IsValid()) return false;
  item.SetVisibilityGroup(MaxSDK::Graphics::RenderItemVisible_Shaded);
  container.AddRenderItem(item);
  return true;
}

}  // namespace host
