#pragma once
// What the ink render command gathers from the scene at one time: the lights (brightest
// first) and the matte triangles that hide the particles, both in render space (metres from
// the render centre), and a background picture through the host's bitmap manager.
#include <cstdint>
#include <string>
#include <vector>

#include "host/Point3.h"
#include "host/TimeValue.h"
#include "render/InkSettings.h"

class INode;

/// The most matte triangles one render takes.
constexpr size_t kInkMaxMatteTriangles = 4000000;

/// The flat background of "storm" and "nomatte", linear.
constexpr float kInkStormBackground[3] = {0.055f, 0.06f, 0.07f};

/// One walk of the scene at time t. Main thread only: it reads host objects.
struct InkSceneWalk {
  TimeValue t = 0;
  float unitsPerMetre = 1.0f;    // scene units per metre, positive
  float centre[3] = {0, 0, 0};   // render centre c, metres
  float areaHalf = 0.0f;         // half side of the matte area box around c.xy, metres
  INode* tornado = nullptr;      // never a matte
  std::vector<InkLight> lights;  // in walk order until SortInkLights
  std::vector<InkMatteTriangle> mattes;

  /// Appends every light below parent that is on at t: a child's own children first, then the
  /// child. Hidden lights count.
  void CollectInkLights(INode* parent);
  /// Appends the faces of every visible, renderable mesh below parent (same order as the
  /// lights) whose box meets the area box, each face only when it meets the box itself.
  void CollectMatteTriangles(INode* parent);
  /// Appends one triangle given in scene units (layer 0); nothing once kInkMaxMatteTriangles
  /// are held.
  void PushMatteTriangle(const Point3& a, const Point3& b, const Point3& c);
};

/// Sorts lights by intensity, largest first, keeping the walk order of equal ones (so that two
/// runs agree), and puts the first kInkMaxLights into settings.
void UseInkLights(std::vector<InkLight>& lights, InkSettings& settings);

/// Loads the picture file through TheManager as float RGBA (four floats a pixel, top row
/// first); false when the name is empty (the manager is not asked) or the load fails.
bool LoadBackgroundImage(const std::wstring& fileName, std::vector<float>& pixels, int& width,
                         int& height);
