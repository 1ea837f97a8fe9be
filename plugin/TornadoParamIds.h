/*
 * Numbers the parameters that the readers, the presets and the renderers hand to the block's
 * GetValue and SetValue. The numbers are grouped by rollout but run neither without gaps nor in
 * one sequence: City and Collision jumps from 107 to 162, and Render Look goes on at 185 after
 * 161. They share one block, so a new number has to be free in all the groups and not just in its
 * own. A parameter's label is the string 6000 + id, so spin (35) is labelled by string 6035 and
 * renumbering it would move that too.
 */
#pragma once
// The ids of the parameters of "QuorvaneTornadoParams". Code addresses parameters by id only:
// two of them share the script name "debrisSize" (destructDebrisSize 205 and renderDebrisSize
// 126). Lengths are metres and speeds metres per second whatever the scene's units.
#include "host/ParamType2.h"

namespace tp {

// "QuorvaneTornado"
constexpr ParamID targets = 0;
constexpr ParamID debrisShape = 1;
// "Simulation"
constexpr ParamID solverMode = 20;
// The frame at which the vortex's time is zero. Frames before it give negative times.
constexpr ParamID startFrame = 21;
constexpr ParamID seed = 22;
// In millions: 1.5 becomes a particle capacity of 1,500,000.
constexpr ParamID particlesM = 23;
// A choice: 1 takes one scene unit as one metre, other values convert through the system unit
// scale.
constexpr ParamID units = 24;
// "Shape"
constexpr ParamID preset = 30;
// Besides the vortex itself, this and coreRadius decide the size of the hybrid solver's domain.
constexpr ParamID cloudBase = 31;
constexpr ParamID coreRadius = 32;
constexpr ParamID flare = 33;
// Read into the particle settings and not into the vortex record, although it sits among the shape
// values.
constexpr ParamID funnelWidth = 34;
// A choice of direction, not a speed: 0 is read as +1 and other values as -1.
constexpr ParamID spin = 35;
constexpr ParamID leanX = 36;
constexpr ParamID leanY = 37;
constexpr ParamID leanPower = 38;
constexpr ParamID ropeAmount = 39;
constexpr ParamID ropeSpeed = 40;
// "Wind"
constexpr ParamID maxWind = 50;
constexpr ParamID profileRise = 51;
constexpr ParamID profileFall = 52;
constexpr ParamID mesoWind = 53;
constexpr ParamID mesoRadius = 54;
constexpr ParamID inflow = 55;
constexpr ParamID inflowDepth = 56;
constexpr ParamID updraft = 57;
constexpr ParamID updraftWidth = 58;
constexpr ParamID eyeDowndraft = 59;
constexpr ParamID suctionCount = 60;
constexpr ParamID suctionWind = 61;
constexpr ParamID suctionSize = 62;
constexpr ParamID suctionOrbit = 63;
constexpr ParamID turbLarge = 64;
constexpr ParamID turbMedium = 65;
constexpr ParamID turbSmall = 66;
constexpr ParamID turbScale = 67;
constexpr ParamID turbSpeed = 68;
// "Particles"
constexpr ParamID dustRate = 70;
// In thousands, as are the dust and cloud rates: the reader turns 2.5 into 2500.
constexpr ParamID debrisRate = 71;
constexpr ParamID cloudRate = 72;
constexpr ParamID dustLife = 73;
constexpr ParamID debrisLife = 74;
constexpr ParamID cloudLife = 75;
constexpr ParamID pickupRadius = 76;
constexpr ParamID dustLag = 77;
constexpr ParamID debrisLag = 78;
constexpr ParamID debrisWeight = 79;
constexpr ParamID bounce = 80;
constexpr ParamID friction = 81;
// "Hybrid Solver"
constexpr ParamID gridRes = 90;
// This and the other solver values are read whatever solverMode says; only the record's enabled
// flag depends on the mode.
constexpr ParamID analyticShare = 91;
constexpr ParamID forcing = 92;
constexpr ParamID vorticity = 93;
constexpr ParamID buoyancy = 94;
constexpr ParamID dissipation = 95;
constexpr ParamID pressureIters = 96;
// "City and Collision"
constexpr ParamID damageWind = 100;
constexpr ParamID debrisPerBuilding = 101;
constexpr ParamID colliderCell = 102;
constexpr ParamID chunkSize = 103;
constexpr ParamID pieceWeight = 104;
constexpr ParamID damageRadius = 105;
constexpr ParamID wholeUnder = 106;
constexpr ParamID holdSeconds = 107;
// The group goes on at 162 because the numbers from 110 to 161 belong to the rollouts below.
constexpr ParamID buildingWeight = 162;
constexpr ParamID carWeight = 163;
constexpr ParamID treeWeight = 164;
constexpr ParamID poleWeight = 165;
constexpr ParamID buildingSpin = 166;
constexpr ParamID carSpin = 167;
constexpr ParamID treeSpin = 168;
constexpr ParamID poleSpin = 169;
constexpr ParamID spinVariation = 170;
constexpr ParamID bondStrength = 171;
constexpr ParamID collisions = 172;
constexpr ParamID pieceBounce = 173;
constexpr ParamID pieceFriction = 174;
constexpr ParamID remnants = 175;
constexpr ParamID maxPiece = 176;
constexpr ParamID debrisLift = 182;
constexpr ParamID collapseDust = 183;
constexpr ParamID pieceThickness = 184;
constexpr ParamID breakOnly = 195;
constexpr ParamID breakMatID1 = 196;
constexpr ParamID breakMatID2 = 197;
constexpr ParamID breakMatID3 = 198;
constexpr ParamID destructEngine = 202;
constexpr ParamID destructLevel = 203;
constexpr ParamID rampSeconds = 204;
constexpr ParamID destructDebrisSize = 205;  // script name "debrisSize"
constexpr ParamID structureGlue = 206;
constexpr ParamID maxPieces = 207;
constexpr ParamID heroWithShatter = 208;
constexpr ParamID secondsPerFrame = 209;
constexpr ParamID breakGlass = 210;
constexpr ParamID breakWalls = 211;
constexpr ParamID liftCars = 212;
constexpr ParamID takeProps = 213;
constexpr ParamID treeMode = 214;
constexpr ParamID poleMode = 215;
constexpr ParamID destructStart = 216;
constexpr ParamID destructEnd = 217;
// "Display"
constexpr ParamID viewportPointsM = 110;
constexpr ParamID showDust = 111;
constexpr ParamID showDebris = 112;
constexpr ParamID showCondensation = 113;
constexpr ParamID cacheMB = 114;
constexpr ParamID logoSize = 115;
// "Export"
constexpr ParamID volumeRes = 120;
constexpr ParamID renderDebris = 125;
constexpr ParamID renderDebrisSize = 126;  // script name "debrisSize"
constexpr ParamID renderDust = 127;
constexpr ParamID dustPercent = 128;
constexpr ParamID dustSize = 129;
// "Storm and Lightning"
constexpr ParamID stormCloud = 130;
// Shared by the storm cloud and the rain, so a change of its meaning or range reaches both.
constexpr ParamID stormRadius = 131;
constexpr ParamID stormDepth = 132;
constexpr ParamID stormCoverage = 133;
// Also passed on when the storm's points are added to an ink frame, not only when the cloud is
// built.
constexpr ParamID stormDetail = 134;
constexpr ParamID stormDarkness = 135;
// In millions, cut to a whole number of points: 0.25 gives 250,000.
constexpr ParamID stormPointsM = 136;
constexpr ParamID stormSpin = 137;
constexpr ParamID stormSeed = 138;
// An ink frame looks at this only when stormCloud is on as well.
constexpr ParamID lightning = 140;
constexpr ParamID strikesPerMinute = 141;
constexpr ParamID toGround = 142;
constexpr ParamID branching = 143;
constexpr ParamID lightningBrightness = 144;
constexpr ParamID lightningWidth = 145;
constexpr ParamID lightningSeed = 146;
constexpr ParamID lightningMesh = 147;
constexpr ParamID rain = 148;
// Goes into the rain record's dropsK as it stands, unlike the particle rates, which are multiplied
// by 1000 on reading.
constexpr ParamID rainDropsK = 149;
constexpr ParamID rainSpeed = 177;
constexpr ParamID rainAngle = 178;
constexpr ParamID rainDirection = 179;
constexpr ParamID rainGusts = 180;
constexpr ParamID rainStreak = 181;
// "Render Look"
constexpr ParamID renderLook = 150;
constexpr ParamID funnelDensity = 151;
constexpr ParamID dustDensity = 152;
// Held to 0..1 when the look is read. It darkens the funnel, the dust and the cloud together.
constexpr ParamID funnelDarkness = 153;
constexpr ParamID dustWarmth = 154;
constexpr ParamID cloudDensity = 155;
constexpr ParamID setupSunSky = 156;
constexpr ParamID shotPreset = 160;
constexpr ParamID autoDestruction = 161;
constexpr ParamID renderMode = 185;
constexpr ParamID inkDensity = 186;
// Values below 1 count as 1 in an ink frame.
constexpr ParamID inkMultiplier = 187;
constexpr ParamID inkSpread = 188;
constexpr ParamID inkPointSize = 189;
constexpr ParamID inkLight = 190;
constexpr ParamID inkAmbient = 191;
// An ink frame holds this to 64..512, so 1000 renders as 512.
constexpr ParamID inkShadowGrid = 192;
constexpr ParamID inkStreak = 193;
constexpr ParamID inkBands = 194;
// 0 draws the ink points, 1 the volume, 2 the points over the volume. Values outside are held to
// the nearest end.
constexpr ParamID inkStyle = 199;
constexpr ParamID volumeCells = 200;
constexpr ParamID volumeDensity = 201;
constexpr ParamID funnelFromFire = 218;
constexpr ParamID inkAbsorbR = 219;
constexpr ParamID inkAbsorbG = 220;
constexpr ParamID inkAbsorbB = 221;
constexpr ParamID inkScatterR = 222;
constexpr ParamID inkScatterG = 223;
constexpr ParamID inkScatterB = 224;
constexpr ParamID inkScatterAmount = 225;
constexpr ParamID inkSelfShadow = 226;
constexpr ParamID colourMode = 227;
constexpr ParamID colourR = 228;
constexpr ParamID colourG = 229;
constexpr ParamID colourB = 230;
constexpr ParamID velocityMax = 231;

}  // namespace tp
