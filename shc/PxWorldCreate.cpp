// Building the engine world of a rigid world: scene, ground, colliders, roof height field, the
// shape of every piece, the bond filter, groups and the initial clusters as actors.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>
#include <thread>
#include <utility>

#include "platform/Environment.h"
#include "shc/BondFilter.h"
#include "shc/PxBackEnd.h"
#include "shc/PxFilter.h"
#include "shc/PxStartup.h"
#include "shc/PieceMass.h"
#include "shc/PxWorld.h"
#include "shc/SeedGroups.h"
#include "shc/World.h"
#include "shc/engine/BulletEngine.h"

namespace shc {
namespace {

bool EnvSet(const char* name) {
  return platform::GetEnv(name).has_value();
}

// Values are useful only as differences: the steady clock has no fixed origin, but it does not
// jump when the system time is changed.
double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Signed volume of a triangle mesh: the sum of the triple products of its triangles over 6.
float SignedVolume(const ColliderMesh& mesh) {
  // Summed in double because large terms of opposite sign cancel when the mesh lies far from the
  // origin.
  double volume = 0.0;
  const int n = static_cast<int>(mesh.vertices.size());
  for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
    const int a = mesh.triangles[t], b = mesh.triangles[t + 1], c = mesh.triangles[t + 2];
    // A triangle with an index outside the vertex list is left out of the sum instead of being
    // read out of bounds.
    if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) continue;
    volume += V3::Dot(mesh.vertices[a], V3::Cross(mesh.vertices[b], mesh.vertices[c]));
  }
  return static_cast<float>(volume / 6.0);
}

// Makes one actor per mesh even when no shape could be cooked, so index k means the same collider
// in colliderActors, colliderVelocity and colliderRecord. The vertices are cooked unscaled and the
// shape carries s.
void AddColliders(PxWorld& px, const std::vector<ColliderMesh>& colliders,
                  const WorldSettings& settings, float s) {
  engine::Scene& scene = *px.scene;
  const int maxVertices = px.gpuScene ? 64 : 255;
  int records = 0;
  for (size_t k = 0; k < colliders.size(); ++k) {
    const ColliderMesh& mesh = colliders[k];
    engine::HullId hull = scene.CookHull(mesh.vertices, maxVertices);
    engine::MeshId triangles = engine::kNone;
    // Four triangles are the fewest that can close a solid, so below that a volume comparison
    // would mean nothing.
    if (settings.sdfColliders && hull != engine::kNone && mesh.triangles.size() / 3 >= 4) {
      const float V = SignedVolume(mesh);
      const float H = scene.HullVolume(hull);
      // Clearly concave: the hull would fill the hollows, so the mesh itself collides.
      if (H > 0.0f && 0.85f * H > std::fabs(V)) {
        triangles = scene.CookTriangleMesh(mesh.vertices, mesh.triangles);
        // The hull is given up only after the mesh has been cooked, so a failed cooking still
        // leaves the hull to collide with.
        if (triangles != engine::kNone) {
          scene.ReleaseHull(hull);
          hull = engine::kNone;
        }
      }
    }
    const engine::ActorId actor = scene.CreateActor(engine::Pose(), true);
    if (triangles != engine::kNone || hull != engine::kNone) {
      engine::ShapeDesc shape;
      shape.geometry =
          triangles != engine::kNone ? engine::Geometry::kTriangleMesh : engine::Geometry::kHull;
      shape.mesh = triangles;
      shape.hull = hull;
      shape.scale = s;
      // Collider 0 becomes -1000 and collider 3 becomes -1003. onContact turns this back into k
      // with -userData - 1000, so both places must change together.
      shape.userData = -1000 - static_cast<int>(k);
      shape.word0 = 1;
      shape.word1 = 1;
      scene.AttachShape(actor, shape);
    }
    // The cooked handles are given back once the shape is attached. Nothing in px remembers them,
    // which is why the destructor releases piece hulls but no collider geometry.
    if (triangles != engine::kNone) scene.ReleaseMesh(triangles);
    if (hull != engine::kNone) scene.ReleaseHull(hull);
    scene.AddActor(actor);
    px.colliderActors.push_back(actor);
    px.colliderVelocity.push_back(V3());
    // The world keeps collider records only for meshes with triangles.
    px.colliderRecord.push_back(mesh.triangles.empty() ? -1 : records++);
  }
}

