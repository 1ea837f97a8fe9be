/*
 * Turns a solved destruction into what the scene and the object show: bursts and arcs, hidden
 * nodes, keyed flights, cache, events and a report. StoreDestruction drives the rest and depends
 * on its order. Bursts and first breaks are derived from the pieces, then the scene is changed,
 * and only then does the object take over the destruction and write its files. Pieces with their
 * own node are keyed along their track, while the nodes of other broken pieces are hidden from
 * their first break.
 */
#include "destruction/StoreDestruction.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "destruction/CityParts.h"
#include "destruction/DestructionBursts.h"
#include "destruction/DestructionKey.h"
#include "destruction/EventsFile.h"
#include "destruction/NodeTags.h"
#include "host/Animate.h"
#include "host/Control.h"
#include "host/INode.h"
#include "host/Interface.h"
#include "host/Quat.h"
#include "host/TimeValue.h"
#include "platform/Text.h"
#include "plugin/DestructionLog.h"
#include "plugin/ParamRead.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"

namespace tn {
namespace {

TnBurstEvent MakeBurst(int32_t frame, const Point3& centre, const Point3& half, float count,
                       uint32_t colour) {
  TnBurstEvent e;
  e.frame = frame;
  for (int a = 0; a < 3; ++a) {
    e.burst.centre[a] = centre[a];
    e.burst.halfExtent[a] = half[a];
  }
  e.burst.count = count;
  e.burst.colour = colour;
  return e;
}

// Auto Key as the user had it, whatever the keying in between does.
class AnimateState {
 public:
  AnimateState() : was_(Animating() != 0) {}
  ~AnimateState() {
    if (was_) AnimateOn(); else AnimateOff();
  }
  AnimateState(const AnimateState&) = delete;
  AnimateState& operator=(const AnimateState&) = delete;

