/*
 * Turns cooked geometry into Bullet collision shapes and measures convex hulls. HullCorners
 * reduces a point set to hull corners, using ConvexVolume to reject sets that enclose almost
 * nothing. MakeShape dispatches on the geometry and returns a holder whose raw shape pointer stays
 * valid as long as the holder does, or null for unusable input. Hull shapes are also cached in the
 * caller's HullData, so holders with the same scale and contact offset share one Bullet shape,
 * while a mesh holder has its own copy of the arrays.
 */
#include "shc/engine/BulletShapes.h"

#include <LinearMath/btConvexHull.h>
#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <cmath>

namespace shc::engine::bullet {
namespace {

// Volume of a computed hull: a fan of tetrahedra from the mean of its corners over every face.
float HullVolume(const btConvexHullComputer& hull) {
  const int count = hull.vertices.size();
  // Fewer than four corners cannot enclose a volume, and returning here also keeps an empty hull
  // from dividing by zero below.
  if (count < 4) return 0.0f;
  btVector3 centre(0, 0, 0);
  for (int i = 0; i < count; ++i) centre += hull.vertices[i];
  centre /= static_cast<btScalar>(count);
  double volume = 0.0;
  for (int f = 0; f < hull.faces.size(); ++f) {
    const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
    const int a = first->getSourceVertex();
    int b = first->getTargetVertex();
    const btVector3 pa = hull.vertices[a] - centre;
    const btConvexHullComputer::Edge* edge = first->getNextEdgeOfFace();
    // Each step adds the triangle a, b, c and moves b on, until the walk returns to a: a quad
    // gives two triangles. The guard ends the loop if the edges never lead back to a.
    for (int guard = 0; edge->getTargetVertex() != a && guard < count; ++guard) {
      const int c = edge->getTargetVertex();
      const btVector3 pb = hull.vertices[b] - centre;
      const btVector3 pc = hull.vertices[c] - centre;
      volume += static_cast<double>(pa.dot(pb.cross(pc)));
      b = c;
      edge = edge->getNextEdgeOfFace();
    }
  }
  // Each triple product is six times a signed tetrahedron volume. Faces share one winding, so the
  // terms agree in sign and the absolute value makes the result independent of its direction.
  return static_cast<float>(std::fabs(volume) / 6.0);
}

// True for an empty list as well, so callers need their own check on the count.
bool AllFinite(const std::vector<V3>& points) {
  return std::all_of(points.begin(), points.end(), [](const V3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
  });
}

struct SimpleShape : ShapeHolder {
  // Shared with the HullData cache for hulls, so the shape outlives whichever of the two goes
  // first.
  std::shared_ptr<btCollisionShape> owned;
  ~SimpleShape() override = default;
};

struct MeshShape : ShapeHolder {
  std::vector<V3> vertices;
  std::vector<int> triangles;
  std::unique_ptr<btTriangleIndexVertexArray> array;
  std::unique_ptr<btBvhTriangleMeshShape> mesh;
  ~MeshShape() override {
    // The mesh points at the array, which points at the two vectors, so they are released in that
    // order.
    mesh.reset();
    array.reset();
  }
};

std::unique_ptr<ShapeHolder> MakeHull(const ShapeDesc& desc, HullData& data) {
  // Exact float comparison is enough, because a repeated request carries the same values. A hit
  // skips the hull computation.
  for (const HullData::Made& made : data.made) {
    if (made.scale == desc.scale && made.contactOffset == desc.contactOffset) {
      auto holder = std::make_unique<SimpleShape>();
      holder->owned = made.shape;
      holder->shape = made.shape.get();
      holder->radius = made.radius;
      return holder;
    }
  }
  std::vector<V3> points(data.corners.size());
  V3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
  for (size_t i = 0; i < data.corners.size(); ++i) {
    points[i] = data.corners[i] * desc.scale;
    lo = V3::Min(lo, points[i]);
    hi = V3::Max(hi, points[i]);
  }
  if (points.size() < 4 || !AllFinite(points)) return nullptr;
  const V3 extent = hi - lo;
  // Taken from the scaled corners before shrinking: a piece measuring 2 x 1 x 0.4 gives 0.2.
  const float smallestHalf = 0.5f * std::fmin(extent.x, std::fmin(extent.y, extent.z));
  // Bullet rounds a hull outward by its margin; shrinking the corners by the same amount keeps
  // the surface where the piece is, and the margin is what the other engine's contact offset
  // is here: the distance at which contacts start.
  const float wanted = std::clamp(desc.contactOffset, 0.001f, 0.04f);
  btConvexHullComputer shrunk;
  // The last argument caps the shrink at 0.4 of the distance from the centre to the nearest face,
  // so thin pieces do not vanish. With that distance at 0.05 and 0.04 wanted, done is 0.02. A
  // negative result means nothing was left.
  const btScalar done = shrunk.compute(&points[0].x, static_cast<int>(sizeof(V3)),
                                       static_cast<int>(points.size()), wanted, 0.4f);
  std::shared_ptr<btConvexHullShape> hull;
  if (done > 1e-4f && shrunk.vertices.size() >= 4) {
    hull = std::make_shared<btConvexHullShape>(&shrunk.vertices[0][0], shrunk.vertices.size(),
                                               static_cast<int>(sizeof(btVector3)));
    hull->setMargin(done);
  } else {
    // Without a usable shrunk hull, the full corners are kept with a minimal margin, so the
    // surface lies only 0.001 outside the piece.
    hull = std::make_shared<btConvexHullShape>(&points[0].x, static_cast<int>(points.size()),
                                               static_cast<int>(sizeof(V3)));
    hull->setMargin(0.001f);
  }
  // With faces, two hulls clip against each other for a whole contact patch in one step.
  hull->initializePolyhedralFeatures();
  HullData::Made made;
  made.scale = desc.scale;
  made.contactOffset = desc.contactOffset;
  made.shape = hull;
  made.radius = std::fmax(smallestHalf, 1e-4f);
  data.made.push_back(made);
  auto holder = std::make_unique<SimpleShape>();
  holder->owned = hull;
  holder->shape = hull.get();
  holder->radius = made.radius;
  return holder;
}

std::unique_ptr<ShapeHolder> MakeMesh(const ShapeDesc& desc, const MeshData& data) {
  auto holder = std::make_unique<MeshShape>();
  holder->vertices.resize(data.vertices.size());
  for (size_t i = 0; i < data.vertices.size(); ++i) {
    holder->vertices[i] = data.vertices[i] * desc.scale;
  }
  if (!AllFinite(holder->vertices)) return nullptr;
  const int n = static_cast<int>(holder->vertices.size());
  // Triangles are index triples; one or two leftover indices at the end are ignored.
  for (size_t t = 0; t + 2 < data.triangles.size(); t += 3) {
    const int a = data.triangles[t], b = data.triangles[t + 1], c = data.triangles[t + 2];
    // Bullet reads vertices through these indices unchecked, so a triangle pointing outside the
    // array is dropped and the rest kept.
    if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) continue;
    holder->triangles.insert(holder->triangles.end(), {a, b, c});
  }
  if (holder->triangles.empty()) return nullptr;
  // Bullet stores these pointers without copying, so neither vector may be resized from here on. A
  // surviving triangle guarantees that vertex 0 exists.
  holder->array = std::make_unique<btTriangleIndexVertexArray>(
      static_cast<int>(holder->triangles.size() / 3), holder->triangles.data(),
      static_cast<int>(3 * sizeof(int)), n, &holder->vertices[0].x, static_cast<int>(sizeof(V3)));
  holder->mesh = std::make_unique<btBvhTriangleMeshShape>(holder->array.get(), true);
  holder->mesh->setMargin(std::clamp(desc.contactOffset, 0.001f, 0.04f));
  holder->shape = holder->mesh.get();
  // A mesh has no meaningful half extent, so it reports a practically unlimited size.
  holder->radius = 1e30f;
  return holder;
}

}  // namespace