void AddHeightField(PxWorld& px, const HeightGrid& roofs) {
  // Negative counts are raised to zero first, since converting them to size_t would wrap to a huge
  // number.
  const size_t count = static_cast<size_t>(std::max(roofs.rows, 0)) * std::max(roofs.columns, 0);
  if (roofs.rows <= 1 || roofs.columns <= 1 || roofs.heights.size() != count) return;
  float top = -1e30f, bottom = 1e30f;
  for (float h : roofs.heights) {
    if (!std::isfinite(h)) continue;
    top = std::max(top, h);
    bottom = std::min(bottom, h);
  }
  // The two limits start crossed, so they are still crossed here only when no height was finite;
  // then no field is added.
  if (top < bottom) return;
  // Samples count from zero and not from the lowest roof, so the range has to include zero. With
  // roofs between 10 and 16 the scale would otherwise be 6 / 32000, and a height of 16 would need
  // 85333 steps, beyond the clamp. Including zero gives 16 / 32000 = 0.0005 and exactly 32000
  // steps.
  bottom = std::min(bottom, 0.0f);
  engine::HeightFieldDesc desc;
  desc.rows = roofs.rows;
  desc.columns = roofs.columns;
  // The lower limit keeps the scale above zero for a grid whose heights are all zero, because the
  // samples are divided by it.
  desc.heightScale = std::fmax((top - bottom) / 32000.0f, 1e-4f);
  desc.samples.resize(count);
  for (size_t i = 0; i < count; ++i) {
    // A height that is not a number has no roof.
    const float h = std::isfinite(roofs.heights[i]) ? roofs.heights[i] : -1.0f;
    // The clamp has to come before the cast: converting a float outside the 16-bit range to an
    // integer is undefined.
    desc.samples[i] =
        static_cast<std::int16_t>(std::clamp(h / desc.heightScale, -32000.0f, 32000.0f));
  }
  desc.cellX = roofs.cellX;
  desc.cellY = roofs.cellY;
  // The interface's height field already runs its columns along x, rows along y and heights
  // along z of its pose: the grid's own frame.
  desc.pose.position = roofs.origin;
  for (int k = 0; k < 4; ++k) desc.pose.rotation[k] = roofs.rotation[k];
  QuatNormalize(desc.pose.rotation);
  px.scene->AddHeightField(desc);
}

