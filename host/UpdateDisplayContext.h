#pragma once
// What the viewport tells an object when it updates its display: the time shown, and for each
// node the node being drawn.
#include "host/TimeValue.h"

class INode;

namespace MaxSDK::Graphics {

class UpdateDisplayContext {
 public:
  UpdateDisplayContext() = default;
  explicit UpdateDisplayContext(TimeValue t) : time_(t) {}
  TimeValue GetDisplayTime() const { return time_; }
  void SetDisplayTime(TimeValue t) { time_ = t; }

 private:
  TimeValue time_ = 0;
};

/// The viewport's handle of a node it draws.
class RenderNodeHandle {
 public:
  RenderNodeHandle() = default;
  explicit RenderNodeHandle(INode* node) : node_(node) {}
  bool IsValid() const { return node_ != nullptr; }
  INode* GetMaxNode() const { return node_; }

 private:
  INode* node_ = nullptr;
};

class UpdateNodeContext {
 public:
  UpdateNodeContext() = default;
  explicit UpdateNodeContext(INode* node) : node_(node) {}
  RenderNodeHandle& GetRenderNode() { return node_; }
  const RenderNodeHandle& GetRenderNode() const { return node_; }

 private:
  RenderNodeHandle node_;
};

}  // namespace MaxSDK::Graphics
