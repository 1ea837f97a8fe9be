#pragma once
// The viewport material that colours each vertex from its colour stream (one 32-bit word a
// vertex, 0xAABBGGRR). Used as: Initialize once, then per draw Activate on the context,
// ActivatePass for each of GetPassCount passes, draw, Terminate.
namespace MaxSDK::Graphics {

class DrawContext;

class VertexColorMaterialHandle {
 public:
  /// Makes the material; false when the device cannot (the handle stays invalid, and a later
  /// call may try again).
  bool Initialize();
  bool IsValid() const { return valid_; }
  void Release();

  /// Makes the material current on the context.
  void Activate(DrawContext& context);
  /// The passes the material draws in (1).
  unsigned GetPassCount(DrawContext& context) const;
  void ActivatePass(DrawContext& context, unsigned pass);
  /// Ends the material's use on the context it was activated on.
  void Terminate();

 private:
  bool valid_ = false;
  DrawContext* active_ = nullptr;
};

}  // namespace MaxSDK::Graphics