// Fills the per-piece arrays to the same length n, so one piece index works in all of them.
// pieceActor stays -1 here; the clusters are assigned by CreatePxWorldWith afterwards.
void AddPieces(PxWorld& px, const std::vector<Piece>& pieces, int n, const WorldSettings& settings,
               float s, const World& world, const std::vector<BodyC>& bodyConsts) {
  const int maxVertices = px.gpuScene ? 64 : 255;
  px.pieceHull.assign(n, engine::kNone);
  px.pieceActor.assign(n, -1);
  px.pieceLocalPose.assign(n, engine::Pose());
  px.pieceSize.assign(n, 1e-4f);
  px.pieceMass.assign(n, 1e-6f);
  px.pieceFixed.assign(n, 0);
  px.pieceHalfExtents.assign(n, V3());
  px.pieceBoxCentre.assign(n, V3());
  px.pieceVolume.assign(n, 0.0f);
  px.pieceInertia.assign(n, V3());
  // Volume scales with the cube of a length and inertia per unit density with its fifth power. For
  // s = 0.01 the factors are 1e-6 and 1e-10.
  const float s3 = s * s * s, s5 = s3 * s * s;
  for (int i = 0; i < n; ++i) {
    const Piece& piece = pieces[i];
    // A roughened piece collides with its shape from before the roughening; pieces without such a
    // copy use their ordinary vertices.
    const std::vector<V3>& source =
        piece.verticesBeforeRoughening.empty() ? piece.vertices : piece.verticesBeforeRoughening;
    const V3 e = (piece.boxMax - piece.boxMin) * s;
    const V3 half = PieceBoxHalf(e, settings);
    if (half.x > 0.0f) {
      // The array is allocated at the first box piece, so it stays empty in a world without boxes.
      // In an allocated array a zero entry marks a piece with a hull.
      if (px.pieceBoxHalf.size() != static_cast<size_t>(n)) px.pieceBoxHalf.assign(n, V3());
      px.pieceBoxHalf[i] = half;
    } else {
      std::vector<V3> points(source.size());
      for (size_t k = 0; k < source.size(); ++k) points[k] = source[k] * s;
      // Scaled before cooking, so a piece hull is already in metres, unlike a collider hull.
      px.pieceHull[i] = px.scene->CookHull(points, maxVertices);
    }
    // The size is the edge of a cube of equal volume: volume 8 with s = 0.01 gives 2 * 0.01 = 0.02
    // m. The floors keep an empty piece from having size zero.
    px.pieceSize[i] = std::fmax(std::cbrt(std::fmax(std::fabs(piece.volume), 1e-12f)) * s, 1e-4f);
    // A piece without constants, or with a mass of zero, gets the small floor, so its mass is
    // always positive.
    px.pieceMass[i] =
        std::fmax(i < static_cast<int>(bodyConsts.size()) ? bodyConsts[i].mass : 0.0f, 1e-6f);
    px.pieceFixed[i] = i < static_cast<int>(world.bodies.size()) &&
                               (world.bodies[i].flags & (kBodyAnchor | kBodyFixed)) != 0
                           ? 1
                           : 0;
    px.pieceHalfExtents[i] = e * 0.5f;
    // The centre is kept apart from the half extents because a piece's bounds need not be centred
    // on its own origin.
    px.pieceBoxCentre[i] = (piece.boxMin + piece.boxMax) * (0.5f * s);
    px.pieceVolume[i] = std::fabs(piece.volume) * s3;
    // Per unit density, as the moments are kept: the same floor as the own solver's.
    const float least = InertiaFloor(px.pieceVolume[i], PieceSize(piece, s));
    px.pieceInertia[i] = V3::Max(piece.inertia * s5, V3(least, least, least));
  }
}

}  // namespace

// Xor shifts and multiplications mix the bits, then 24 of them are kept. Both h >> 8 and h >> 24
// lie below 2^24, so their xor does too. A float holds such integers exactly, so the result cannot
// round up to 1.
float HashFraction(std::uint32_t x) {
  std::uint32_t h = x;
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  h *= 0x846ca68bu;
  return static_cast<float>((h >> 8) ^ (h >> 24)) * (1.0f / 16777216.0f);
}

// A refusal wins over a request: mode 1 or a non-empty SHATTER_FORCE_CPU_SCENE is tested first and
// beats SHATTER_FORCE_GPU. In mode 0 the limit is inclusive, so 512 pieces ask for a GPU scene and
// 511 do not.
bool GpuSceneWanted(int sceneMode, int pieceCount) {
  const std::optional<std::string> forceCpu = platform::GetEnv("SHATTER_FORCE_CPU_SCENE");
  if (sceneMode == 1 || (forceCpu && !forceCpu->empty())) return false;
  return sceneMode == 2 || (sceneMode == 0 && pieceCount >= 512) || EnvSet("SHATTER_FORCE_GPU");
}

