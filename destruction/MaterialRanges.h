#pragma once
// The slots of the tornado node's multi-material that one build gives each node's pieces: a
// node's material (its own, its city owner's, the city's, else one made in its wire colour)
// registered once, and piece material ids mapped into its range. Main thread only.
#include <cstdint>
#include <map>
#include <string>

#include "destruction/DestructRecords.h"
#include "host/HostTypes.h"

class INode;

/// A node's slots: piece material id m becomes base + m % count.
struct TnMaterialRange {
  int32_t base = kTnFirstPieceMaterial;
  int32_t count = 1;

  uint16_t Map(uint16_t id) const {
    return static_cast<uint16_t>(base + static_cast<int32_t>(id) % count);
  }
};

/// The highest material id a piece can carry.
constexpr int32_t kTnLastPieceMaterial = 65535;

class TnMaterialRanges {
 public:
  /// cityObject: the first City object of the scene, or null.
  explicit TnMaterialRanges(INode* cityObject) : city_(cityObject) {}
  /// Deletes the materials made for wire colours unless KeepCreated was called.
  ~TnMaterialRanges();
  TnMaterialRanges(const TnMaterialRanges&) = delete;
  TnMaterialRanges& operator=(const TnMaterialRanges&) = delete;

  /// Forgets the registered materials (a new attempt); made materials stay for their colours.
  void NewAttempt() { ranges_.clear(); }
  /// The node's range, registering its material in d on first use. False, with report set,
  /// when the range would pass the last material id.
  bool NodeMaterialRange(INode* node, TnDestruct& d, TnMaterialRange& out, std::wstring& report);
  /// The made materials belong to a stored destruction from now on.
  void KeepCreated() { keep_ = true; }

 private:
  INode* city_;
  std::map<DWORD, Mtl*> byWire_;
  std::map<Mtl*, TnMaterialRange> ranges_;
  bool keep_ = false;
};

/// Sets kind on every piece of d from firstPiece on and maps its material ids into range.
void AssignPieceMaterials(TnDestruct& d, size_t firstPiece, int32_t kind,
                          const TnMaterialRange& range);
