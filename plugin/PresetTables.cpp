/*
 * Holds the preset values as constant tables and serves them by selector. A shape is stored as its
 * differences from one base list, and ShapePresetValues merges the two into a full list, so that
 * choosing a shape also resets what an earlier one changed. Looks are complete rows that
 * LookPresetRow returns by pointer, without a copy. Both lookups check the selector's range.
 */
#include "plugin/PresetTables.h"

#include <algorithm>

namespace {

// The parameters' own defaults, with lightning on.
constexpr TnPresetValue kShapeBase[] = {
    {31, 600.0f}, {32, 40.0f},  {33, 3.0f},   {34, 0.55f}, {36, 0.0f},  {37, 0.0f},
    {38, 1.6f},   {39, 0.0f},   {40, 0.15f},  {50, 70.0f}, {51, 1.0f},  {52, 0.7f},
    {53, 18.0f},  {54, 900.0f}, {55, 25.0f},  {56, 60.0f}, {57, 45.0f}, {58, 1.4f},
    {59, 0.25f},  {60, 0.0f},   {61, 30.0f},  {62, 0.18f}, {63, 0.8f},  {64, 8.0f},
    {65, 5.0f},   {66, 2.5f},   {67, 120.0f}, {68, 1.0f},  {140, 1.0f}, {70, 400.0f},
    {71, 15.0f},  {72, 300.0f}, {73, 14.0f},  {74, 30.0f}, {75, 6.0f},  {76, 3.0f},
};

// Indexes without a check, so p must already lie within the table; ShapePresetValues makes sure of
// that. The table is built on the first call, and its rows must stay in preset order.
const std::vector<TnPresetValue>& Overrides(int p) {
  static const std::vector<TnPresetValue> kTable[kShapePresetCount] = {
      {},
      // 1 EF3 classic wedge
      {{140, 0.0f}},
      // 2 EF1 rope
      {{31, 700.0f},
       {32, 12.0f},
       {33, 1.5f},
       {34, 0.9f},
       {50, 40.0f},
       {36, 250.0f},
       {39, 60.0f},
       {55, 12.0f},
       {57, 25.0f},
       {64, 4.0f},
       {65, 3.0f},
       {66, 1.5f},
       {70, 150.0f},
       {71, 3.0f},
       {72, 250.0f}},
      // 3 EF5 monster wedge
      {{31, 500.0f}, {32, 180.0f}, {33, 1.2f},    {34, 0.75f},   {50, 100.0f},
       {55, 45.0f},  {57, 70.0f},  {60, 5.0f},    {61, 50.0f},   {64, 14.0f},
       {65, 8.0f},   {66, 4.0f},   {67, 250.0f},  {70, 1200.0f}, {71, 40.0f},
       {72, 600.0f}, {53, 25.0f},  {54, 1600.0f}, {76, 2.5f},    {140, 0.0f}},
      // 4 Multi-vortex
      {{32, 90.0f}, {60, 6.0f}, {61, 45.0f}, {62, 0.15f}, {63, 0.85f}, {34, 0.35f}, {50, 75.0f}},
      // 5 Leaning stovepipe
      {{32, 30.0f}, {33, 0.8f}, {36, 300.0f}, {38, 2.2f}, {34, 0.8f}, {50, 65.0f}},
      // 6 Dust devil
      {{31, 60.0f}, {32, 3.0f},   {33, 2.0f},  {34, 0.05f}, {50, 15.0f}, {55, 5.0f}, {56, 3.0f},
       {57, 8.0f},  {53, 0.0f},   {54, 50.0f}, {64, 1.5f},  {65, 1.0f},  {66, 0.5f}, {67, 10.0f},
       {72, 0.0f},  {70, 300.0f}, {71, 0.5f},  {74, 5.0f},  {73, 8.0f},  {76, 4.0f}},
      // 7 Waterspout
      {{31, 450.0f}, {32, 10.0f}, {33, 1.2f},   {34, 0.95f}, {50, 35.0f}, {55, 10.0f}, {56, 15.0f},
       {57, 20.0f},  {53, 8.0f},  {54, 400.0f}, {64, 3.0f},  {65, 2.0f},  {66, 1.0f},  {67, 40.0f},
       {70, 500.0f}, {71, 0.0f},  {72, 200.0f}, {73, 6.0f},  {76, 2.5f},  {140, 0.0f}},
  };
  return kTable[p];
}

// Columns follow the order of kLookPresetIds: Dark storm gives 4.0 to id 151 and 1.4 to id 155.
// Reordering either one alone would send values to the wrong parameters.
constexpr std::array<float, 5> kLookRows[kLookPresetCount] = {
    {0.0f, 0.0f, 0.0f, 0.0f, 0.0f},    // Custom: never written
    {4.0f, 2.0f, 0.75f, 0.35f, 1.4f},  // Dark storm
    {2.5f, 3.0f, 0.45f, 0.95f, 0.8f},  // Dusty dusk
    {7.0f, 3.5f, 0.85f, 0.5f, 1.8f},   // Heavy wedge
    {2.0f, 0.6f, 0.3f, 0.3f, 0.7f},    // Clean funnel
};

}  // namespace

std::vector<TnPresetValue> ShapePresetValues(int p) {
  // A selector outside the table (a scripted or damaged value) writes nothing, as Custom does.
  if (p < 1 || p >= kShapePresetCount) return {};
  std::vector<TnPresetValue> list(std::begin(kShapeBase), std::end(kShapeBase));
  // An override replaces the base value where it stands, keeping the write order and one entry per
  // id. For preset 2, id 31 goes from 600 to 700 while id 51 keeps 1.0.
  for (const TnPresetValue& o : Overrides(p)) {
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const TnPresetValue& v) { return v.id == o.id; });
    if (it != list.end())
      it->value = o.value;
    else
      list.push_back(o);
  }
  return list;
}

// The tables hold floats throughout, so this marks which values need converting: preset 4 stores
// 6.0 for id 60, to be written as the integer 6.
bool ShapePresetWritesInt(int id) {
  return id == 60 || id == 140;
}

// Row 0 comes back as a valid pointer to zeros, so a null test alone does not keep a caller from
// writing Custom.
const std::array<float, 5>* LookPresetRow(int p) {
  return p >= 0 && p < kLookPresetCount ? &kLookRows[p] : nullptr;
}
