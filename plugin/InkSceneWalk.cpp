/*
 * Turns host scene data into plain arrays for an ink render. The time, scale, centre and area must
 * be set before the walks, which read them and append to the vectors, so a second call adds to the
 * first. Lights pass from CollectInkLights to UseInkLights, which ranks them and copies the
 * strongest into the settings. CollectMatteTriangles rejects by node, then by box, then by face,
 * and PushMatteTriangle moves what is left into render space. LoadBackgroundImage shares no state
 * with the walks.
 */
#include "plugin/InkSceneWalk.h"

#include <algorithm>
#include <cmath>

#include "destruction/SceneWalk.h"
#include "host/Bitmap.h"
#include "host/Box3.h"
#include "host/INode.h"
#include "host/LightObject.h"
#include "host/Matrix3.h"
#include "host/Object.h"
#include "host/SuperClassID.h"
#include "host/TriObject.h"
#include "plugin/TornadoObj.h"

namespace {

// The flash lights of the render set-up are far brighter than the scene's own.
constexpr const wchar_t* kFlashLightName = L"QuorvaneTornado_Flash";
constexpr float kFlashScale = 1.0f / 150.0f;
constexpr float kMinLightIntensity = 0.2f;

// A footprint in x and y only, so a mesh at any height above or below the area still counts.
// Touching edges overlap.
struct AreaBox {
  float minX, maxX, minY, maxY;  // scene units
  bool Overlaps(float x0, float x1, float y0, float y1) const {
    return x1 >= minX && x0 <= maxX && y1 >= minY && y0 <= maxY;
  }
};

}  // namespace

// Each stored direction is a unit vector pointing towards the light, and the colour already
// carries the adjusted intensity, so a reader must not multiply by intensity again.
void InkSceneWalk::CollectInkLights(INode* parent) {
  tn::WalkChildrenFirst(parent, [&](INode* node) {
    const ObjectState& os = node->EvalWorldState(t);
    if (!os.obj || os.obj->SuperClassID() != LIGHT_CLASS_ID) return;
    auto* light = static_cast<LightObject*>(os.obj);
    LightState state;
    Interval valid = FOREVER;
    if (light->EvalLightState(t, valid, &state) != REF_SUCCEED || !state.on) return;
    const Point3 at = node->GetNodeTM(t).GetTrans();
    // With a target, the direction runs from target to light in scene units, which normalising
    // cancels. Without one it runs from the render centre, which is in metres, so the light's
    // position has to be converted first.
    Point3 dir;
    if (INode* target = node->GetTarget())
      dir = at - target->GetNodeTM(t).GetTrans();
    else
      dir = at / unitsPerMetre - Point3(centre[0], centre[1], centre[2]);
    const float length = dir.Length();
    // Written as a negated comparison so that a NaN length is dropped too, along with a light
    // sitting on its target or on the centre.
    if (!(length >= 1e-6f)) return;
    dir = dir / length;
    // A flash light of intensity 300 becomes 2 and has no lower limit. Any other light is raised
    // to at least 0.2, so one that is on with intensity 0 still contributes.
    float e = state.intens;
    if (std::wstring(node->GetName()).find(kFlashLightName) != std::wstring::npos)
      e *= kFlashScale;
    else
      e = std::max(kMinLightIntensity, e);
    lights.push_back(
        {e, {dir.x, dir.y, dir.z}, {state.color.r * e, state.color.g * e, state.color.b * e}});
  });
}

// Dividing by unitsPerMetre comes before subtracting the centre, because the centre is in metres:
// x = 1500 at 100 units per metre with centre 10 gives 5.
void InkSceneWalk::PushMatteTriangle(const Point3& a, const Point3& b, const Point3& c) {
  if (mattes.size() >= kInkMaxMatteTriangles) return;
  InkMatteTriangle m;
  const Point3* corners[3] = {&a, &b, &c};
  float* out[3] = {m.p0, m.p1, m.p2};
  for (int k = 0; k < 3; ++k) {
    out[k][0] = corners[k]->x / unitsPerMetre - centre[0];
    out[k][1] = corners[k]->y / unitsPerMetre - centre[1];
    out[k][2] = corners[k]->z / unitsPerMetre - centre[2];
  }
  m.layer = 0.0f;
  mattes.push_back(m);
}

