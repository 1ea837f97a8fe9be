/*
 * Paints a node's render items as points and lines into a float image. DrawViewportPicture
 * collects the items, records the draws of the custom ones, projects all vertices through the
 * view's window and blends them in passes whose order decides what ends on top. The canvas holds
 * display-space colour until the last step makes it linear. The camera helpers work on a ViewExp
 * and are to be called before the drawing, which takes its projection from that view.
 */
#include "host/ViewportPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "host/CameraObject.h"
#include "host/INode.h"
#include "host/MeshDisplay.h"
#include "host/Scene.h"
#include "host/ViewExp.h"
#include "host/ViewportDisplay.h"

namespace host {
namespace {

using namespace MaxSDK::Graphics;

constexpr int kMaxSide = 8192;
constexpr float kBackground[3] = {0.23f, 0.24f, 0.26f};
constexpr float kPointAlpha = 0.45f;
constexpr float kLineAlpha = 0.5f;

struct Rgb {
  float r, g, b;
};

// Red sits in the lowest byte: 0x000000ff gives (1, 0, 0). The top byte is ignored, as opacity
// comes from the drawing pass.
Rgb FromWord(uint32_t w) {
  return {static_cast<float>(w & 0xffu) / 255.0f, static_cast<float>((w >> 8) & 0xffu) / 255.0f,
          static_cast<float>((w >> 16) & 0xffu) / 255.0f};
}

// Blends in display space; the picture is made linear at the end.
class Canvas {
 public:
  Canvas(int w, int h) : w_(w), h_(h), px_(static_cast<size_t>(w) * static_cast<size_t>(h) * 3) {
    for (size_t i = 0; i < px_.size(); i += 3)
      std::memcpy(&px_[i], kBackground, sizeof kBackground);
  }
  bool Plot(float x, float y, Rgb c, float a) {
    // Written as a negated conjunction so that a NaN coordinate is rejected too: each comparison
    // with NaN is false. The casts below need a value in range.
    if (!(x >= 0.0f && y >= 0.0f && x < static_cast<float>(w_) && y < static_cast<float>(h_)))
      return false;
    float* p =
        &px_[(static_cast<size_t>(y) * static_cast<size_t>(w_) + static_cast<size_t>(x)) * 3];
    p[0] += (c.r - p[0]) * a;
    p[1] += (c.g - p[1]) * a;
    p[2] += (c.b - p[2]) * a;
    return true;
  }
  // A segment between screen points, clipped to the canvas first (Liang-Barsky).
  bool Line(Point3 a, Point3 b, Rgb ca, Rgb cb, float alpha) {
    float t0 = 0.0f, t1 = 1.0f;
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float p[4] = {-dx, dx, -dy, dy};
    // The far edges are pulled in by 0.001 so that a clipped end falls inside the last pixel; at
    // exactly x == w_ Plot would reject it.
    const float q[4] = {a.x, static_cast<float>(w_) - 1e-3f - a.x, a.y,
                        static_cast<float>(h_) - 1e-3f - a.y};
    for (int i = 0; i < 4; ++i) {
      // The segment runs parallel to this edge: it is either wholly outside or not limited by the
      // edge. Leaving here also avoids the division by zero.
      if (p[i] == 0.0f) {
        if (q[i] < 0.0f) return false;
        continue;
      }
      const float r = q[i] / p[i];
      // A negative p means the segment enters across this edge, a positive one that it leaves.
      // From x = -50 to 50, p[0] is -100 and q[0] is -50, so t0 becomes 0.5 and the drawn part
      // starts at x = 0.
      if (p[i] < 0.0f)
        t0 = std::max(t0, r);
      else
        t1 = std::min(t1, r);
      if (t0 > t1) return false;
    }
    const float x0 = a.x + t0 * dx, y0 = a.y + t0 * dy;
    const float x1 = a.x + t1 * dx, y1 = a.y + t1 * dy;
    // One step per pixel along the longer axis leaves no gaps: 10 across and 4 down gives 10 steps
    // and 11 plots. The minimum of 1 keeps the division below valid for a segment without length.
    const int steps =
        std::max(1, static_cast<int>(std::ceil(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0)))));
    for (int i = 0; i <= steps; ++i) {
      const float s = static_cast<float>(i) / static_cast<float>(steps);
      // Colour follows the position on the unclipped segment, so clipping does not shift the
      // gradient: with t0 = 0.5 the first plot already has the half-way colour.
      const float u = t0 + (t1 - t0) * s;
      const Rgb c{ca.r + (cb.r - ca.r) * u, ca.g + (cb.g - ca.g) * u, ca.b + (cb.b - ca.b) * u};
      Plot(x0 + (x1 - x0) * s, y0 + (y1 - y0) * s, c, alpha);
    }
    return true;
  }
  void ToLinear(std::vector<float>& rgba) const {
    rgba.resize(static_cast<size_t>(w_) * static_cast<size_t>(h_) * 4);
    for (size_t i = 0, j = 0; i < px_.size(); i += 3, j += 4) {
      // The clamp comes before the power, since pow of a negative base with exponent 2.2 is NaN.
      for (int k = 0; k < 3; ++k)
        rgba[j + static_cast<size_t>(k)] =
            std::pow(std::clamp(px_[i + static_cast<size_t>(k)], 0.0f, 1.0f), 2.2f);
      rgba[j + 3] = 1.0f;
    }
  }