std::vector<V3> HullCorners(const std::vector<V3>& points, int maxVertices) {
  if (points.size() < 4 || !AllFinite(points)) return {};
  btConvexHullComputer hull;
  if (hull.compute(&points[0].x, static_cast<int>(sizeof(V3)), static_cast<int>(points.size()),
                   0.0f, 0.0f) < 0.0f) {
    return {};
  }
  std::vector<V3> corners;
  // A limit below four is treated as four, the fewest corners a solid can have.
  if (hull.vertices.size() > std::max(maxVertices, 4)) {
    // Too many corners: the hull library keeps the most significant ones.
    std::vector<btVector3> in(hull.vertices.size());
    for (int i = 0; i < hull.vertices.size(); ++i) in[i] = hull.vertices[i];
    // The description only points at the input, which must stay alive until the hull is created.
    HullDesc desc(QF_TRIANGLES, static_cast<unsigned>(in.size()), in.data());
    desc.mMaxVertices = static_cast<unsigned>(std::max(maxVertices, 4));
    HullLibrary library;
    HullResult result;
    if (library.CreateConvexHull(desc, result) != QE_OK) return {};
    for (int i = 0; i < result.m_OutputVertices.size(); ++i) {
      corners.push_back(FromBt(result.m_OutputVertices[i]));
    }
    // The result's buffers belong to the library, so they are released only after the corners are
    // copied out.
    library.ReleaseResult(result);
  } else {
    for (int i = 0; i < hull.vertices.size(); ++i) corners.push_back(FromBt(hull.vertices[i]));
  }
  // A flat or degenerate set cooks no hull.
  V3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
  for (const V3& p : corners) {
    lo = V3::Min(lo, p);
    hi = V3::Max(hi, p);
  }
  const float diagonal = V3::Length(hi - lo);
  // The threshold grows with the cube of the diagonal, so the test does not depend on units. A 1 x
  // 1 plate has a diagonal near 1.414 and must be thicker than about 2.8e-9. The negated
  // comparison also rejects NaN.
  if (corners.size() < 4 || !(ConvexVolume(corners) > 1e-9f * diagonal * diagonal * diagonal)) {
    return {};
  }
  return corners;
}

