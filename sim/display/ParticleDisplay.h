#pragma once
// What the tornado's viewport items hold, computed from the simulation's and the storm's
// outputs: the simulated particles of a cached frame, the storm cloud's points, the lightning
// and the rain as line lists. Inputs are world metres (the rain: world scene units); u scales
// metres to scene units and inverse takes world to the node's object space. Display colour
// words are 0xAABBGGRR and always opaque here.
#include <cstdint>
#include <vector>

#include "host/Matrix3.h"
#include "host/Point3.h"
#include "sim/FrameCache.h"
#include "sim/storm/Lightning.h"

/// Most rain streaks the viewport shows.
constexpr size_t kViewRainStreaks = 200000;
/// Lightning segments dimmer than this are not drawn.
constexpr float kViewBoltMinBrightness = 0.03f;
constexpr uint32_t kRainHeadColour = 0xffd8ccc0u;
constexpr uint32_t kRainTailColour = 0xffb0a498u;

/// The key of the particle item's content: the three show switches, the frame, the cache's byte
/// count (any store or eviction) and the node transform to a thousandth of a unit.
uint64_t ParticleDisplayKey(int showDust, int showDebris, int showCondensation, int32_t frame,
                            uint64_t cacheBytes, const Matrix3& nodeTM);
/// Replaces points and colours with the frame's points whose kind (bits 24-25 of the colour
/// word: 0 dust, 1 debris, 2 condensation, 3 never shown) is switched on, opaque.
void FillParticlePoints(const TnCachedFrame& frame, bool showDust, bool showDebris,
                        bool showCondensation, float unitsPerMetre, const Matrix3& inverse,
                        std::vector<Point3>& points, std::vector<uint32_t>& colours);
/// Replaces points and colours with the storm cloud's shaded points (three floats each) and
/// their colour words made opaque.
void FillCloudPoints(const std::vector<float>& xyz, const std::vector<uint32_t>& shaded,
                     float unitsPerMetre, const Matrix3& inverse, std::vector<Point3>& points,
                     std::vector<uint32_t>& colours);
/// The display colour of a lightning segment: bluish white, full at brightness 0.65 and above.
uint32_t LightningColourWord(float brightness);
/// Replaces points and colours with the segments of brightness 0.03 and more, as a line list.
void FillLightningLines(const std::vector<TnBoltSegment>& segments, float unitsPerMetre,
                        const Matrix3& inverse, std::vector<Point3>& points,
                        std::vector<uint32_t>& colours);
/// Replaces points and colours with the first 200,000 rain streaks (world scene units).
void FillRainLines(const std::vector<Point3>& heads, const std::vector<Point3>& tails,
                   const Matrix3& inverse, std::vector<Point3>& points,
                   std::vector<uint32_t>& colours);