 private:
  int w_, h_;
  std::vector<float> px_;
};

// visible tells only that the point is not behind the eye; it may still lie off the canvas, which
// Plot and Line sort out.
struct Vertex {
  Point3 screen;
  Rgb colour;
  bool visible;
};

// The vertices of one recorded draw: positions from stream 0 (three floats), colours from
// stream 1 (one word), projected through the node's transform.
bool ReadDraw(const IVirtualDevice::DrawCall& call, const Matrix3& objectTM,
              const GraphicsWindow& gw, std::vector<Vertex>& out) {
  out.clear();
  if (!call.Valid() || call.streams.size() < 2) return false;
  const VertexBufferHandle& pos = call.streams[0];
  const VertexBufferHandle& col = call.streams[1];
  // A smaller stride could not hold the three floats or the colour word that are copied out below.
  if (pos.GetVertexStride() < 12 || col.GetVertexStride() < 4) return false;
  const size_t n = PrimitiveVertexCount(call.type, static_cast<size_t>(call.primitiveCount));
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // start counts vertices, not bytes, and applies to both streams; each stream then uses its own
    // stride.
    const size_t v = static_cast<size_t>(call.start) + i;
    float xyz[3];
    std::memcpy(xyz, pos.Data() + v * pos.GetVertexStride(), sizeof xyz);
    uint32_t word = 0;
    std::memcpy(&word, col.Data() + v * col.GetVertexStride(), sizeof word);
    Vertex vx;
    vx.visible = (gw.ProjectWorld(Point3(xyz) * objectTM, vx.screen) & CLIP_BEHIND) == 0;
    vx.colour = FromWord(word);
    out.push_back(vx);
  }
  return true;
}

}  // namespace