 private:
  bool was_;
};

// Keys an own-node piece's flight on its node: rest before the break, then each track sample.
void KeyOwnNode(INode* node, const TnPiece& p, int ticksPerFrame) {
  // A new controller drops the keys of the old one, so a former flight can't mix with this one.
  node->SetTMController(NewDefaultMatrix3Controller());
  {
    AnimateSuspend still;
    node->SetNodeTM(0, p.restTM);
  }
  // Moves the piece's rest position to the origin, so that each pose turns the node about that
  // point. With the node at x = 100 and the rest position at 103, base sits at -3, and an unturned
  // sample at 110 puts the node at 107.
  Matrix3 toRest(1);
  toRest.SetTrans(-p.restPosition);
  const Matrix3 base = p.restTM * toRest;
  // The product is formed in 64 bits and clamped: frame 20,000,000 at 160 ticks is 3.2 billion,
  // more than a 32-bit time holds.
  const auto at = [ticksPerFrame](int64_t frame) {
    return static_cast<TimeValue>(std::clamp<int64_t>(frame * ticksPerFrame, TIME_NegInfinity,
                                                      TIME_PosInfinity));
  };
  AnimateOn();
  // Holds the rest pose up to the frame before the break; without this key the node would take the
  // first sample's pose from the start.
  node->SetNodeTM(at(int64_t(p.breakFrame) - 1), p.restTM);
  for (size_t k = 0; k < p.TrackFrames(); ++k) {
    // A sample is the position in 0 to 2, then the quaternion in 3 to 6.
    const float* s = &p.track[k * kTnTrackStride];
    Matrix3 pose;
    Quat(s[3], s[4], s[5], s[6]).MakeMatrix(pose, false);
    pose.SetTrans(Point3(s[0], s[1], s[2]));
    node->SetNodeTM(at(int64_t(p.breakFrame) + int64_t(k)), base * pose);
  }
  AnimateOff();
}

// Needs a non-empty v, which the caller checks. An even count gives the upper middle value: 1, 2,
// 3, 4 yields 3. Sorting a copy leaves the caller's order alone.
float Median(std::vector<float> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

bool HasStreetKind(const std::vector<INode*>& reach) {
  for (INode* n : reach) {
    MSTR kind;
    if (!n || !n->GetUserPropString(MSTR(L"QuorvaneCityPartKind"), kind)) continue;
    for (const wchar_t* k : {L"car", L"pole", L"prop", L"tree_top", L"tree_trunk_low"})
      if (kind.wstr() == k) return true;
  }
  return false;
}

}  // namespace

void MakeDestructionBursts(const TnDestruct& d, float u, int fps, float collapseDust,
                           std::vector<TnBurstEvent>& bursts, std::vector<TnSparkArc>& arcs) {
  DropDestructionBursts(bursts);
  arcs.clear();
  for (size_t i = 0; i < d.pieces.size(); ++i) {
    const TnPiece& p = d.pieces[i];
    if (!p.Breaks()) continue;
    const Point3 base = p.base / u;
    if (p.effect == kTnEffectDebris) {
      bursts.push_back(MakeBurst(p.breakFrame, base + Point3(0, 0, 0.6f), Point3(1.6f, 1.6f, 0.6f),
                                 2500.0f, 0xFE2B3A4Au));
    } else if (p.effect == kTnEffectSparks) {
      bursts.push_back(MakeBurst(p.breakFrame, base + Point3(0, 0, 6.0f), Point3(0.4f, 0.4f, 2.0f),
                                 700.0f, 0xFEB0F0FFu));
      TnSparkArc arc;
      arc.startFrame = p.breakFrame;
      // A second and a half of frames: at 30 fps a break at 100 ends at 145. The sum is 64-bit, so
      // a late break can't overflow before the cap.
      const int64_t end = int64_t(p.breakFrame) + static_cast<int64_t>(1.5 * fps);
      arc.endFrame = static_cast<int32_t>(std::min<int64_t>(end, INT32_MAX - 1));
      arc.a = base + Point3(0, 0, 7);
      arc.b = base + Point3(9, 3, 6);
      arc.piece = static_cast<int32_t>(i);
      arcs.push_back(arc);
    }
  }
  if (!(collapseDust > 0.0f) || d.collapses.empty()) return;
  // The time bin, a quarter second rounded down but at least one frame, since it divides below. At
  // 30 fps it is 7, so a collapse at frame 20 lands in bin 2 and its burst starts at frame 14.
  const int q = std::max(1, fps / 4);
  struct Cell {
    Point3 weighted;
    float weight = 0.0f;
  };
  // Ordered by t, then cx, cy, cz: the map's key order is the visiting order.
  std::map<std::tuple<int32_t, int64_t, int64_t, int64_t>, Cell> cells;
  for (const TnCollapse& c : d.collapses) {
    const auto key = std::make_tuple(c.frame / q, static_cast<int64_t>(std::floor(c.position.x / 12.0)),
                                     static_cast<int64_t>(std::floor(c.position.y / 12.0)),
                                     static_cast<int64_t>(std::floor(c.position.z / 24.0)));
    Cell& cell = cells[key];
    // Divided by the total weight below, this gives the weighted mean position: weights 1 and 3 at
    // x = 2 and 6 give 5.
    cell.weighted += c.position * c.weight;
    cell.weight += c.weight;
  }
  for (const auto& [key, cell] : cells) {
    if (!(cell.weight > 0.0f)) continue;
    const float count = std::min(20000.0f, cell.weight * 220.0f * collapseDust);
    bursts.push_back(MakeBurst(std::get<0>(key) * q, cell.weighted / cell.weight,
                               Point3(6, 6, 4), count, 0xFE8C949Au));
  }
}

int CollectFirstBreaks(TnDestruct& d) {
  int torn = 0;
  for (const TnPiece& p : d.pieces) {
    if (!p.Breaks()) continue;
    ++torn;
    // Own-node pieces count as torn but stay out of the map, whose nodes StoreDestruction hides.
    if (p.ownNode) continue;
    const auto [it, added] = d.firstBreak.emplace(p.node, p.breakFrame);
    // Pieces needn't come in order of time, so the earliest frame wins: 40, 25, 31 leaves 25.
    if (!added) it->second = std::min(it->second, p.breakFrame);
  }
  return torn;
}

bool StoreDestruction(TornadoObj& object, TimeValue t, INode* tornadoNode,
                      std::shared_ptr<TnDestruct> d, const TnStoreInputs& in,
                      std::wstring& report) {
  Interface* ip = GetCOREInterface();
  const float u = object.UnitsPerMetre(t);
  const int fps = GetFrameRate();
  const int k = GetTicksPerFrame();
  MakeDestructionBursts(*d, u, fps, ParamFloat(object.pblock2, tp::collapseDust, t), object.bursts,
                        object.sparkArcs);
  const int torn = CollectFirstBreaks(*d);

  std::wstring noteLine;
  if (in.interactive) {
    const ULONG owner = tornadoNode ? tornadoNode->GetHandle() : 0;
    // Lives to the end of this block, because KeyOwnNode leaves Auto Key off each time.
    AnimateState keep;
    // What an earlier build hid or baked is put back before this one hides and bakes; afterwards
    // it would undo the new changes.
    UnhideNodes(owner);
    for (const auto& [handle, frame] : d->firstBreak)
      if (INode* n = ip->GetINodeByHandle(handle)) HideNodeFrom(n, frame, owner);
    RestoreBakedNodes(owner);
    int carried = 0;
    for (const TnPiece& p : d->pieces) {
      if (!p.ownNode || !p.Breaks() || p.track.empty()) continue;
      INode* n = ip->GetINodeByHandle(p.node);
      if (!n) continue;
      // Comes before KeyOwnNode, which replaces the node's transform controller.
      BakeNodeRestTM(n, p.restTM, owner);
      KeyOwnNode(n, p, k);
      ++carried;
    }
    noteLine = std::to_wstring(carried) +
               L" car(s) / tree(s) / prop(s) carried as their own nodes (any mesh, swappable)";
  }

  // Read now, since d is empty after the move below.
  const size_t pieces = d->pieces.size();
  const double triangles = static_cast<double>(d->triangles);
  const int firstFrame = d->firstFrame;
  const int lastFrame = d->lastFrame;
  const int broken = static_cast<int>(d->firstBreak.size());
  object.destruct = std::move(d);
  object.ApplyDestructionMaterial(tornadoNode);
  object.InvalidateSimulation();
  std::wstring cacheFailure;
  // The key goes on the object with the destruction, before anything can evaluate the mesh:
  // its path check must not take a fresh build for a changed path.
  const uint64_t key = DestructionKey(tornadoNode);
  object.destructKey = key;
  // A stopped run is not the build its key names: a later load must build it again.
  const bool cached = in.writeCache && object.WriteDestructionCache(key, &cacheFailure);
  object.destructSource = L"built";
  std::wstring eventsPath;
  const int32_t events = object.WriteEvents(t, eventsPath);
  object.destructBuilt = true;
  // Comes after the object's fields are set, so that dependents that evaluate at once find the
  // destruction, its key and its source.
  object.NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE);

