/*
 * Compares the preset tables with values written out by hand. Shape presets 1 to 7 are lists of id
 * and value pairs that share one fixed order of ids, and other numbers give an empty list. Look
 * presets 0 to 4 are rows of five floats, matched by position to kLookPresetIds, with a null
 * pointer outside that range.
 */
#include "plugin/PresetTables.h"

#include <map>

#include <gtest/gtest.h>

namespace {

// Lets a value be looked up by id. Looking up an id the list lacks gives 0, so cases expecting 0
// rely on the test below for the id being present.
std::map<int, float> AsMap(const std::vector<TnPresetValue>& list) {
  std::map<int, float> m;
  for (const TnPresetValue& v : list) m[v.id] = v.value;
  return m;
}

// The 36 ids every shape preset writes, in order.
const int kBaseIds[] = {31, 32, 33, 34, 36, 37, 38, 39, 40, 50, 51,  52, 53, 54, 55, 56, 57, 58,
                        59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 140, 70, 71, 72, 73, 74, 75, 76};

TEST(ShapePresets, EveryPresetWritesTheFullBaseInOrder) {
  for (int p = 1; p <= 7; ++p) {
    const auto list = ShapePresetValues(p);
    // Stops before the loop if the size is off, since a longer list would index past the end of
    // kBaseIds.
    ASSERT_EQ(list.size(), 36u) << p;
    for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].id, kBaseIds[i]) << p << " " << i;
  }
  for (int p : {-1, 0, 8, 1000}) EXPECT_TRUE(ShapePresetValues(p).empty()) << p;
}

TEST(ShapePresets, ValuesPerPreset) {
  // Spot values of each preset and the base values it keeps.
  struct Case {
    int preset;
    int id;
    float value;
  };
  const Case cases[] = {
      {1, 32, 40.0f}, {1, 140, 0.0f},   {1, 52, 0.7f},   {1, 36, 0.0f},  {2, 36, 250.0f},
      {2, 37, 0.0f},  {2, 39, 60.0f},   {2, 72, 250.0f}, {2, 140, 1.0f}, {3, 32, 180.0f},
      {3, 60, 5.0f},  {3, 54, 1600.0f}, {3, 76, 2.5f},   {3, 140, 0.0f}, {4, 60, 6.0f},
      {4, 63, 0.85f}, {4, 70, 400.0f},  {4, 140, 1.0f},  {5, 38, 2.2f},  {5, 36, 300.0f},
      {5, 140, 1.0f}, {6, 31, 60.0f},   {6, 32, 3.0f},   {6, 34, 0.05f}, {6, 71, 0.5f},
      {6, 74, 5.0f},  {6, 73, 8.0f},    {6, 53, 0.0f},   {6, 140, 1.0f}, {7, 31, 450.0f},
      {7, 71, 0.0f},  {7, 73, 6.0f},    {7, 140, 0.0f},  {7, 56, 15.0f},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(AsMap(ShapePresetValues(c.preset))[c.id], c.value)
        << "preset " << c.preset << " id " << c.id;
}

TEST(ShapePresets, OnlySuctionCountAndLightningAreIntegers) {
  // List values are floats for all ids, so a caller needs this answer to know that 60 and 140 are
  // to be written as integers.
  for (int id : kBaseIds) EXPECT_EQ(ShapePresetWritesInt(id), id == 60 || id == 140) << id;
}

TEST(LookPresets, RowsInParameterOrder) {
  EXPECT_EQ(kLookPresetIds, (std::array<int, 5>{151, 152, 153, 154, 155}));
  const std::array<float, 5> rows[] = {{0, 0, 0, 0, 0},
                                       {4, 2, 0.75f, 0.35f, 1.4f},
                                       {2.5f, 3, 0.45f, 0.95f, 0.8f},
                                       {7, 3.5f, 0.85f, 0.5f, 1.8f},
                                       {2, 0.6f, 0.3f, 0.3f, 0.7f}};
  for (int p = 0; p < 5; ++p) {
    ASSERT_NE(LookPresetRow(p), nullptr);
    EXPECT_EQ(*LookPresetRow(p), rows[p]) << p;
  }
  EXPECT_EQ(LookPresetRow(-1), nullptr);
  EXPECT_EQ(LookPresetRow(5), nullptr);
}

}  // namespace
