#pragma once
// The tornado object's own mesh at a time: the triangles delivered by the destruction's pieces
// and the render geometry of the particles, then one ribbon (a three-sided tube of six
// triangles) for each lit lightning or spark segment. Vertex colours on every vertex and one
// map channel (1) of texture coordinates.
//
// Layout (P corners, F = P / 3 triangles, N ribbons): vertices 0..P-1 the corners in order,
// then six a ribbon (three around end a, three around end b); faces 0..F-1 the triangles, then
// six a ribbon. Colour and map faces use the same index triples as the faces.
#include <cstdint>
#include <vector>

#include "host/Matrix3.h"
#include "host/Mesh.h"
#include "sim/storm/Lightning.h"

/// Most ribbons a mesh holds (1,200,000 vertices).
constexpr int kMeshMaxRibbons = 200000;
/// Segments at or below this brightness make no ribbon.
constexpr float kMeshRibbonMinBrightness = 0.02f;

/// The triangles the mesh starts with (object space of the node, scene units).
struct TnMeshTriangles {
  std::vector<Point3> corners;      // three a triangle, in delivery order
  std::vector<MtlID> ids;           // one material id a triangle
  int pieceTriangles = 0;           // the first ones are the pieces' (white, own map coordinates)
  std::vector<Point3> cornerUvw;    // map coordinates of the piece corners (3 per piece triangle)
  std::vector<Point3> faceColours;  // colours of the triangles after the pieces
};

/// The number of segments that become ribbons: brightness above 0.02, at most 200,000.
int MeshRibbonCount(const std::vector<TnBoltSegment>& segments);
/// The planar map coordinate of corner p of a triangle with normal n: the two coordinates
/// across its dominant axis, times 0.1.
Point3 PlanarMapCoordinate(const Point3& n, const Point3& p);
/// Rebuilds mesh from the triangles and the segments (world metres; each ribbon vertex is
/// scaled by unitsPerMetre and taken to object space by inverse). False, with the mesh empty,
/// when the counts do not fit a mesh or memory runs short.
bool AssembleObjectMesh(Mesh& mesh, const TnMeshTriangles& triangles,
                        const std::vector<TnBoltSegment>& segments, float unitsPerMetre,
                        const Matrix3& inverse);