bool DrawViewportPicture(ViewExp& view, TimeValue t, int width, int height, ViewportPicture& out,
                         std::wstring& report) {
  // Cleared before the checks, so a refused call leaves an empty picture and not the last one.
  out = ViewportPicture();
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
    report = L"The picture must be 1 to 8192 pixels wide and high.";
    return false;
  }
  GraphicsWindow* gwp = view.getGW();
  if (!gwp) {
    report = L"The view has no graphics window to draw.";
    return false;
  }
  // The new size is set on a copy, not on the window object that the view hands out.
  GraphicsWindow gw = *gwp;
  gw.SetWindowSize(width, height);

  std::vector<NodeItems> nodes = UpdateViewportItems(t);
  Canvas canvas(width, height);
  out.width = width;
  out.height = height;
  out.nodes = nodes.size();

  // Every custom item drawn once on a device of its own; its draws are replayed in the passes
  // below, which stand in for a depth test: meshes, then the lines and the points of the
  // geometry, then the gizmos on top as the viewport shows them.
  struct Drawn {
    // Points into the nodes vector, which must therefore not be resized or moved while the draws
    // are replayed.
    const NodeItems* node;
    bool gizmo;
    IVirtualDevice device;
  };
  std::vector<std::unique_ptr<Drawn>> drawn;
  for (const NodeItems& n : nodes) {
    out.items += n.items.GetNumberOfRenderItems();
    for (size_t i = 0; i < n.items.GetNumberOfRenderItems(); ++i) {
      const RenderItemHandle item = n.items.GetRenderItem(i);
      ICustomRenderItem* custom = item.CustomImplementation();
      // Items without a custom implementation record nothing; those that carry mesh data are drawn
      // by the loop after this one.
      if (!custom) continue;
      auto d = std::make_unique<Drawn>();
      d->node = &n;
      d->gizmo = item.GetVisibilityGroup() == RenderItemVisible_Gizmo;
      DrawContext context(d->device);
      // The recorded positions are still in object space: ReadDraw applies objectTM again from the
      // node when the draws are replayed.
      context.SetWorldMatrix(n.objectTM);
      custom->Realize(context);
      custom->Display(context);
      drawn.push_back(std::move(d));
    }
  }

  for (const NodeItems& n : nodes)
    for (size_t i = 0; i < n.items.GetNumberOfRenderItems(); ++i) {
      const MeshDisplayData* mesh = n.items.GetRenderItem(i).MeshData();
      if (!mesh) continue;
      for (size_t f = 0; f < mesh->FaceCount(); ++f) {
        // Corners and colours are stored per face and not shared, so face f owns entries 3f to 3f
        // + 2.
        Vertex v[3];
        for (int k = 0; k < 3; ++k) {
          v[k].visible =
              (gw.ProjectWorld(mesh->corners[3 * f + static_cast<size_t>(k)] * n.objectTM,
                               v[k].screen) &
               CLIP_BEHIND) == 0;
          const Point3& c = mesh->colours[3 * f + static_cast<size_t>(k)];
          v[k].colour = {c.x, c.y, c.z};
        }
        bool any = false;
        for (int k = 0; k < 3; ++k) {
          // Bit k stands for the edge from corner k to the next, and bit 2 closes the triangle: a
          // mask of 5 draws 0-1 and 2-0. A face counts once, and only if one of its edges reached
          // the canvas.
          if (!(mesh->edgeVis[f] & (1u << k))) continue;
          const Vertex& a = v[k];
          const Vertex& b = v[(k + 1) % 3];
          if (a.visible && b.visible)
            any |= canvas.Line(a.screen, b.screen, a.colour, b.colour, 0.8f);
        }
        if (any) ++out.triangles;
      }
    }

  std::vector<Vertex> verts;
  for (int pass = 0; pass < 3; ++pass)
    for (const auto& d : drawn) {
      // Pass 0 takes the geometry's draws other than points, pass 1 its points, and pass 2 all
      // draws of gizmos, whatever their type.
      if (d->gizmo != (pass == 2)) continue;
      for (const IVirtualDevice::DrawCall& call : d->device.Calls()) {
        const bool points = call.type == PrimitivePointList;
        if (pass < 2 && points != (pass == 1)) continue;
        if (!ReadDraw(call, d->node->objectTM, gw, verts)) continue;
        if (points) {
          for (const Vertex& v : verts)
            if (v.visible && canvas.Plot(v.screen.x, v.screen.y, v.colour, kPointAlpha))
              ++out.points;
        } else if (call.type == PrimitiveLineList) {
          const float alpha = d->gizmo ? 1.0f : kLineAlpha;
          // Each pair of vertices is a separate segment, and both ends must be in front of the
          // eye.
          for (size_t i = 0; i + 1 < verts.size(); i += 2)
            if (verts[i].visible && verts[i + 1].visible &&
                canvas.Line(verts[i].screen, verts[i + 1].screen, verts[i].colour,
                            verts[i + 1].colour, alpha))
              ++out.lines;
        }
      }
    }
  canvas.ToLinear(out.rgba);
  report.clear();
  return true;
}

