#pragma once
// Render-time instancing: a renderer that supports it asks an object for a few meshes, each with
// a list of instance transforms, instead of one large render mesh. The renderer calls
// UpdateRenderInstances for a time, walks the sources and their targets, and ends with
// ReleaseRenderInstances.
#include <cstddef>

#include "host/InterfaceServer.h"
#include "host/Interval.h"
#include "host/Matrix3.h"
#include "host/MaxString.h"

class Mesh;
class View;

namespace MaxSDK::RenderTimeInstancing {

/// The id of the interface.
inline constexpr Interface_ID RENDER_TIME_INSTANCING_INTERFACE_ID(0x442741c3, 0x2e22675c);

/// One placement of a source's mesh.
class RenderInstanceTarget : public InterfaceServer {
 public:
  ~RenderInstanceTarget() override = default;
  /// The instance's transform (object space) at the update time.
  virtual Matrix3 GetTransform() const = 0;
  /// An id that stays with the instance from one update to the next.
  virtual unsigned long long GetID() const = 0;
};

/// A mesh and the places it is drawn at.
class RenderInstanceSource : public InterfaceServer {
 public:
  ~RenderInstanceSource() override = default;
  virtual unsigned int GetFlags() const = 0;
  /// The mesh, owned by the object that made the source.
  virtual const Mesh* GetRenderMesh() const = 0;
  virtual size_t GetNumInstanceTargets() const = 0;
  /// Target i, or nullptr when i is not below the number of targets.
  virtual const RenderInstanceTarget* GetRenderInstanceTarget(size_t i) const = 0;
};

class RenderTimeInstancingInterface : public BaseInterface {
 public:
  Interface_ID GetID() override { return RENDER_TIME_INSTANCING_INTERFACE_ID; }
  /// Rebuilds the sources for time t; valid receives how long they hold. view and reserved are
  /// not used by the objects of this host; pluginName names the calling renderer.
  virtual bool UpdateRenderInstances(TimeValue t, Interval& valid, View* view, void* reserved,
                                     const MSTR& pluginName) = 0;
  /// Destroys every source of the last update.
  virtual void ReleaseRenderInstances() = 0;
  virtual size_t RenderInstanceSourceCount() = 0;
  /// Source i, or nullptr when i is not below the count.
  virtual RenderInstanceSource* RenderInstanceSourceAt(size_t i) = 0;
};

}  // namespace MaxSDK::RenderTimeInstancing