  report = platform::FormatW(
      L"%d object(s) in the path, %d break.\n%d pieces (%.1f M triangles), %d of them torn off, "
      L"frames %d-%d.\n\nPlay the timeline. CLEAR DESTRUCTION puts everything back.",
      static_cast<int>(in.reach.size()), broken, static_cast<int>(pieces), triangles / 1.0e6, torn,
      firstFrame, lastFrame);
  report += in.solverReport;
  if (!noteLine.empty()) report += L"\n" + noteLine;
  report += in.heroNote;
  std::vector<INode*> cities;
  CollectCityObjects(ip->GetRootNode(), cities);
  if (!cities.empty() && !HasStreetKind(in.reach))
    report +=
        L"\n\nNo trees, poles, street lights or cars came from the City: they are off in it. Turn "
        L"them on in City (trees, poles, lights, signals, traffic - most presets have them on) and "
        L"press BUILD DESTRUCTION again.";
  if (events >= 0)
    report += L"\n" + std::to_wstring(events) + L" events for Fire / Cables / Shatter -> " +
              eventsPath;
  else if (!eventsPath.empty())
    report += L"\nThe events file could not be written: " + eventsPath;
  // A cache that cannot be written costs a rebuild after the next load, not this build.
  if (!cached && !cacheFailure.empty()) report += L"\n" + cacheFailure;
  report += platform::FormatW(L"\nsolver %.1f s", in.solverSeconds);
  std::vector<float> strengths;
  // The same bound as kTnStayFactor: pieces meant to stay are left out of the median.
  for (const TnPiece& p : object.destruct->pieces)
    if (p.strengthFactor < 100000.0f) strengths.push_back(p.strength);
  // Median and max_element both need at least one value.
  if (!in.windPerPiece.empty() && !strengths.empty()) {
    const float maxWind = *std::max_element(in.windPerPiece.begin(), in.windPerPiece.end());
    report += platform::FormatW(
        L"\nwind at pieces: median %.0f, max %.0f m/s; strength median %.0f m/s",
        static_cast<double>(Median(in.windPerPiece)), static_cast<double>(maxWind),
        static_cast<double>(Median(strengths)));
  }
  return true;
}

}  // namespace tn