V3 PieceBoxHalf(const V3& e, const WorldSettings& settings) {
  const float L = std::fmax(e.x, std::fmax(e.y, e.z));
  const float m = std::fmin(e.x, std::fmin(e.y, e.z));
  // A plate 1 m long counts as thin below 5 mm; up to a length of 0.4 m the limit is 2 mm. Thin
  // pieces become boxes whatever the box and CCD modes say.
  const bool thin = std::fmax(0.005f * L, 0.002f) > m;
  const bool box = thin || settings.boxMode == 1 ||
                   (settings.boxMode == 0 && settings.ccdMode == 0 && L < settings.boxSize);
  if (!box) return V3();
  // Thin sides are thickened: a plate 1 m long and 4 mm thick gets a 20 mm box, so a half extent
  // of 10 mm. Since the floor is at least 0.01, a real box has half.x > 0, which is how AddPieces
  // tells it from the zero answer.
  const float floor = std::fmax(0.02f * L, 0.01f);
  return V3(0.5f * std::fmax(e.x, floor), 0.5f * std::fmax(e.y, floor),
            0.5f * std::fmax(e.z, floor));
}

PxWorld::PxWorld() {
  rebarJoints.max_load_factor(1.0f);
  rebarJoints.rehash(8);
  // Step calls the clock without a null check, so it must be set before the first frame.
  clock = SteadySeconds;
}

PxWorld::~PxWorld() {
  std::FILE* out = nullptr;
  bool file = false;
  if (const std::optional<std::string> prof = platform::GetEnv("SHC_PROF")) {
    // A value with a dot is taken as a file name and appended to; without a dot the line goes to
    // standard output. If the file cannot be opened, out stays null and the profile line is
    // dropped.
    if (prof->find('.') != std::string::npos) {
      out = std::fopen(prof->c_str(), "a");
      file = out != nullptr;
    } else {
      out = stdout;
    }
  }
  if (EnvSet("SHC_REBARSTAT")) {
    int holding = 0, snapped = 0;
    for (const auto& [bond, entry] : rebarJoints) {
      if (entry.snapped) {
        ++snapped;
      } else if (entry.joint != engine::kNone) {
        ++holding;
      }
    }
    std::printf("  rebar: %d joints holding, %d snapped, %zu bonds seen\n", holding, snapped,
                rebarJoints.size());
  }
  if (out != nullptr) {
    std::fprintf(out,
                 "  prof: windBreak %.0f ms, windDrag %.0f ms, simulate %.0f ms, damage %.0f ms "
                 "(%ld hits), readback %.0f ms, %zu actors\n",
                 windBreakMs, windDragMs, simulateMs, damageMs, hitCount, readbackMs,
                 actors.size());
    if (file) std::fclose(out);
  }
  if (scene) {
    // Everything the world made goes back before the scene itself.
    for (auto& [bond, entry] : rebarJoints) {
      // Joints are released first because they refer to actors that the next loop releases.
      if (entry.joint != engine::kNone) scene->ReleaseJoint(entry.joint);
      entry.joint = engine::kNone;
    }
    for (engine::ActorId actor : actors) {
      if (actor != engine::kNone) scene->ReleaseActor(actor, false);
    }
    for (engine::ActorId actor : colliderActors) scene->ReleaseActor(actor, false);
    for (engine::HullId hull : pieceHull) {
      if (hull != engine::kNone) scene->ReleaseHull(hull);
    }
    scene.reset();
  }
}

void PxWorld::RegisterActor(engine::ActorId handle, int index) {
  // A negative handle cannot index the table. Gaps opened by growing are filled with -1, which
  // JumpGuard reads as no known actor.
  if (handle < 0) return;
  if (static_cast<size_t>(handle) >= actorOfHandle.size()) actorOfHandle.resize(handle + 1, -1);
  actorOfHandle[handle] = index;
}

