/*
 * Holds plain index records for mesh faces and map faces. Face packs edge visibility, the hidden
 * bit and the material id into one flags word, so its setters change their own bits and keep the
 * others. Indices are stored unchecked, so code that follows them must compare them with the
 * vertex count first.
 */
#pragma once
// Faces of a mesh: three vertex indices, edge visibility, smoothing groups and a material id;
// and the faces of a map channel (three map-vertex indices).
#include "host/HostTypes.h"

constexpr DWORD EDGE_A = 1 << 0;
constexpr DWORD EDGE_B = 1 << 1;
constexpr DWORD EDGE_C = 1 << 2;
constexpr DWORD EDGE_ALL = EDGE_A | EDGE_B | EDGE_C;
constexpr DWORD FACE_HIDDEN = 1 << 5;
constexpr int FACE_MATID_SHIFT = 16;
constexpr DWORD FACE_MATID_MASK = 0xFFFF;

constexpr int EDGE_INVIS = 0;
constexpr int EDGE_VIS = 1;

class Face {
 public:
  DWORD v[3] = {0, 0, 0};
  DWORD smGroup = 0;
  // A new face has all three edges visible, is not hidden and has material id 0.
  DWORD flags = EDGE_ALL;

  void setVerts(DWORD a, DWORD b, DWORD c) {
    v[0] = a;
    v[1] = b;
    v[2] = c;
  }
  void setVerts(const int* vrt) { setVerts(vrt[0], vrt[1], vrt[2]); }
  DWORD getVert(int i) const { return v[i]; }
  DWORD* getAllVerts() { return v; }

  /// Edge visibility of edges a-b, b-c and c-a (EDGE_VIS / EDGE_INVIS).
  void setEdgeVisFlags(int va, int vb, int vc) {
    // Any non-zero argument means visible: (1, 0, 1) sets bits 0 and 2, giving 5 in the low three
    // bits.
    flags = (flags & ~EDGE_ALL) | (va ? EDGE_A : 0u) | (vb ? EDGE_B : 0u) | (vc ? EDGE_C : 0u);
  }
  void setEdgeVis(int edge, int visFlag) {
    const DWORD bit = 1u << (edge & 3);
    flags = visFlag ? (flags | bit) : (flags & ~bit);
  }
  int getEdgeVis(int edge) const { return (flags >> (edge & 3)) & 1; }

  void setSmGroup(DWORD g) { smGroup = g; }
  DWORD getSmGroup() const { return smGroup; }
  void setMatID(MtlID id) {
    // The id fills the upper 16 bits: id 5 on a hidden face with all edges visible turns
    // 0x00000027 into 0x00050027.
    flags = (flags & ~(FACE_MATID_MASK << FACE_MATID_SHIFT)) |
            (static_cast<DWORD>(id) << FACE_MATID_SHIFT);
  }
  MtlID getMatID() const {
    return static_cast<MtlID>((flags >> FACE_MATID_SHIFT) & FACE_MATID_MASK);
  }
  void Hide() { flags |= FACE_HIDDEN; }
  void Show() { flags &= ~FACE_HIDDEN; }
  bool Hidden() const { return (flags & FACE_HIDDEN) != 0; }
  // Corner order counts, so 0, 1, 2 differs from 1, 2, 0.
  bool operator==(const Face& f) const {
    return v[0] == f.v[0] && v[1] == f.v[1] && v[2] == f.v[2] && smGroup == f.smGroup &&
           flags == f.flags;
  }
};

class TVFace {
 public:
  DWORD t[3] = {0, 0, 0};

  TVFace() = default;
  TVFace(DWORD a, DWORD b, DWORD c) : t{a, b, c} {}
  void setTVerts(DWORD a, DWORD b, DWORD c) {
    t[0] = a;
    t[1] = b;
    t[2] = c;
  }
  DWORD getTVert(int i) const { return t[i]; }
  bool operator==(const TVFace& f) const {
    return t[0] == f.t[0] && t[1] == f.t[1] && t[2] == f.t[2];
  }
};
