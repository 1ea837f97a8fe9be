#pragma once
// The current renderer, as far as the plug-in asks about it (its class name).
#include "host/BuiltinClassIDs.h"
#include "host/Reference.h"
#include "host/SuperClassID.h"

class Renderer : public ReferenceTarget {
 public:
  SClass_ID SuperClassID() override { return RENDERER_CLASS_ID; }
};

namespace host {

/// The headless renderer: it renders nothing and takes whatever class name it is given, so that
/// a scene can claim to use any renderer.
class HeadlessRenderer : public Renderer {
 public:
  explicit HeadlessRenderer(MSTR className = L"Scanline Renderer")
      : className_(std::move(className)) {}
  void GetClassName(MSTR& name, bool) const override { name = className_; }
  Class_ID ClassID() override { return Class_ID(SCANLINE_RENDERER_CLASS_ID, 0); }
  void SetClassName(const MSTR& name) { className_ = name; }

 private:
  MSTR className_;
};

}  // namespace host
