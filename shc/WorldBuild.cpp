// Turning a cut object into a world: bodies, spheres, bonds, anchors, colliders and a back end.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/Environment.h"
#include "shc/ColliderSdf.h"
#include "shc/GpuSolver.h"
#include "shc/PieceMass.h"
#include "shc/PxBackEnd.h"
#include "shc/PxWorld.h"
#include "shc/SolverMath.h"
#include "shc/SphereFill.h"
#include "shc/ThreadPool.h"
#include "shc/World.h"

namespace shc {
namespace {

bool Finite(float v) {
  return std::isfinite(v);
}
bool Finite(const V3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
bool Finite(const float q[4]) {
  return Finite(q[0]) && Finite(q[1]) && Finite(q[2]) && Finite(q[3]);
}

// Non-finite numbers would spread through the contacts to every body they touch, so the build
// refuses them instead of simulating garbage.
bool PieceIsFinite(const Piece& piece) {
  if (!Finite(piece.position) || !Finite(piece.rotation) || !Finite(piece.volume) ||
      !Finite(piece.inertia) || !Finite(piece.boxMin) || !Finite(piece.boxMax)) {
    return false;
  }
  // A piece without vertices passes this test.
  return std::all_of(piece.vertices.begin(), piece.vertices.end(),
                     [](const V3& v) { return Finite(v); });
}

bool SettingsAreFinite(const WorldSettings& s) {
  return Finite(s.rotation) && Finite(s.translation) && Finite(s.metresPerUnit) &&
         Finite(s.density) && Finite(s.groundHeight) && Finite(s.bondStrengthPerArea) &&
         Finite(s.anchorBand) && Finite(s.wakeShare);
}

// The per-piece lists hold one value per piece; a bad one names its piece.
bool PieceListsAreUsable(const WorldSettings& s, int n, std::string& report) {
  // A list may be shorter or longer than the piece count; only the entries that belong to a piece
  // are checked.
  const std::vector<float>* lists[] = {&s.pieceDensity, &s.pieceStrength, &s.pieceWindThreshold,
                                       &s.pieceBondScale};
  for (const std::vector<float>* list : lists) {
    const int count = std::min(n, static_cast<int>(list->size()));
    for (int i = 0; i < count; ++i) {
      if (Finite((*list)[i])) continue;
      char text[160];
      std::snprintf(text, sizeof text,
                    "Piece %d has a density, strength, wind threshold or bond scale that is not a "
                    "finite number.",
                    i);
      report = text;
      return false;
    }
  }
  for (int i = 0; i < n; ++i) {
    // Pieces past the end of the list take the general density, the same fallback Build uses for
    // the mass. With 10 pieces and 4 entries, pieces 4 to 9 are tested against settings.density.
    const float rho = i < static_cast<int>(s.pieceDensity.size()) ? s.pieceDensity[i] : s.density;
    if (rho <= kDensityLimit) continue;
    char text[160];
    std::snprintf(text, sizeof text, "Piece %d has a density of %g kg/m^3, more than any material.",
                  i, static_cast<double>(rho));
    report = text;
    return false;
  }
  return true;
}

int CountAwake(const std::vector<BodyS>& bodies) {
  return static_cast<int>(std::count_if(
      bodies.begin(), bodies.end(), [](const BodyS& b) { return (b.flags & kBodyAwake) != 0; }));
}

void NormalizedCopy(const float in[4], float out[4]) {
  for (int k = 0; k < 4; ++k) out[k] = in[k];
  QuatNormalize(out);
}

}  // namespace

// Each task writes only the entries of its own pieces, so the tasks need no lock. Both lists must
// be sized before the loop starts.
void World::FillSpheresTask(const FractureResult& fracture, int begin, int end) {
  for (int i = begin; i < end; ++i) {
    FillPieceSpheres(fracture.pieces[i], settings.spheresPerPiece, &pieceSpheres[i],
                     &pieceLattice[i]);
  }
}

// Drops the back end first, then the bodies, bonds and counters built with it. Settings, unitScale
// and the radii keep their old values until Build overwrites them.
void World::Clear() {
  ReleaseBackEnd();
  bodies.clear();
  bodyConsts.clear();
  spheres.clear();
  bonds.clear();
  bodyBondList.clear();
  bondSource.clear();
  pieceBondCount = 0;
  broken.clear();
  brokenBefore.clear();
  colliderSdf.clear();
  colliders.clear();
  bondAnchors.clear();
  fragments.clear();
  bodiesNext.clear();
  fragmentSerial = 0;
  frameCount = 0;
  bodyCount = 0;
  awakeCount = 0;
  sphereCount = 0;
  bondCount = 0;
  brokenCount = 0;
  fragmentCount = 0;
  frozenCount = 0;
  lastSubsteps = 0;
  lastStepMs = 0.0;
}

bool World::Build(const FractureResult& fracture, const WorldSettings& settingsIn,
                  const std::vector<ColliderMesh>& colliderMeshes,
                  const FragmentSettings& fragmentSettingsIn, std::string& report, bool cpuOnly) {
  // A build that fails leaves no world behind: the bodies of the one before must not go on
  // stepping, on a solver the old world was not on.
  Clear();
  settings = settingsIn;
  fragmentSettings = fragmentSettingsIn;
  const int n = static_cast<int>(fracture.pieces.size());
  if (n == 0) {
    report = "Nothing to simulate: fracture the object first.";
    return false;
  }
  if (!SettingsAreFinite(settings)) {
    report = "The world settings hold a number that is not finite.";
    return false;
  }
  for (int i = 0; i < n; ++i) {
    if (!PieceIsFinite(fracture.pieces[i])) {
      char text[160];
      std::snprintf(
          text, sizeof text,
          "Piece %d has a position, rotation, mass or vertex that is not a finite number.", i);
      report = text;
      return false;
    }
  }
  if (!PieceListsAreUsable(settings, n, report)) return false;
  // The floor keeps unitScale above zero, since GetTransforms divides by it.
  const float s = std::fmax(settings.metresPerUnit, 1e-9f);
  unitScale = s;

  bodies.assign(n, BodyS{});
  bodyConsts.assign(n, BodyC{});

  pieceSpheres.assign(n, {});
  pieceLattice.assign(n, 0);
  ParallelFor(Pool(), n, [&](int begin, int end) { FillSpheresTask(fracture, begin, end); });

  float objectRotation[4];
  NormalizedCopy(settings.rotation, objectRotation);
  largestRadius = 0.0f;
  smallestRadius = 1e30f;
  float top = -1e30f, bottom = 1e30f;
  for (int i = 0; i < n; ++i) {
    const Piece& piece = fracture.pieces[i];
    BodyS& body = bodies[i];
    BodyC& c = bodyConsts[i];
    // The object's rotation and translation apply in scene units, and the scaling to metres comes
    // last. Bond centroids below take the same path, so they land between their pieces.
    body.position = (V3::Rotate(objectRotation, piece.position) + settings.translation) * s;
    QuatMul(objectRotation, piece.rotation, body.rotation);
    QuatNormalize(body.rotation);
    body.flags = kBodyAwake;
    const float rho = i < static_cast<int>(settings.pieceDensity.size()) ? settings.pieceDensity[i]
                                                                         : settings.density;
    // Volume scales with s cubed: 1,000,000 cubic units at s = 0.01 are 1 m^3, or 2400 kg at a
    // density of 2400. The sign of the volume is ignored, and the floor keeps invMass finite.
    c.mass = std::fmax(rho * std::fabs(piece.volume) * s * s * s, 1e-6f);
    body.invMass = 1.0f / c.mass;
    // The inertia of a piece is given without density, as volume times length squared, hence the
    // fifth power of the scale.
    const float s5 = s * s * s * s * s;
    // The floor bounds the inverse inertia of very thin or tiny pieces, which would otherwise spin
    // up from the slightest torque.
    const float least = std::fmax(InertiaFloor(c.mass, PieceSize(piece, s)), 1e-12f);
    c.invInertia = V3(1.0f / std::fmax(rho * piece.inertia.x * s5, least),
                      1.0f / std::fmax(rho * piece.inertia.y * s5, least),
                      1.0f / std::fmax(rho * piece.inertia.z * s5, least));
    // The spheres of a body lie in one run from firstSphere up to, but not including, sphereEnd.
    // This holds because pieces are appended in order.
    c.firstSphere = static_cast<int>(spheres.size());
    const std::vector<PieceSphere>& list = pieceSpheres[i];
    // The weight falls with the number of spheres in the piece: 16 spheres get 0.25 each. With no
    // spheres the value goes unused.
    const float weight = 1.0f / std::sqrt(static_cast<float>(list.size()));
    // Lattice spheres come first in the list and surface spheres follow. With 5 lattice spheres
    // out of 8, indices 5 to 7 are surface ones. At least the first sphere counts as lattice.
    const int lattice = std::max(pieceLattice[i], 1);
    for (size_t j = 0; j < list.size(); ++j) {
      SphereC sphere{};
      sphere.centre = list[j].centre * s;
      sphere.radius = list[j].radius * s;
      sphere.body = i;
      sphere.weight = weight;
      sphere.surface = static_cast<int>(j) >= lattice ? 1 : 0;
      largestRadius = std::max(largestRadius, sphere.radius);
      smallestRadius = std::min(smallestRadius, sphere.radius);
      const float z = (V3::Rotate(body.rotation, sphere.centre) + body.position).z;
      top = std::max(top, z + sphere.radius);
      bottom = std::min(bottom, z - sphere.radius);
      spheres.push_back(sphere);
    }
    c.sphereEnd = static_cast<int>(spheres.size());
  }
  pieceSpheres.clear();
  pieceSpheres.shrink_to_fit();
  pieceLattice.clear();

  // A few tiny lattice spheres must not force tiny substeps: the 5 % quantile sets the scale.
  {
    std::vector<float> radii;
    for (const SphereC& sphere : spheres) {
      if (sphere.surface == 0) radii.push_back(sphere.radius);
    }
    float quantile = 0.0f;
    if (!radii.empty()) {
      // With 200 lattice radii this picks index 10, so ten of them may be smaller. nth_element
      // places that one value without a full sort.
      const size_t at = radii.size() / 20;
      std::nth_element(radii.begin(), radii.begin() + static_cast<long>(at), radii.end());
      quantile = radii[at];
    }
    // Replaces the plain minimum gathered above. The 2 % floor also covers an empty list: a
    // largest radius of 0.5 gives at least 0.01.
    smallestRadius = std::max(0.02f * largestRadius, quantile);
  }

  // Counts the bonds as given, including those skipped below. bondSource leads from a kept bond
  // back to its place in the input: if bond 1 of four is skipped, it holds 0, 2, 3.
  pieceBondCount = fracture.bonds.size();
  std::vector<std::vector<int>> bodyBonds(n);
  const std::vector<float>& scale = settings.pieceBondScale;
  for (size_t k = 0; k < fracture.bonds.size(); ++k) {
    const PieceBond& pb = fracture.bonds[k];
    // Bonds to unknown pieces or from a piece to itself are dropped, since both ends index the
    // body arrays. An infinite strength is let through, but NaN is not.
    if (pb.a < 0 || pb.b < 0 || pb.a >= n || pb.b >= n || pb.a == pb.b) continue;
    if (!Finite(pb.centroid) || !Finite(pb.area) || std::isnan(pb.strength)) continue;
    bondSource.push_back(static_cast<int>(k));
    BondC bond{};
    bond.a = pb.a;
    bond.b = pb.b;
    bond.area = std::fmax(s * s * pb.area, 1e-12f);
    double factor = std::fmax(pb.strength, 0.0f);
    if (!scale.empty() && std::max(pb.a, pb.b) < static_cast<int>(scale.size())) {
      // The two piece scales combine as a geometric mean: 4 and 0.25 cancel to 1. If either piece
      // lies past the end of the list, the bond keeps its own strength.
      factor *= std::sqrt(std::fmax(static_cast<double>(scale[pb.a]) * scale[pb.b], 0.0));
    }
    bond.strength = BondStrength(settings.bondStrengthPerArea * 1000.0,
                                 static_cast<double>(s) * s * pb.area, factor);
    const V3 p = (V3::Rotate(objectRotation, pb.centroid) + settings.translation) * s;
    const BodyS& A = bodies[pb.a];
    const BodyS& B = bodies[pb.b];
    // The same world point is stored in the frame of each body, so at the start both anchors
    // coincide. Later distance between them measures how far the bond has been pulled.
    bond.anchorA = RotateInverse(A.rotation, p - A.position);
    bond.anchorB = RotateInverse(B.rotation, p - B.position);
    bond.share = 1.0f;
    float conjA[4];
    QuatConj(A.rotation, conjA);
    // The rotation from A to B at rest. The conjugate serves as the inverse because the body
    // rotations were normalised above.
    QuatMul(B.rotation, conjA, bond.restRotation);
    const int index = static_cast<int>(bonds.size());
    bodyBonds[pb.a].push_back(index);
    bodyBonds[pb.b].push_back(index);
    bondAnchors.push_back(bond.anchorA);
    bonds.push_back(bond);
  }

  for (int i = 0; i < n; ++i) {
    BodyS& body = bodies[i];
    BodyC& c = bodyConsts[i];
    // Flattens the lists of bonds per body into one array with a range for each body. If body 0
    // has bonds 0 and 1 and body 1 has bond 0, the array begins 0, 1, 0 with ranges 0 to 2 and 2
    // to 3. Each bond appears twice, once per end.
    c.firstBond = static_cast<int>(bodyBondList.size());
    bodyBondList.insert(bodyBondList.end(), bodyBonds[i].begin(), bodyBonds[i].end());
    c.bondEnd = static_cast<int>(bodyBondList.size());
    double strengthSum = 0.0;
    for (int k : bodyBonds[i]) strengthSum += bonds[k].strength;
    // The threshold is never below half the weight of the body, about 49 N for 10 kg; strong bonds
    // can raise it.
    body.wakeThreshold = std::max(c.mass * 9.81f * 0.5f,
                                  BondStrength(settings.wakeShare, strengthSum, 1.0));
    // Bonded bodies start asleep if the settings allow it and bonds have strength. Bodies without
    // bonds stay awake.
    if (!bodyBonds[i].empty() && settings.bondStrengthPerArea > 0.0f && settings.sleepBonded) {
      body.flags = 0;
    }
    // A plain assignment, so a fixed piece also loses the awake flag.
    if (fracture.pieces[i].fixed != 0) body.flags = kBodyAnchor | kBodyFixed;
  }
  for (BondC& bond : bonds) {
    // The share follows the end with more bonds: 4 on one side and 6 on the other give 1/6. This
    // needs the complete lists, hence the separate loop.
    const size_t most = std::max({bodyBonds[bond.a].size(), bodyBonds[bond.b].size(), size_t{1}});
    bond.share = 1.0f / static_cast<float>(most);
  }

  const float G = settings.groundHeight * s;
  if (settings.groundPlane) {
    for (SphereC& sphere : spheres) {
      const BodyS& body = bodies[sphere.body];
      const float z = (V3::Rotate(body.rotation, sphere.centre) + body.position).z;
      // A sphere that reaches below the ground shrinks until it just touches it, so the first step
      // starts without overlap. A centre 0.3 above the ground with radius 0.5 gets radius 0.3; a
      // centre below it gets the tiny minimum.
      if (z - sphere.radius < G) sphere.radius = std::max(z - G, 1e-6f);
    }
  }

  {
    std::vector<float> radii;
    for (const SphereC& sphere : spheres) {
      if (sphere.surface == 0) radii.push_back(sphere.radius);
    }
    commonRadius = 0.0f;
    if (!radii.empty()) {
      // Taken after the ground has shrunk some spheres. With 200 lattice radii the index is 190,
      // and for any non-empty list it stays below the size.
      const size_t at = radii.size() * 95 / 100;
      std::nth_element(radii.begin(), radii.begin() + static_cast<long>(at), radii.end());
      commonRadius = radii[at];
    }
  }

  // An explicit list replaces the ground rule altogether, even if it anchors nothing. Pieces past
  // its end are not anchored by it.
  if (!settings.pieceAnchored.empty()) {
    const int count = std::min(n, static_cast<int>(settings.pieceAnchored.size()));
    for (int i = 0; i < count; ++i) {
      if (settings.pieceAnchored[i] != 0) bodies[i].flags |= kBodyAnchor;
    }
  } else if (settings.groundPlane && settings.anchorGround) {
    // The band is a share of the object's height, but at least the largest radius. For an object
    // 10 m high with a band of 0.05 it reaches 0.5 m above the ground, and a body whose lowest
    // sphere point lies within it is anchored.
    const float reach = G + std::max((top - bottom) * settings.anchorBand, largestRadius);
    for (int i = 0; i < n; ++i) {
      const BodyS& body = bodies[i];
      float lowest = 1e30f;
      for (int j = bodyConsts[i].firstSphere; j < bodyConsts[i].sphereEnd; ++j) {
        const SphereC& sphere = spheres[j];
        const float z = (V3::Rotate(body.rotation, sphere.centre) + body.position).z;
        lowest = std::min(lowest, z - sphere.radius);
      }
      if (reach >= lowest) bodies[i].flags |= kBodyAnchor;
    }
  }

  // Holds the rim of a panel: pieces that touch the outer box on either of its two wider axes
  // become fixed. The boxes are in the object's own frame and units, so its placement in the world
  // does not matter.
  if (settings.anchorSides) {
    std::vector<V3> boxMin(n), boxMax(n);
    V3 allMin(1e30f, 1e30f, 1e30f), allMax(-1e30f, -1e30f, -1e30f);
    for (int i = 0; i < n; ++i) {
      const Piece& piece = fracture.pieces[i];
      V3 lo = piece.position, hi = piece.position;
      if (!piece.vertices.empty()) {
        lo = V3(1e30f, 1e30f, 1e30f);
        hi = V3(-1e30f, -1e30f, -1e30f);
        for (const V3& v : piece.vertices) {
          const V3 p = V3::Rotate(piece.rotation, v) + piece.position;
          lo = V3::Min(lo, p);
          hi = V3::Max(hi, p);
        }
      }
      boxMin[i] = lo;
      boxMax[i] = hi;
      allMin = V3::Min(allMin, lo);
      allMax = V3::Max(allMax, hi);
    }
    const V3 extent = allMax - allMin;
    // The thin axis is skipped, because on a flat panel nearly every piece touches both of its
    // faces. Extents of 10, 0.5 and 4 pick axis 1; a cube picks axis 0.
    const int thin =
        (extent.z < extent.x && extent.z < extent.y) ? 2 : (extent.x > extent.y ? 1 : 0);
    // The tolerance is 0.4 % of the box diagonal, about 0.043 for extents of 10, 4 and 0.5.
    const float margin = 0.004f * V3::Length(extent);
    for (int i = 0; i < n; ++i) {
      bool side = false;
      for (int axis = 0; axis < 3; ++axis) {
        if (axis == thin) continue;
        side = side || boxMin[i][axis] <= allMin[axis] + margin ||
               boxMax[i][axis] >= allMax[axis] - margin;
      }
      if (side) bodies[i].flags = (bodies[i].flags & ~kBodyAwake) | kBodyAnchor | kBodyFixed;
    }
  }

  broken.assign(bonds.size(), 0);
  brokenBefore = broken;

  colliderSdf.clear();
  colliders.clear();
  for (const ColliderMesh& mesh : colliderMeshes) {
    if (mesh.triangles.empty()) continue;
    ColliderSdf grid = BuildColliderSdf(mesh);
    CollC c{};
    c.sdfOrigin = grid.origin;
    c.sdfCell = grid.cell;
    c.nx = grid.nx;
    c.ny = grid.ny;
    c.nz = grid.nz;
    // All grids share one sample array, so the offset must be read before this grid's samples are
    // appended.
    c.sampleOffset = static_cast<int>(colliderSdf.size());
    c.friction = mesh.friction;
    c.restitution = mesh.restitution;
    colliderSdf.insert(colliderSdf.end(), grid.samples.begin(), grid.samples.end());
    colliders.push_back(c);
  }
  // Keeps the array non-empty when there are no colliders.
  if (colliderSdf.empty()) colliderSdf.push_back(0.0f);

  bodyCount = n;
  sphereCount = static_cast<int>(spheres.size());
  bondCount = static_cast<int>(bonds.size());
  awakeCount = 0;
  brokenCount = 0;
  fragmentCount = 0;
  lastSubsteps = 0;
  lastStepMs = 0.0;

  if (!cpuOnly) {
    if (!platform::GetEnv("SHATTER_LEGACY_SOLVER").has_value() && StartPhysX()) {
      std::string ignored;
      bool gpuScene = false;
      px = sceneFactory != nullptr
               ? CreatePxWorldWith(sceneFactory, fracture.pieces, settingsIn, colliderMeshes, s,
                                   *this, bodyConsts, bonds, settings.friction,
                                   settings.restitution, gpuScene, ignored)
               : CreatePxWorld(fracture.pieces, settingsIn, colliderMeshes, s, *this, bodyConsts,
                               bonds, settings.friction, settings.restitution, gpuScene, ignored);
      // The engine back end returns here and skips the waking and upload below, which serve only
      // the own solvers. A null result falls through to them.
      if (px != nullptr) {
        pxGpuScene = gpuScene;
        awakeCount = CountAwake(bodies);
        return true;
      }
    }
    if (GpuUsable()) {
      std::uint64_t bytes = 0;
      gpu = GpuCreate(*this, bodyConsts, spheres, bonds, bodyBondList, colliderSdf, &bytes);
      if (gpu != nullptr) gpuBytes += bytes;
    }
  }

  WakeUnsupported();
  // The GPU world was created before WakeUnsupported changed the flags, so the bodies are sent
  // again. If that fails, the world goes on with the CPU solver.
  if (gpu != nullptr) UploadBodiesOrDropGpu();
  // The caller logs the awake count right after the build, so it must describe this world.
  awakeCount = CountAwake(bodies);
  return true;
}

bool World::UploadBodiesOrDropGpu() {
  if (GpuUploadBodies(gpu, *this)) return true;
  GpuFree(gpu);
  gpu = nullptr;
  return false;
}

// Walks outward from the holding bodies over unbroken bonds and wakes whatever it does not reach.
// In a chain 0-1-2-3 held at 0, breaking the bond 1-2 wakes 2 and 3. It only sets the awake flag
// and puts nothing to sleep.
void World::WakeUnsupported() {
  const int n = static_cast<int>(bodies.size());
  std::vector<char> reached(n, 0);
  std::vector<int> queue;
  queue.reserve(n);
  for (int i = 0; i < n; ++i) {
    const int f = bodies[i].flags;
    // An anchor that is awake holds nothing, while a fixed body holds whether it is awake or not.
    const bool root = ((f & kBodyAnchor) != 0 && (f & kBodyAwake) == 0) || (f & kBodyFixed) != 0;
    if (root) {
      reached[i] = 1;
      queue.push_back(i);
    }
  }
  // The queue grows while it is read. A body is marked as it enters, so it enters at most once and
  // loops of bonds cannot keep the walk going.
  for (size_t head = 0; head < queue.size(); ++head) {
    const BodyC& c = bodyConsts[queue[head]];
    for (int j = c.firstBond; j < c.bondEnd; ++j) {
      const int k = bodyBondList[j];
      if (broken[k] != 0) continue;
      const int other = bonds[k].a == queue[head] ? bonds[k].b : bonds[k].a;
      if (reached[other] == 0) {
        reached[other] = 1;
        queue.push_back(other);
      }
    }
  }
  for (int i = 0; i < n; ++i) {
    if (reached[i] == 0) bodies[i].flags |= kBodyAwake;
  }
}

}  // namespace shc