float ConvexVolume(const std::vector<V3>& points) {
  if (points.size() < 4 || !AllFinite(points)) return 0.0f;
  btConvexHullComputer hull;
  if (hull.compute(&points[0].x, static_cast<int>(sizeof(V3)), static_cast<int>(points.size()),
                   0.0f, 0.0f) < 0.0f) {
    return 0.0f;
  }
  return HullVolume(hull);
}

std::unique_ptr<ShapeHolder> MakeShape(const ShapeDesc& desc, HullData* hull,
                                       const MeshData* mesh) {
  // Checked for every geometry, though only hulls and meshes are multiplied by the scale.
  if (!std::isfinite(desc.scale) || !(desc.scale > 0.0f)) return nullptr;
  switch (desc.geometry) {
    case Geometry::kBox: {
      const V3 h = desc.halfExtents;
      // The comparisons fail for NaN, and the sum catches an infinite extent.
      if (!(h.x > 0.0f && h.y > 0.0f && h.z > 0.0f) || !std::isfinite(h.x + h.y + h.z)) {
        return nullptr;
      }
      auto holder = std::make_unique<SimpleShape>();
      auto box = std::make_shared<btBoxShape>(ToBt(h));
      const float smallest = std::fmin(h.x, std::fmin(h.y, h.z));
      // A box keeps its outer size and takes the margin inwards, so the margin is held to half the
      // smallest extent. With a smallest extent of 0.01 and an offset of 0.02, it becomes 0.005.
      box->setMargin(std::fmin(std::clamp(desc.contactOffset, 0.001f, 0.04f), 0.5f * smallest));
      holder->shape = box.get();
      holder->radius = smallest;
      holder->owned = box;
      return holder;
    }
    case Geometry::kSphere: {
      if (!(desc.radius > 0.0f) || !std::isfinite(desc.radius)) return nullptr;
      auto holder = std::make_unique<SimpleShape>();
      auto sphere = std::make_shared<btSphereShape>(desc.radius);
      holder->shape = sphere.get();
      holder->radius = desc.radius;
      holder->owned = sphere;
      return holder;
    }
    case Geometry::kHull:
      return hull != nullptr ? MakeHull(desc, *hull) : nullptr;
    case Geometry::kTriangleMesh:
      return mesh != nullptr ? MakeMesh(desc, *mesh) : nullptr;
  }
  // Reached only by a geometry value outside the cases above.
  return nullptr;
}

}  // namespace shc::engine::bullet
