/*
 * Describes the tornado object's parameters and their panels to the host from one constant table.
 * On the first call TornadoParamsDesc builds a single static descriptor: MakeParam turns each
 * table row into a ParamDef with its label, default, range, accessor and control, and TornadoMaps
 * lists the panels that the rows point at by number. The descriptor is bound to the tornado's
 * class descriptor, and the parameters share one accessor. A new parameter is therefore mostly a
 * new row, but its id, map number, control ids and strings must agree with the definitions they
 * refer to.
 */
#include "plugin/TornadoParamBlock.h"

#include <vector>

#include "plugin/TornadoAccessor.h"
#include "plugin/TornadoObjClassDesc.h"

namespace {

// One parameter of the block as a row: id, script name, type, flags, default and range (none
// for nodes and booleans), and its control: kind, map, control ids (edit and spinner for a
// spinner, the one control otherwise), the spinner's step and the number of combo items.
enum Kind : char {
  // The table writes these letters out instead of using the names, so a letter changed here must
  // be changed in its rows too. The switch in MakeParam would otherwise match no case for them,
  // and those parameters would get no control.
  kSpinnerFloat = 'f',
  kSpinnerInt = 'i',
  kCombo = 'c',
  kCheck = 'k',
  kPick = 'p',
  kNodeList = 'n',
};

// Rows are plain constants filled by position, so a field added or moved here shifts the meaning
// of the values in every row of the table.
struct Row {
  // Parameters are looked up by this id and not by their place in the table, which is why the ids
  // need not ascend: 100 comes after 181. Renumbering an id breaks the code that reads it and the
  // values stored under it.
  ParamID id;
  // The name scripts use; the label shown to the user comes separately from the id, in MakeParam.
  const MCHAR* name;
  ParamType2 type;
  // Either 0 or kAnim in the table; the flag for a growing list is added by MakeParam.
  int flags;
  // One set of doubles serves the int and float rows alike. In check box and node rows lo and hi
  // are just zeros that fill the columns, and MakeParam does not pass them on.
  double def, lo, hi;
  char kind;
  // Must equal the id of one of the panels in TornadoMaps, since the rows give the bare number.
  MapID map;
  // The spinner id is 0 for controls that have none. A spinner row uses two ids, as cloudBase does
  // with 2012 for the edit field and 2013 for the arrows.
  int control, spinner;
  // A float even for int spinners, whose steps are whole numbers in the table, such as 1000 for
  // maxPieces.
  float step;
  // In the combo rows hi is always items - 1, because the value counts from zero: treeMode runs
  // from 0 to 3 and has 4 items. Adding an entry means raising both numbers and providing its
  // string.
  int items;
};

// Short names that keep the table's columns narrow; MakeParam also compares against them to decide
// what a parameter needs.
constexpr ParamType2 kF = TYPE_FLOAT, kI = TYPE_INT, kB = TYPE_BOOL, kN = TYPE_INODE,
                     kT = TYPE_INODE_TAB;
// Lets a parameter be keyed over time. In the table only float rows carry it; the int, bool and
// node rows have 0 here, as do floats such as dustLife.
constexpr int kAnim = P_ANIMATABLE;

// clang-format off
constexpr Row kRows[] = {
    {0, L"targets", kT, 0, 0, 0, 0, 'n', 0, 1001, 0, 0, 0},
    {1, L"debrisShape", kN, 0, 0, 0, 0, 'p', 0, 1005, 0, 0, 0},
    {20, L"solverMode", kI, 0, 0, 0, 1, 'c', 1, 2001, 0, 0, 2},
    {21, L"startFrame", kI, 0, 0, -100000, 100000, 'i', 1, 2002, 2003, 1, 0},
    {22, L"seed", kI, 0, 1, 0, 99999, 'i', 1, 2004, 2005, 1, 0},
    {23, L"particlesM", kF, 0, 12, 0.1, 150, 'f', 1, 2006, 2007, 0.1, 0},
    {24, L"units", kI, 0, 0, 0, 1, 'c', 1, 2008, 0, 0, 2},
    {30, L"preset", kI, 0, 1, 0, 7, 'c', 2, 2011, 0, 0, 8},
    {31, L"cloudBase", kF, kAnim, 600, 20, 5000, 'f', 2, 2012, 2013, 5, 0},
    {32, L"coreRadius", kF, kAnim, 40, 1, 1000, 'f', 2, 2014, 2015, 0.5, 0},
    {33, L"flare", kF, kAnim, 3, 0, 20, 'f', 2, 2016, 2017, 0.05, 0},
    {34, L"funnelWidth", kF, kAnim, 0.55, 0.05, 2, 'f', 2, 2018, 2019, 0.01, 0},
    {35, L"spin", kI, 0, 0, 0, 1, 'c', 2, 2020, 0, 0, 2},
    {36, L"leanX", kF, kAnim, 0, -5000, 5000, 'f', 2, 2021, 2022, 1, 0},
    {37, L"leanY", kF, kAnim, 0, -5000, 5000, 'f', 2, 2023, 2024, 1, 0},
    {38, L"leanPower", kF, kAnim, 1.6, 0.2, 5, 'f', 2, 2025, 2026, 0.05, 0},
    {39, L"ropeAmount", kF, kAnim, 0, 0, 1000, 'f', 2, 2027, 2028, 1, 0},
    {40, L"ropeSpeed", kF, kAnim, 0.15, 0, 5, 'f', 2, 2029, 2030, 0.01, 0},
    {50, L"maxWind", kF, kAnim, 70, 1, 150, 'f', 3, 2031, 2032, 0.5, 0},
    {51, L"profileRise", kF, kAnim, 1, 0.2, 4, 'f', 3, 2033, 2034, 0.05, 0},
    {52, L"profileFall", kF, kAnim, 0.7, 0.1, 4, 'f', 3, 2035, 2036, 0.05, 0},
    {53, L"mesoWind", kF, kAnim, 18, 0, 80, 'f', 3, 2037, 2038, 0.5, 0},
    {54, L"mesoRadius", kF, kAnim, 900, 10, 10000, 'f', 3, 2039, 2040, 10, 0},
    {55, L"inflow", kF, kAnim, 25, 0, 100, 'f', 3, 2041, 2042, 0.5, 0},
    {56, L"inflowDepth", kF, kAnim, 60, 1, 1000, 'f', 3, 2043, 2044, 1, 0},
    {57, L"updraft", kF, kAnim, 45, 0, 150, 'f', 3, 2045, 2046, 0.5, 0},
    {58, L"updraftWidth", kF, kAnim, 1.4, 0.2, 6, 'f', 3, 2047, 2048, 0.05, 0},
    {59, L"eyeDowndraft", kF, kAnim, 0.25, 0, 1, 'f', 3, 2049, 2050, 0.01, 0},
    {60, L"suctionCount", kI, 0, 0, 0, 8, 'i', 3, 2051, 2052, 1, 0},
    {61, L"suctionWind", kF, kAnim, 30, 0, 120, 'f', 3, 2053, 2054, 0.5, 0},
    {62, L"suctionSize", kF, kAnim, 0.18, 0.02, 1, 'f', 3, 2055, 2056, 0.01, 0},
    {63, L"suctionOrbit", kF, kAnim, 0.8, 0.1, 3, 'f', 3, 2057, 2058, 0.01, 0},
    {64, L"turbLarge", kF, kAnim, 8, 0, 60, 'f', 3, 2059, 2060, 0.1, 0},
    {65, L"turbMedium", kF, kAnim, 5, 0, 60, 'f', 3, 2061, 2062, 0.1, 0},
    {66, L"turbSmall", kF, kAnim, 2.5, 0, 60, 'f', 3, 2063, 2064, 0.1, 0},
    {67, L"turbScale", kF, kAnim, 120, 1, 5000, 'f', 3, 2065, 2066, 1, 0},
    {68, L"turbSpeed", kF, kAnim, 1, 0, 10, 'f', 3, 2067, 2068, 0.05, 0},
    {70, L"dustRate", kF, kAnim, 400, 0, 20000, 'f', 4, 2069, 2070, 5, 0},
    {71, L"debrisRate", kF, kAnim, 15, 0, 5000, 'f', 4, 2071, 2072, 1, 0},
    {72, L"cloudRate", kF, kAnim, 300, 0, 20000, 'f', 4, 2073, 2074, 5, 0},
    {73, L"dustLife", kF, 0, 14, 0.5, 300, 'f', 4, 2075, 2076, 0.5, 0},
    {74, L"debrisLife", kF, 0, 30, 0.5, 300, 'f', 4, 2077, 2078, 0.5, 0},
    {75, L"cloudLife", kF, 0, 6, 0.2, 120, 'f', 4, 2079, 2080, 0.1, 0},
    {76, L"pickupRadius", kF, kAnim, 3, 0.5, 20, 'f', 4, 2081, 2082, 0.05, 0},
    {77, L"dustLag", kF, 0, 0.15, 0.01, 5, 'f', 4, 2083, 2084, 0.01, 0},
    {78, L"debrisLag", kF, 0, 1.8, 0.05, 20, 'f', 4, 2085, 2086, 0.05, 0},
    {79, L"debrisWeight", kF, 0, 0.6, 0, 2, 'f', 4, 2087, 2088, 0.01, 0},
    {80, L"bounce", kF, 0, 0.2, 0, 1, 'f', 4, 2089, 2090, 0.01, 0},
    {81, L"friction", kF, 0, 0.6, 0, 1, 'f', 4, 2091, 2092, 0.01, 0},
    {90, L"gridRes", kI, 0, 96, 16, 384, 'i', 5, 2093, 2094, 1, 0},
    {91, L"analyticShare", kF, kAnim, 0.5, 0, 1, 'f', 5, 2095, 2096, 0.01, 0},
    {92, L"forcing", kF, kAnim, 2, 0, 20, 'f', 5, 2097, 2098, 0.05, 0},
    {93, L"vorticity", kF, kAnim, 0.4, 0, 5, 'f', 5, 2099, 2100, 0.01, 0},
    {94, L"buoyancy", kF, kAnim, 1, 0, 10, 'f', 5, 2101, 2102, 0.05, 0},
    {95, L"dissipation", kF, kAnim, 0.05, 0, 2, 'f', 5, 2103, 2104, 0.01, 0},
    {96, L"pressureIters", kI, 0, 30, 2, 200, 'i', 5, 2105, 2106, 1, 0},
    {110, L"viewportPointsM", kF, 0, 1.5, 0.05, 20, 'f', 7, 2198, 2199, 0.05, 0},
    {111, L"showDust", kB, 0, 1, 0, 0, 'k', 7, 2200, 0, 0, 0},
    {112, L"showDebris", kB, 0, 1, 0, 0, 'k', 7, 2201, 0, 0, 0},
    {113, L"showCondensation", kB, 0, 1, 0, 0, 'k', 7, 2202, 0, 0, 0},
    {114, L"cacheMB", kI, 0, 3000, 0, 64000, 'i', 7, 2203, 2204, 100, 0},
    {115, L"logoSize", kF, 0, 10, 0.01, 100000, 'f', 7, 2205, 2206, 0.1, 0},
    {130, L"stormCloud", kB, 0, 1, 0, 0, 'k', 9, 2207, 0, 0, 0},
    {131, L"stormRadius", kF, 0, 1500, 50, 50000, 'f', 9, 2208, 2209, 10, 0},
    {132, L"stormDepth", kF, 0, 2500, 50, 20000, 'f', 9, 2210, 2211, 10, 0},
    {133, L"stormCoverage", kF, 0, 0.75, 0, 1, 'f', 9, 2212, 2213, 0.01, 0},
    {134, L"stormDetail", kF, 0, 450, 10, 10000, 'f', 9, 2214, 2215, 5, 0},
    {135, L"stormDarkness", kF, 0, 0.55, 0, 1, 'f', 9, 2216, 2217, 0.01, 0},
    {136, L"stormPointsM", kF, 0, 0.4, 0.01, 10, 'f', 9, 2218, 2219, 0.01, 0},
    {137, L"stormSpin", kF, kAnim, 1, 0, 10, 'f', 9, 2220, 2221, 0.05, 0},
    {138, L"stormSeed", kI, 0, 11, 0, 99999, 'i', 9, 2222, 2223, 1, 0},
    {140, L"lightning", kB, 0, 1, 0, 0, 'k', 9, 2224, 0, 0, 0},
    {141, L"strikesPerMinute", kF, kAnim, 12, 0, 600, 'f', 9, 2225, 2226, 0.5, 0},
    {142, L"toGround", kF, 0, 0.6, 0, 1, 'f', 9, 2227, 2228, 0.01, 0},
    {143, L"branching", kF, 0, 0.6, 0, 2, 'f', 9, 2229, 2230, 0.01, 0},
    {144, L"lightningBrightness", kF, kAnim, 1, 0, 10, 'f', 9, 2231, 2232, 0.05, 0},
    {145, L"lightningWidth", kF, 0, 1.5, 0.05, 20, 'f', 9, 2233, 2234, 0.05, 0},
    {146, L"lightningSeed", kI, 0, 3, 0, 99999, 'i', 9, 2235, 2236, 1, 0},
    {147, L"lightningMesh", kB, 0, 1, 0, 0, 'k', 9, 2237, 0, 0, 0},
    {148, L"rain", kB, 0, 1, 0, 0, 'k', 9, 2238, 0, 0, 0},
    {149, L"rainDropsK", kF, 0, 150, 0, 5000, 'f', 9, 2239, 2240, 5, 0},
    {177, L"rainSpeed", kF, kAnim, 9, 0.5, 60, 'f', 9, 2241, 2242, 0.1, 0},
    {178, L"rainAngle", kF, kAnim, 20, 0, 80, 'f', 9, 2243, 2244, 0.5, 0},
    {179, L"rainDirection", kF, kAnim, 0, -360, 360, 'f', 9, 2245, 2246, 1, 0},
    {180, L"rainGusts", kF, kAnim, 0.5, 0, 1, 'f', 9, 2247, 2248, 0.01, 0},
    {181, L"rainStreak", kF, 0, 1, 0.1, 10, 'f', 9, 2249, 2250, 0.05, 0},
    {100, L"damageWind", kF, 0, 32, 5, 150, 'f', 6, 2107, 2108, 0.5, 0},
    {101, L"debrisPerBuilding", kF, 0, 4000, 0, 200000, 'f', 6, 2109, 2110, 100, 0},
    {102, L"colliderCell", kF, 0, 2, 0.25, 50, 'f', 6, 2111, 2112, 0.25, 0},
    {103, L"chunkSize", kF, 0, 2, 0.5, 50, 'f', 6, 2113, 2114, 0.1, 0},
    {104, L"pieceWeight", kF, 0, 12, 1, 2000, 'f', 6, 2115, 2116, 1, 0},
    {105, L"damageRadius", kF, 0, 2.5, 0.5, 20, 'f', 6, 2117, 2118, 0.05, 0},
    {106, L"wholeUnder", kF, 0, 7, 0, 100, 'f', 6, 2119, 2120, 0.1, 0},
    {107, L"holdSeconds", kF, 0, 6, 0.2, 120, 'f', 6, 2121, 2122, 0.1, 0},
    {202, L"destructEngine", kI, 0, 1, 0, 1, 'c', 6, 2123, 0, 0, 2},
    {203, L"destructLevel", kI, 0, 1, 0, 1, 'c', 6, 2124, 0, 0, 2},
    {204, L"rampSeconds", kF, 0, 3, 0, 30, 'f', 6, 2125, 2126, 0.1, 0},
    {205, L"debrisSize", kF, 0, 2.5, 0.3, 10, 'f', 6, 2127, 2128, 0.05, 0},
    {206, L"structureGlue", kF, 0, 1, 0.05, 20, 'f', 6, 2129, 2130, 0.05, 0},
    {207, L"maxPieces", kI, 0, 0, 0, 400000, 'i', 6, 2131, 2132, 1000, 0},
    {209, L"secondsPerFrame", kF, 0, 2.5, 0.5, 60, 'f', 6, 2133, 2134, 0.1, 0},
    {216, L"destructStart", kI, 0, -1, -1, 100000, 'i', 6, 2135, 2136, 1, 0},
    {217, L"destructEnd", kI, 0, -1, -1, 100000, 'i', 6, 2137, 2138, 1, 0},
    {210, L"breakGlass", kB, 0, 1, 0, 0, 'k', 6, 2139, 0, 0, 0},
    {211, L"breakWalls", kB, 0, 1, 0, 0, 'k', 6, 2140, 0, 0, 0},
    {212, L"liftCars", kB, 0, 1, 0, 0, 'k', 6, 2141, 0, 0, 0},
    {213, L"takeProps", kB, 0, 1, 0, 0, 'k', 6, 2142, 0, 0, 0},
    {214, L"treeMode", kI, 0, 3, 0, 3, 'c', 6, 2143, 0, 0, 4},
    {215, L"poleMode", kI, 0, 2, 0, 2, 'c', 6, 2144, 0, 0, 3},
    {208, L"heroWithShatter", kI, 0, 0, 0, 50, 'i', 6, 2145, 2146, 1, 0},
    {195, L"breakOnly", kI, 0, 0, 0, 1, 'c', 6, 2147, 0, 0, 2},
    {196, L"breakMatID1", kI, 0, 13, 0, 1000, 'i', 6, 2148, 2149, 1, 0},
    {197, L"breakMatID2", kI, 0, 14, 0, 1000, 'i', 6, 2150, 2151, 1, 0},
    {198, L"breakMatID3", kI, 0, 0, 0, 1000, 'i', 6, 2152, 2153, 1, 0},
    {171, L"bondStrength", kF, 0, 1, 0.05, 20, 'f', 6, 2154, 2155, 0.05, 0},
    {175, L"remnants", kF, 0, 0.5, 0, 1, 'f', 6, 2156, 2157, 0.01, 0},
    {182, L"debrisLift", kF, 0, 2, 0, 10, 'f', 6, 2158, 2159, 0.05, 0},
    {183, L"collapseDust", kF, 0, 1, 0, 10, 'f', 6, 2160, 2161, 0.05, 0},
    {184, L"pieceThickness", kF, 0, 0.3, 0, 5, 'f', 6, 2162, 2163, 0.01, 0},
    {176, L"maxPiece", kF, 0, 5, 0.5, 100, 'f', 6, 2164, 2165, 0.1, 0},
    {172, L"collisions", kB, 0, 1, 0, 0, 'k', 6, 2166, 0, 0, 0},
    {173, L"pieceBounce", kF, 0, 0.2, 0, 1, 'f', 6, 2167, 2168, 0.01, 0},
    {174, L"pieceFriction", kF, 0, 0.45, 0, 1, 'f', 6, 2169, 2170, 0.01, 0},
    {162, L"buildingWeight", kF, 0, 1, 0.05, 20, 'f', 6, 2171, 2172, 0.05, 0},
    {166, L"buildingSpin", kF, 0, 3, 0, 30, 'f', 6, 2173, 2174, 0.1, 0},
    {163, L"carWeight", kF, 0, 1, 0.05, 20, 'f', 6, 2175, 2176, 0.05, 0},
    {167, L"carSpin", kF, 0, 2.5, 0, 30, 'f', 6, 2177, 2178, 0.1, 0},
    {164, L"treeWeight", kF, 0, 0.5, 0.05, 20, 'f', 6, 2179, 2180, 0.05, 0},
    {168, L"treeSpin", kF, 0, 5, 0, 30, 'f', 6, 2181, 2182, 0.1, 0},
    {165, L"poleWeight", kF, 0, 0.7, 0.05, 20, 'f', 6, 2183, 2184, 0.05, 0},
    {169, L"poleSpin", kF, 0, 7, 0, 30, 'f', 6, 2185, 2186, 0.1, 0},
    {170, L"spinVariation", kF, 0, 0.5, 0, 1, 'f', 6, 2187, 2188, 0.01, 0},
    {160, L"shotPreset", kI, 0, 0, 0, 3, 'c', 10, 2254, 0, 0, 4},
    {161, L"autoDestruction", kB, 0, 1, 0, 0, 'k', 10, 2253, 0, 0, 0},
    {150, L"renderLook", kI, 0, 1, 0, 4, 'c', 10, 2255, 0, 0, 5},
    {151, L"funnelDensity", kF, kAnim, 3, 0, 50, 'f', 10, 2256, 2257, 0.05, 0},
    {152, L"dustDensity", kF, kAnim, 1.5, 0, 50, 'f', 10, 2258, 2259, 0.05, 0},
    {153, L"funnelDarkness", kF, kAnim, 0.6, 0, 1, 'f', 10, 2260, 2261, 0.01, 0},
    {154, L"dustWarmth", kF, kAnim, 0.5, 0, 1, 'f', 10, 2262, 2263, 0.01, 0},
    {155, L"cloudDensity", kF, kAnim, 1, 0, 20, 'f', 10, 2264, 2265, 0.05, 0},
    {185, L"renderMode", kI, 0, 0, 0, 2, 'c', 10, 2266, 0, 0, 3},
    {186, L"inkDensity", kF, kAnim, 40, 0, 100, 'f', 10, 2267, 2268, 0.05, 0},
    {187, L"inkMultiplier", kI, 0, 3, 1, 256, 'i', 10, 2269, 2270, 1, 0},
    {188, L"inkSpread", kF, 0, 8, 0, 50, 'f', 10, 2271, 2272, 0.05, 0},
    {189, L"inkPointSize", kF, 0, 0.7, 0.2, 16, 'f', 10, 2273, 2274, 0.05, 0},
    {190, L"inkLight", kF, kAnim, 9, 0, 50, 'f', 10, 2275, 2276, 0.05, 0},
    {191, L"inkAmbient", kF, kAnim, 0.05, 0, 5, 'f', 10, 2277, 2278, 0.01, 0},
    {192, L"inkShadowGrid", kI, 0, 384, 64, 512, 'i', 10, 2279, 2280, 8, 0},
    {193, L"inkStreak", kF, kAnim, 0.05, 0, 3, 'f', 10, 2281, 2282, 0.01, 0},
    {194, L"inkBands", kF, kAnim, 0.35, 0, 1, 'f', 10, 2283, 2284, 0.01, 0},
    {227, L"colourMode", kI, 0, 0, 0, 3, 'c', 10, 2285, 0, 0, 4},
    {228, L"colourR", kF, kAnim, 0.25, 0, 1, 'f', 10, 2286, 2287, 0.01, 0},
    {229, L"colourG", kF, kAnim, 0.5, 0, 1, 'f', 10, 2288, 2289, 0.01, 0},
    {230, L"colourB", kF, kAnim, 0.8, 0, 1, 'f', 10, 2290, 2291, 0.01, 0},
    {231, L"velocityMax", kF, kAnim, 80, 1, 500, 'f', 10, 2292, 2293, 1, 0},
    {199, L"inkStyle", kI, 0, 2, 0, 2, 'c', 10, 2294, 0, 0, 3},
    {219, L"inkAbsorbR", kF, kAnim, 1, 0, 10, 'f', 10, 2295, 2296, 0.01, 0},
    {220, L"inkAbsorbG", kF, kAnim, 1, 0, 10, 'f', 10, 2297, 2298, 0.01, 0},
    {221, L"inkAbsorbB", kF, kAnim, 1, 0, 10, 'f', 10, 2299, 2300, 0.01, 0},
    {222, L"inkScatterR", kF, kAnim, 1, 0, 10, 'f', 10, 2301, 2302, 0.01, 0},
    {223, L"inkScatterG", kF, kAnim, 1, 0, 10, 'f', 10, 2303, 2304, 0.01, 0},
    {224, L"inkScatterB", kF, kAnim, 1, 0, 10, 'f', 10, 2305, 2306, 0.01, 0},
    {225, L"inkScatterAmount", kF, kAnim, 0.55, 0, 1, 'f', 10, 2307, 2308, 0.01, 0},
    {226, L"inkSelfShadow", kF, kAnim, 1, 0, 2, 'f', 10, 2309, 2310, 0.01, 0},
    {200, L"volumeCells", kI, 0, 320, 64, 512, 'i', 10, 2311, 2312, 8, 0},
    {218, L"funnelFromFire", kB, 0, 0, 0, 0, 'k', 10, 2313, 0, 0, 0},
    {201, L"volumeDensity", kF, kAnim, 1, 0, 50, 'f', 10, 2314, 2315, 0.05, 0},
    {156, L"setupSunSky", kB, 0, 1, 0, 0, 'k', 10, 2317, 0, 0, 0},
    {120, L"volumeRes", kI, 0, 160, 16, 1024, 'i', 8, 2320, 2321, 8, 0},
    {125, L"renderDebris", kB, 0, 1, 0, 0, 'k', 8, 2322, 0, 0, 0},
    {126, L"debrisSize", kF, 0, 0.6, 0.01, 50, 'f', 8, 2323, 2324, 0.01, 0},
    {127, L"renderDust", kB, 0, 1, 0, 0, 'k', 8, 2325, 0, 0, 0},
    {128, L"dustPercent", kF, 0, 15, 0.1, 100, 'f', 8, 2326, 2327, 0.5, 0},
    {129, L"dustSize", kF, 0, 0.35, 0.01, 50, 'f', 8, 2328, 2329, 0.01, 0},
};
// clang-format on

ParamDef MakeParam(const Row& r, PBAccessor* accessor) {
  // The node table needs P_VARIABLE_SIZE so that its length can change as nodes are added and
  // removed. Adding the flag by type keeps it out of the row, where targets has 0.
  ParamDef d(r.id, r.name, r.type, r.type == kT ? r.flags | P_VARIABLE_SIZE : r.flags);
  d.LocalName(ParamLabelString(r.id));
  // A node reference has no number to start from, so the zero in its row is not used as a default.
  if (r.type != kN && r.type != kT) d.Default(r.def);
  // Booleans are left out because their rows hold 0 for both limits. Applied to showDust, whose
  // default is 1, that range would allow nothing but 0.
  if (r.type == kF || r.type == kI) d.Range(r.lo, r.hi);
  // debrisShape's change touches nothing, so it alone has no accessor.
  if (r.id != 1) d.Accessor(accessor);
  // There is no default case: a row with an unknown letter still becomes a parameter with its
  // label and default, but no control is attached to it.
  switch (r.kind) {
    case kSpinnerFloat:
      // For cloudBase this gives panel 2, edit field 2012, spinner 2013 and a step of 5, within
      // the range 20 to 5000 set above.
      d.Spinner(r.map, EDITTYPE_FLOAT, r.control, r.spinner, r.step);
      break;
    case kSpinnerInt:
      // Differs from the float case only in the edit type, which makes the field take whole
      // numbers.
      d.Spinner(r.map, EDITTYPE_INT, r.control, r.spinner, r.step);
      break;
    // The braces are required: without them the later case labels would jump past the
    // initialisation of items, which C++ does not allow.
    case kCombo: {
      std::vector<StringResID> items;
      // The strings are found by control id and position, so solverMode asks for (2001, 0) and
      // (2001, 1). The order of the entries fixes which value each one stands for.
      for (int i = 0; i < r.items; ++i) items.push_back(ComboItemString(r.control, i));
      // The list is moved and must not be read after this call.
      d.ComboBox(r.map, r.control, std::move(items));
      break;
    }
    case kCheck:
      d.CheckBox(r.map, r.control);
      break;
    case kPick:
      // The prompt string is fixed to the debris shape, the one row of this kind; a second picker
      // would show the same text unless the string became part of the row.
      d.PickNode(r.map, r.control, kStrNoDebrisShape);
      break;
    case kNodeList:
      // The button ids are written here and not in the row, which has room for the list's own id,
      // 1001, and one more. That works for targets alone; a second node list would claim the same
      // two buttons.
      d.NodeList(r.map, r.control, 1002, 0, 1003);  // add and remove, no replace button
      break;
  }
  return d;
}

// The eleven entries answer to the eleven map numbers, 0 to 10, used by the rows. A new panel
// needs an entry here as well as rows that carry its id, and its place in this list decides where
// it appears.
std::vector<MapDef> TornadoMaps() {
  // Declared order is the panel's order: "Export" comes last.
  return {MapDef(tmap::main, 101, 201),       MapDef(tmap::simulation, 401, 3001),
          MapDef(tmap::shape, 402, 3006),     MapDef(tmap::wind, 403, 3017),
          MapDef(tmap::particles, 404, 3018), MapDef(tmap::hybrid, 405, 3019),
          MapDef(tmap::city, 406, 3020),      MapDef(tmap::display, 407, 3034),
          MapDef(tmap::storm, 409, 3035),     MapDef(tmap::look, 410, 3036),
          MapDef(tmap::exporting, 408, 3056)};
}

// Keeps the table's order and hands the same accessor to MakeParam for each row. The accessor has
// to outlive the returned definitions if they hold on to the pointer.
std::vector<ParamDef> TornadoParams(PBAccessor* accessor) {
  std::vector<ParamDef> params;
  // The final size is known, so reserving it avoids moving finished definitions while the vector
  // grows.
  params.reserve(std::size(kRows));
  for (const Row& r : kRows) params.push_back(MakeParam(r, accessor));
  return params;
}

}  // namespace

// Returns the same descriptor on every call, by reference, so callers must not delete it.
ParamBlockDesc2& TornadoParamsDesc() {
  // A function-local static is built on the first call, and C++ makes other threads wait until it
  // is complete. TheTornadoObjClassDesc likewise creates its object on demand, so the descriptor
  // does not depend on the order in which the module's globals are initialised. If construction
  // throws, the next call tries again.
  static ParamBlockDesc2 desc(kTornadoParamsBlockID, L"QuorvaneTornadoParams", 0,
                              &TheTornadoObjClassDesc(), P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP,
                              0, TornadoMaps(), TornadoParams(&TheTornadoAccessor()));
  // Stands outside the static's initialiser and so runs on every call, not just the first; it has
  // to tolerate being repeated.
  AddTornadoResources();
  return desc;
}