bool LookThroughCamera(ViewExp& view, INode* camera, TimeValue t) {
  if (!camera) return false;
  const ObjectState& os = camera->EvalWorldState(t);
  // The cast gives null for an absent object as well as for one that is no camera, so both return
  // false before the view is changed.
  auto* cam = dynamic_cast<CameraObject*>(os.obj);
  if (!cam) return false;
  Interval valid = FOREVER;
  CameraState cs;
  cam->EvalCameraState(t, valid, &cs);
  Matrix3 tm = camera->GetObjectTM(t);
  tm.Orthogonalize();
  // The view wants world to camera, while the node's matrix goes from camera to world.
  view.SetAffineTM(Inverse(tm));
  view.SetFOV(cs.fov);
  view.SetPerspective(!cs.isOrtho);
  view.SetViewCamera(camera);
  return true;
}

// The x axis is world up cross z, which keeps it level. For an eye at (0, -10, 0) looking at the
// origin, z is (0, -1, 0), x is (1, 0, 0) and y is (0, 0, 1).
Matrix3 LookAtTM(const Point3& eye, const Point3& target) {
  const Point3 zAxis = (eye - target).Normalize();  // the view looks down -z
  Point3 xAxis = CrossProd(Point3(0.0f, 0.0f, 1.0f), zAxis);
  // Looking straight up or down, z is parallel to world up and the product has no direction. World
  // y steps in: z = (0, 0, 1) gives x = (1, 0, 0) and y = (0, 1, 0).
  if (xAxis.Length() < 1e-6f) xAxis = CrossProd(zAxis, Point3(0.0f, 1.0f, 0.0f)) * -1.0f;
  xAxis = xAxis.Normalize();
  const Point3 yAxis = CrossProd(zAxis, xAxis);
  return Matrix3(xAxis, yAxis, zAxis, eye);
}

void FrameBox(ViewExp& view, const Box3& box) {
  Point3 centre(0.0f, 0.0f, 0.0f);
  float radius = 100.0f;
  if (!box.IsEmpty()) {
    centre = box.Center();
    // Half the diagonal is the radius of the bounding sphere. The lower bound keeps the eye apart
    // from the centre for a box of one point, as LookAtTM needs two distinct points.
    radius = std::max(0.5f * box.Width().Length(), 1e-3f);
  }
  const float fov = 0.7853982f;
  // Far enough that the box's bounding sphere fits the narrower (vertical) field of a 4:3 view.
  const float distance = radius / std::sin(0.5f * fov * 0.75f);
  const Point3 dir = Point3(-0.55f, -0.75f, 0.38f).Normalize();
  const Point3 eye = centre + dir * distance;
  view.SetAffineTM(Inverse(LookAtTM(eye, centre)));
  view.SetFOV(fov);
  view.SetPerspective(true);
  view.SetViewCamera(nullptr);
}

// Hidden nodes, cameras and lights are left out so that they do not stretch the frame. If no node
// contributes, the box stays empty and FrameBox falls back to a radius of 100 around the origin.
Box3 SceneBox(TimeValue t) {
  Box3 box;
  for (INode* node : CurrentScene().AllNodes()) {
    if (node->IsRootNode() || node->IsNodeHidden()) continue;
    Object* obj = node->EvalWorldState(t).obj;
    if (!obj) continue;
    const SClass_ID sc = obj->SuperClassID();
    if (sc == CAMERA_CLASS_ID || sc == LIGHT_CLASS_ID) continue;
    Box3 b;
    obj->GetWorldBoundBox(t, node, nullptr, b);
    box += b;
  }
  return box;
}

}  // namespace host
