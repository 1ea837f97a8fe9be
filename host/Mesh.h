#pragma once
// A triangle mesh: vertices, faces, map channels (0 holds the vertex colours, 1 and up texture
// coordinates), each channel with its own vertices and one map face per face.
//
// The public arrays (verts, faces, tVerts, tvFace, vertCol, vcFace) point into the mesh's own
// storage and stay valid until a count changes; sizes are set with the set... calls.
#include <memory>
#include <vector>

#include "host/Box3.h"
#include "host/IOResult.h"
#include "host/MeshFace.h"
#include "host/Point3.h"

class BaseInterface;
class Interface_ID;
class Matrix3;
namespace host {
class MeshDisplay;
}
class ISave;
class ILoad;

using UVVert = Point3;
using VertColor = Point3;

constexpr int MAX_MESHMAPS = 100;
constexpr int VERTEX_COLOR_CHANNEL = 0;

/// One map channel.
class MeshMap {
 public:
  bool IsUsed() const { return used; }
  int getNumVerts() const { return static_cast<int>(tv.size()); }
  int getNumFaces() const { return static_cast<int>(tf.size()); }

  bool used = false;
  std::vector<UVVert> tv;
  std::vector<TVFace> tf;
};

class Mesh {
 public:
  Mesh();
  ~Mesh();
  Mesh(const Mesh& m);
  Mesh& operator=(const Mesh& m);

  int getNumVerts() const { return static_cast<int>(verts_.size()); }
  int getNumFaces() const { return static_cast<int>(faces_.size()); }
  /// Sets the vertex / face count; with keep the old entries stay, new ones are zero.
  bool setNumVerts(int n, bool keep = false);
  bool setNumFaces(int n, bool keep = false);
  void setVert(int i, const Point3& p) { verts_[static_cast<size_t>(i)] = p; }
  void setVert(int i, float x, float y, float z) { setVert(i, Point3(x, y, z)); }
  Point3& getVert(int i) { return verts_[static_cast<size_t>(i)]; }
  const Point3& getVert(int i) const { return verts_[static_cast<size_t>(i)]; }
  MtlID getFaceMtlIndex(int f) const { return faces_[static_cast<size_t>(f)].getMatID(); }
  void setFaceMtlIndex(int f, MtlID id) { faces_[static_cast<size_t>(f)].setMatID(id); }

  /// Map channels 0..MAX_MESHMAPS-1. A supported channel always has one map face per face.
  int getNumMaps() const { return static_cast<int>(maps_.size()); }
  void setNumMaps(int n, bool keep = false);
  bool mapSupport(int mp) const;
  void setMapSupport(int mp, bool support = true);
  void setNumMapVerts(int mp, int n, bool keep = false);
  int getNumMapVerts(int mp) const;
  void setNumMapFaces(int mp, int n, bool keep = false);
  int getNumMapFaces(int mp) const;
  UVVert* mapVerts(int mp);
  TVFace* mapFaces(int mp);
  void setMapVert(int mp, int i, const UVVert& v);
  /// The channel (made supported when it was not). Size it with setNumMapVerts/Faces, not
  /// through its vectors, so that tVerts and vertCol stay valid.
  MeshMap& Map(int mp);
  const MeshMap& Map(int mp) const;

  /// Vertex colours: map channel 0.
  void setNumVertCol(int n, bool keep = false) { setNumMapVerts(VERTEX_COLOR_CHANNEL, n, keep); }
  int getNumVertCol() const { return getNumMapVerts(VERTEX_COLOR_CHANNEL); }
  void setNumVCFaces(int n, bool keep = false) { setNumMapFaces(VERTEX_COLOR_CHANNEL, n, keep); }
  /// Texture coordinates: map channel 1.
  void setNumTVerts(int n, bool keep = false) { setNumMapVerts(1, n, keep); }
  int getNumTVerts() const { return getNumMapVerts(1); }
  void setNumTVFaces(int n, bool keep = false) { setNumMapFaces(1, n, keep); }

  /// The box of all vertices, each transformed by tm when given (empty without vertices).
  Box3 getBoundingBox(const Matrix3* tm = nullptr) const;
  void buildBoundingBox() { bdgBox = getBoundingBox(); }
  void InvalidateGeomCache() { bdgBox.Init(); }
  void InvalidateTopologyCache() {}
  /// Empties everything.
  void FreeAll();
  /// True when every face and map face indexes a vertex that exists.
  bool IsValid() const;

  /// The mesh's own chunks; Load refuses counts the chunk cannot hold and indices out of range.
  IOResult Save(ISave* isave) const;
  IOResult Load(ILoad* iload);

  bool operator==(const Mesh& m) const;

  /// The mesh's viewport display (IMESH_DISPLAY2_INTERFACE_ID, MeshDisplay.h), or null. Copies
  /// of a mesh have a display of their own.
  BaseInterface* GetInterface(Interface_ID id);

  Point3* verts = nullptr;
  Face* faces = nullptr;
  UVVert* tVerts = nullptr;
  TVFace* tvFace = nullptr;
  VertColor* vertCol = nullptr;
  TVFace* vcFace = nullptr;
  Box3 bdgBox;

 private:
  void Sync();

  std::vector<Point3> verts_;
  std::vector<Face> faces_;
  std::vector<MeshMap> maps_;
  std::unique_ptr<host::MeshDisplay> display_;
};