void InkSceneWalk::CollectMatteTriangles(INode* parent) {
  // The box is held in scene units so that world points can be tested without converting them.
  // Centre 10, half side 50 and 100 units per metre give -4000 to 6000.
  const AreaBox area{(centre[0] - areaHalf) * unitsPerMetre, (centre[0] + areaHalf) * unitsPerMetre,
                     (centre[1] - areaHalf) * unitsPerMetre,
                     (centre[1] + areaHalf) * unitsPerMetre};
  tn::WalkChildrenFirst(parent, [&](INode* node) {
    // Once the limit is reached, the remaining nodes return here before the costly evaluation and
    // conversion.
    if (mattes.size() >= kInkMaxMatteTriangles) return;
    if (node->IsNodeHidden() || node == tornado || node->GetVisibility(t) < 0.5f) return;
    const ObjectState& os = node->EvalWorldState(t);
    Object* obj = os.obj;
    if (!obj || obj->SuperClassID() != GEOMOBJECT_CLASS_ID || !obj->IsRenderable() ||
        !obj->CanConvertToType(triObjectClassID))
      return;
    // Skips other tornado objects as well; the node test above covers only the one being rendered.
    if (obj->ClassID() == TORNADO_CLASS_ID) return;
    MSTR className;
    obj->GetClassName(className, false);
    if (std::wstring(className.data()).find(L"VolumeGrid") != std::wstring::npos) return;
    const Matrix3 tm = node->GetObjTMAfterWSM(t);
    Box3 box;
    obj->GetDeformBBox(t, box);
    if (box.IsEmpty()) return;
    // The bounds start inverted so that the first corner replaces them. Bits 0, 1 and 2 of k pick
    // the maximum of x, y and z, so k = 5 is max x, min y, max z. All eight corners are needed
    // because a rotation can make any of them the extreme one.
    float x0 = 1e30f, x1 = -1e30f, y0 = 1e30f, y1 = -1e30f;
    for (int k = 0; k < 8; ++k) {
      const Point3 p = Point3(k & 1 ? box.pmax.x : box.pmin.x, k & 2 ? box.pmax.y : box.pmin.y,
                              k & 4 ? box.pmax.z : box.pmin.z) *
                       tm;
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    if (!area.Overlaps(x0, x1, y0, y1)) return;
    Object* converted = obj->ConvertToType(t, triObjectClassID);
    auto* tri = static_cast<TriObject*>(converted);
    if (!tri) return;
    const Mesh& mesh = tri->GetMesh();
    const int verts = mesh.getNumVerts();
    for (int f = 0; f < mesh.getNumFaces() && mattes.size() < kInkMaxMatteTriangles; ++f) {
      const Face& face = mesh.faces[f];
      // A face with an index past the vertex array is skipped before getVert could read out of
      // bounds; comparing as unsigned needs no separate test for negatives.
      if (face.v[0] >= DWORD(verts) || face.v[1] >= DWORD(verts) || face.v[2] >= DWORD(verts))
        continue;
      const Point3 a = mesh.getVert(int(face.v[0])) * tm;
      const Point3 b = mesh.getVert(int(face.v[1])) * tm;
      const Point3 c = mesh.getVert(int(face.v[2])) * tm;
      if (area.Overlaps(std::min({a.x, b.x, c.x}), std::max({a.x, b.x, c.x}),
                        std::min({a.y, b.y, c.y}), std::max({a.y, b.y, c.y})))
        PushMatteTriangle(a, b, c);
    }
    // The conversion may hand back the object itself, which the scene owns, so only a separate
    // result is deleted.
    if (converted != obj) converted->DeleteThis();
  });
}

// Reorders the caller's vector in place. Entries of settings.lights beyond lightCount keep their
// earlier contents, so readers must stop at lightCount.
void UseInkLights(std::vector<InkLight>& lights, InkSettings& settings) {
  std::stable_sort(lights.begin(), lights.end(),
                   [](const InkLight& a, const InkLight& b) { return a.intensity > b.intensity; });
  settings.lightCount = int32_t(std::min<size_t>(lights.size(), kInkMaxLights));
  for (int i = 0; i < settings.lightCount; ++i)
    for (int k = 0; k < 3; ++k) {
      settings.lights[i].dir[k] = lights[size_t(i)].dir[k];
      settings.lights[i].colour[k] = lights[size_t(i)].colour[k];
    }
}

// The three outputs are written only after the last row has been read, so a failed load leaves
// them as they were. Once a bitmap exists, the handled failure exits release it first.
bool LoadBackgroundImage(const std::wstring& fileName, std::vector<float>& pixels, int& width,
                         int& height) {
  if (fileName.empty()) return false;
  BitmapInfo info(fileName.c_str());
  BMMRES status = BMMRES_SUCCESS;
  Bitmap* bitmap = TheManager->Load(&info, &status);
  if (!bitmap) return false;
  if (status != BMMRES_SUCCESS) {
    bitmap->DeleteThis();
    return false;
  }
  const int w = bitmap->Width(), h = bitmap->Height();
  std::vector<BMM_Color_fl> row(size_t(std::max(w, 0)));
  std::vector<float> out;
  try {
    out.resize(size_t(w) * size_t(h) * 4);
  } catch (const std::bad_alloc&) {
    bitmap->DeleteThis();
    return false;
  }
  BitmapStorage* storage = bitmap->Storage();
  for (int y = 0; y < h; ++y) {
    if (!storage || !storage->GetLinearPixels(0, y, w, row.data())) {
      bitmap->DeleteThis();
      return false;
    }
    // Pixel x of row y starts at float (y * w + x) * 4; in a picture 100 wide, pixel 2 of row 1
    // starts at 408.
    float* dst = out.data() + size_t(y) * size_t(w) * 4;
    for (int x = 0; x < w; ++x) {
      dst[4 * x + 0] = row[size_t(x)].r;
      dst[4 * x + 1] = row[size_t(x)].g;
      dst[4 * x + 2] = row[size_t(x)].b;
      dst[4 * x + 3] = row[size_t(x)].a;
    }
  }
  bitmap->DeleteThis();
  pixels = std::move(out);
  width = w;
  height = h;
  return true;
}
