/*
 * Turns the cut faces of the pieces into contacts, bonds and face neighbours. CutFaceContacts
 * works on one piece and sums area and centroid for each seed across the cut. BuildBonds then
 * needs the contacts of all pieces at once: it matches a contact to the nearest piece of the other
 * seed that has a contact back, and makes one bond of each matched pair. The matching is spread
 * over workers, while the bond list is built on one thread so that its order stays fixed.
 */
#include "fracture/BondBuild.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "fracture/EdgeMap.h"
#include "fracture/WorkerTeam.h"

namespace shc {

namespace {

// This is a binary search, so the contacts have to be in the seed order that CutFaceContacts
// leaves them in.
const SeedContact* FindContact(const std::vector<SeedContact>& contacts, std::int32_t seed) {
  auto found = std::lower_bound(
      contacts.begin(), contacts.end(), seed,
      [](const SeedContact& contact, std::int32_t value) { return contact.seed < value; });
  return found != contacts.end() && found->seed == seed ? &*found : nullptr;
}

// The stored sum is weighted by area: faces of area 1 at x = 0 and area 3 at x = 4 give 12 / 4 =
// 3. The area must be above zero, which BuildBonds makes sure of before it calls.
V3 Centroid(const SeedContact& contact) {
  return V3(static_cast<float>(contact.centroidSum[0] / contact.area),
            static_cast<float>(contact.centroidSum[1] / contact.area),
            static_cast<float>(contact.centroidSum[2] / contact.area));
}

}  // namespace

void CutFaceContacts(Piece& piece, const std::vector<std::int32_t>& faceSeed, float uvScale,
                     std::vector<SeedContact>& outContacts) {
  outContacts.clear();
  const std::size_t faces = piece.triangles.size() / 3;
  for (std::size_t f = 0; f < faces; ++f) {
    if (piece.faceInterior[f] != 1) continue;
    const V3 corner[3] = {piece.vertices[static_cast<std::size_t>(piece.triangles[3 * f])],
                          piece.vertices[static_cast<std::size_t>(piece.triangles[3 * f + 1])],
                          piece.vertices[static_cast<std::size_t>(piece.triangles[3 * f + 2])]};
    const V3 n = V3::Cross(corner[1] - corner[0], corner[2] - corner[0]);
    const float ax = std::fabs(n.x);
    const float ay = std::fabs(n.y);
    const float az = std::fabs(n.z);
    for (int k = 0; k < 3; ++k) {
      const V3& p = corner[k];
      V3 uvw;
      if (ax >= ay && ax >= az) {
        uvw = V3(p.y * uvScale, p.z * uvScale, 0.0f);
      } else if (ay > ax && ay >= az) {
        uvw = V3(p.z * uvScale, p.x * uvScale, 0.0f);
      } else {
        uvw = V3(p.x * uvScale, p.y * uvScale, 0.0f);
      }
      // Written in place, so cornerUvw must already hold three entries per face.
      piece.cornerUvw[3 * f + static_cast<std::size_t>(k)] = uvw;
    }
    const double area = static_cast<double>(V3::Length(n)) / 2.0;
    const std::int32_t seed = faceSeed[f];
    auto found = std::find_if(outContacts.begin(), outContacts.end(),
                              [seed](const SeedContact& c) { return c.seed == seed; });
    if (found == outContacts.end()) {
      outContacts.emplace_back();
      // emplace_back may move the list, so the iterator is taken again.
      found = outContacts.end() - 1;
      found->seed = seed;
    }
    found->area += area;
    for (int axis = 0; axis < 3; ++axis) {
      const double centre =
          (static_cast<double>(corner[0][axis]) + corner[1][axis] + corner[2][axis]) / 3.0;
      found->centroidSum[axis] += centre * area;
    }
  }
  std::sort(outContacts.begin(), outContacts.end(),
            [](const SeedContact& a, const SeedContact& b) { return a.seed < b.seed; });
}

void BuildBonds(FractureResult& result, std::vector<std::vector<SeedContact>>& contacts,
                const std::vector<std::vector<std::int32_t>>& piecesOfSeed,
                const std::vector<std::vector<std::int32_t>>& faceSeeds, int threads) {
  const std::int32_t seedCount = static_cast<std::int32_t>(piecesOfSeed.size());
  const std::int32_t pieceCount = static_cast<std::int32_t>(result.pieces.size());

  // Each piece matches its own contacts to the pieces across them, reading the others' and
  // writing only its own, so the pieces are matched on the workers.
  auto match = [&](std::size_t i) {
    const std::int32_t si = result.pieces[i].seedIndex;
    for (SeedContact& record : contacts[i]) {
      record.neighbour = -1;
      const std::int32_t sj = record.seed;
      if (sj < 0 || sj >= seedCount || !(record.area > 0.0)) continue;
      const V3 c = Centroid(record);
      std::int32_t best = -1;
      float bestDistance = 1e30f;
      for (std::int32_t k : piecesOfSeed[static_cast<std::size_t>(sj)]) {
        // A seed can own several pieces. Only those with cut faces towards this piece's seed
        // qualify, and the nearest centroid decides; at equal distance the earlier piece in the
        // list stays.
        const SeedContact* other = FindContact(contacts[static_cast<std::size_t>(k)], si);
        if (other == nullptr || !(other->area > 0.0)) continue;
        const float distance = V3::Length(Centroid(*other) - c);
        if (distance < bestDistance) {
          bestDistance = distance;
          best = k;
        }
      }
      if (best != static_cast<std::int32_t>(i)) record.neighbour = best;
    }
    Piece& piece = result.pieces[i];
    const std::size_t faces = piece.triangles.size() / 3;
    piece.faceNeighbour.assign(faces, -1);
    for (std::size_t f = 0; f < faces; ++f) {
      if (piece.faceInterior[f] != 1) continue;
      const SeedContact* contact = FindContact(contacts[i], faceSeeds[i][f]);
      if (contact != nullptr) piece.faceNeighbour[f] = contact->neighbour;
    }
  };
  std::atomic<std::int32_t> next{0};
  std::string ignored;
  RunOnThreads(
      std::max(1, std::min(threads, pieceCount / 64 + 1)),
      [&](const std::atomic<bool>&) {
        // The counter hands out each index once. The one contact field written here, neighbour, is
        // not read from other pieces during the matching, so no lock is needed.
        for (std::int32_t i = next.fetch_add(1); i < pieceCount; i = next.fetch_add(1)) {
          match(static_cast<std::size_t>(i));
        }
      },
      ignored);

  // The bonds in piece and contact order, each pair once.
  EdgeMap bonded;
  bonded.Reset(static_cast<std::size_t>(pieceCount) * 8);
  for (std::int32_t i = 0; i < pieceCount; ++i) {
    for (const SeedContact& record : contacts[static_cast<std::size_t>(i)]) {
      if (record.neighbour < 0) continue;
      const std::int32_t a = std::min(i, record.neighbour);
      const std::int32_t b = std::max(i, record.neighbour);
      bool inserted = false;
      bonded.Insert(EdgeMap::PairKey(a, b), 0, inserted);
      // The two sides are matched independently, so a pair may turn up from both or from one only.
      // The first record met supplies centroid and area; if both sides match, that is the one of
      // the lower piece index.
      if (!inserted) continue;
      PieceBond bond;
      bond.a = a;
      bond.b = b;
      bond.centroid = Centroid(record);
      bond.area = static_cast<float>(record.area);
      bond.strength = 1.0f;
      result.bonds.push_back(bond);
    }
  }
}

}  // namespace shc