// Builds in the order the data is needed: the per-piece arrays and the bond filter must be
// complete before clusters become actors. On failure it returns null with error set, and the
// unique_ptr destroys the half-built world. On success the caller owns the result and ends it with
// DeletePxWorld.
PxWorld* CreatePxWorldWith(engine::SceneFactory factory, const std::vector<Piece>& pieces,
                           const WorldSettings& settings,
                           const std::vector<ColliderMesh>& colliders, float s, const World& world,
                           const std::vector<BodyC>& bodyConsts, const std::vector<BondC>& bonds,
                           float friction, float restitution, bool& gpuScene, std::string& error) {
  gpuScene = false;
  if (!StartPhysX()) {
    error = "PhysX could not start.";
    return nullptr;
  }
  auto px = std::make_unique<PxWorld>();
  px->density = std::fmax(settings.density, 1.0f);
  px->rebarAngularDamping = std::clamp(settings.rebarAngularDamping, 0.0f, 2.0f);
  px->rebarStrengthPerArea = std::clamp(settings.rebarStrengthPerArea, 0.0f, 3e7f);

  std::set<std::pair<int, int>> rebar(settings.rebarPairs.begin(), settings.rebarPairs.end());
  px->bondRebar.assign(bonds.size(), 0);
  for (size_t k = 0; k < bonds.size(); ++k) {
    // The key has the smaller index first, so a bond between 7 and 3 is looked up as (3, 7). The
    // entries of rebarPairs must be in that order to match.
    const std::pair<int, int> key(std::min(bonds[k].a, bonds[k].b),
                                  std::max(bonds[k].a, bonds[k].b));
    px->bondRebar[k] = rebar.count(key) != 0 ? 1 : 0;
  }
  if (rebar.empty()) px->rebarStrengthPerArea = 0.0f;
  px->rebarAngle = std::clamp(settings.rebarAngle, 1.0f, 170.0f) * 3.14159265358979f / 180.0f;
  px->ccdFixed = settings.ccdMode >= 2;
  px->stepTimeLimit = std::fmax(settings.stepTimeLimit, 1.0f);
  px->pieceDensity = settings.pieceDensity;
  px->pieceStrength = settings.pieceStrength;
  px->pieceWindThreshold = settings.pieceWindThreshold;

  // The smaller count wins, so an index below n is valid in both lists.
  const int n = static_cast<int>(std::min(pieces.size(), world.bodies.size()));
  engine::SceneDesc desc;
  desc.gravity = V3(0.0f, 0.0f, -9.81f);
  // One core is left to the calling thread. hardware_concurrency may answer 0, and the maximum
  // then still gives one worker.
  desc.workerThreads = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) - 1);
  desc.material.staticFriction = friction;
  desc.material.dynamicFriction = friction * 0.8f;
  desc.material.restitution = restitution;
  desc.keepPair = PxPairKept;
  desc.reportPair = PxPairReportable;
  // A GPU scene needs the engine's GPU context, which this platform never has.
  px->gpuScene = GpuSceneWanted(settings.sceneMode, n) && EngineCudaContext() != nullptr;
  std::string ignored;
  px->scene = factory(desc, ignored);
  // If a GPU scene fails, the flag is cleared and the same factory is asked again; the flag must
  // be right before AddPieces, which picks the hull vertex limit by it.
  if (!px->scene && px->gpuScene) {
    px->gpuScene = false;
    px->scene = factory(desc, ignored);
  }
  if (!px->scene) {
    // The error callback does not drop code 4, so the factory's own message reaches the debugger
    // output while the caller gets the short text.
    EngineErrorCallback().reportError(4, ignored.c_str(), __FILE__, __LINE__);
    error = "PhysX scene could not be created.";
    return nullptr;
  }

  if (settings.groundPlane) px->scene->AddGroundPlane(settings.groundHeight * s);
  AddColliders(*px, colliders, settings, s);
  AddHeightField(*px, settings.roofs);
  AddPieces(*px, pieces, n, settings, s, world, bodyConsts);

  // Groups come from the starting positions. With a radius of zero the group arrays stay empty.
  if (settings.groupRadius > 0.0f) {
    std::vector<V3> positions(n);
    for (int i = 0; i < n; ++i) positions[i] = world.bodies[i].position;
    PieceGroupResult groups = GroupPieces(positions, settings.groupRadius);
    px->pieceGroup = std::move(groups.pieceGroup);
    px->groupPieces = std::move(groups.groupPieces);
    px->groupBroken.assign(px->groupPieces.size(), 0);
  }

  BondFilterResult filter = FilterBonds(bonds, n, settings.bondStrengthPerArea);
  px->bondKept = std::move(filter.kept);
  px->pieceBonds = std::move(filter.pieceBonds);
  px->pieceWeakestBond = std::move(filter.pieceWeakestBond);
  px->weakestBond = filter.weakestBond;

  std::vector<int> all(n);
  for (int i = 0; i < n; ++i) all[i] = i;
  std::vector<int> scratch(n, -1);
  // Nothing is broken yet, so the first clusters follow the kept bonds alone.
  const std::vector<int> none(bonds.size(), 0);
  const std::vector<std::vector<int>> clusters = px->ConnectedClusters(all, bonds, none, scratch);
  for (const std::vector<int>& cluster : clusters) {
    const BodyS& first = world.bodies[cluster[0]];
    // The first piece gives the cluster its frame, so its own local pose is the identity. With
    // that piece at (1, 0, 0) and another at (3, 0, 0), both unrotated, the other's local position
    // is (2, 0, 0).
    const engine::Pose pose(first.position, first.rotation);
    const engine::Pose toCluster = engine::Inverse(pose);
    bool anchored = false;
    // Taken before the pushes below. actors, actorPieces and actorAnchored must grow together,
    // because pieceActor indexes all three.
    const int index = static_cast<int>(px->actors.size());
    for (int p : cluster) {
      const BodyS& body = world.bodies[p];
      px->pieceActor[p] = index;
      px->pieceLocalPose[p] =
          engine::Compose(toCluster, engine::Pose(body.position, body.rotation));
      // One fixed piece is enough to anchor the whole cluster.
      anchored = anchored || px->pieceFixed[p] != 0;
    }
    px->actorPieces.push_back(cluster);
    px->actorAnchored.push_back(anchored ? 1 : 0);
    const engine::ActorId actor = px->CreateActor(pose, cluster, anchored);
    px->actors.push_back(actor);
    px->RegisterActor(actor, index);
    // Sleeping is for loose clusters of two or more pieces; single pieces and anchored clusters
    // are left as they were created.
    if (!anchored && cluster.size() >= 2 && settings.sleepBonded) px->scene->PutToSleep(actor);
  }
  gpuScene = px->gpuScene;
  return px.release();
}

PxWorld* CreatePxWorld(const std::vector<Piece>& pieces, const WorldSettings& settings,
                       const std::vector<ColliderMesh>& colliders, float s, const World& world,
                       const std::vector<BodyC>& bodyConsts, const std::vector<BondC>& bonds,
                       float friction, float restitution, bool& gpuScene, std::string& error) {
  return CreatePxWorldWith(engine::CreateBulletScene, pieces, settings, colliders, s, world,
                           bodyConsts, bonds, friction, restitution, gpuScene, error);
}

void DeletePxWorld(PxWorld* px) {
  delete px;
}

void StepPxWorld(PxWorld* px, const FrameIn& in, float s, int n,
                 const std::vector<CollC>& colliders, World& world, std::vector<int>& broken,
                 float strengthFactor, const std::vector<BondC>& bonds) {
  if (px != nullptr) px->Step(in, s, n, colliders, world, broken, strengthFactor, bonds);
}

bool EngineStopped(const World& world) {
  return world.px != nullptr && world.px->stopped;
}

}  // namespace shc
