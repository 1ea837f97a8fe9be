// The point/line render item: chunked uploads, rebuilds only on a version change, drawing
// through the vertex-colour material, and its failures.
#include "sim/display/PointItem.h"

#include <gtest/gtest.h>

#include <cstring>

#include "host/DrawContext.h"
#include "host/ViewportHooks.h"

namespace {

using namespace MaxSDK::Graphics;

// Drives the render item through the same two steps as a viewport, Realize and then Display, on a
// device that records its draw calls. A test changes points and colours, bumps the version, draws,
// and then reads the item's own counters, the recorded calls and the host's global statistics.
// Realize uploads only when version differs from realisedVersion, so the bump is what makes new
// data visible. Items are reference counted, and a test that creates one must release it.
class PointItemTest : public ::testing::Test {
 protected:
  // Failure settings and statistics are global to the host, so a test would otherwise inherit the
  // counts or the armed failures of the one before it.
  void SetUp() override { host::ResetGraphicsHooks(); }
  void TearDown() override { host::ResetGraphicsHooks(); }

  static PointItem* Filled(bool lines, size_t n) {
    PointItem* item = PointItem::Create(lines);
    item->points.resize(n);
    // Storing the index in x lets a test tell which point a chunk starts with. Floats hold whole
    // numbers exactly up to 16,777,216, well above the six million used here.
    for (size_t i = 0; i < n; ++i) item->points[i] = Point3(static_cast<float>(i), 0.0f, 1.0f);
    item->colours.assign(n, 0xff102030u);
    ++item->version;
    return item;
  }
  static void Draw(PointItem* item, IVirtualDevice& device) {
    DrawContext dc(device);
    item->Realize(dc);
    item->Display(dc);
  }
};

TEST(PointItemChunks, SplitsAtSixMillionVertices) {
  const struct {
    uint64_t count;
    std::vector<uint64_t> chunks;
  } cases[] = {{0, {}},
               {1, {1}},
               {6000000, {6000000}},
               {6000001, {6000000, 1}},
               {12000000, {6000000, 6000000}},
               {12000001, {6000000, 6000000, 1}}};
  // An exact multiple leaves no empty last chunk. The chunk size is even, so a line's two points
  // are not split between chunks.
  for (const auto& c : cases) EXPECT_EQ(PointItemChunks(c.count), c.chunks) << c.count;
}

TEST_F(PointItemTest, ANewItemHoldsOneReferenceAndNoVersion) {
  PointItem* item = PointItem::Create(true);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->RefCount(), 1);
  EXPECT_TRUE(item->lines);
  // The largest 64-bit value stands for "not realised yet". Starting at 0 would match a new item's
  // version and skip its first upload.
  EXPECT_EQ(item->realisedVersion, ~uint64_t(0));
  EXPECT_EQ(item->requiredStreams.GetNumberOfStreams(), 2u);
  EXPECT_EQ(item->requiredStreams.GetStreamElement(1).GetStreamIndex(), 1);
  // Even an empty list is realised once (version 0 is not "no version").
  IVirtualDevice device;
  Draw(item, device);
  EXPECT_EQ(item->realisedVersion, 0u);
  EXPECT_EQ(item->displayCount, 1u);
  EXPECT_TRUE(device.Calls().empty());
  EXPECT_EQ(host::GraphicsStats().materialInits, 0u);  // nothing to draw, no material
  item->Release();
}

TEST_F(PointItemTest, LargeListsAreUploadedAndDrawnInChunks) {
  PointItem* item = Filled(false, 6000001);
  IVirtualDevice device;
  Draw(item, device);
  ASSERT_EQ(item->chunkSizes, (std::vector<uint64_t>{6000000, 1}));
  EXPECT_EQ(item->realisedVertexCount, 6000001u);
  EXPECT_EQ(item->GetPrimitiveCount(), 6000001u);
  ASSERT_EQ(device.Calls().size(), 2u);
  EXPECT_TRUE(device.Calls()[0].Valid());
  EXPECT_EQ(device.Calls()[0].primitiveCount, 6000000);
  EXPECT_EQ(device.Calls()[1].primitiveCount, 1);
  EXPECT_EQ(device.Calls()[1].streams[0].GetNumberOfVertices(), 1u);
  // The second chunk starts at point 6,000,000.
  float x = 0.0f;
  std::memcpy(&x, device.Calls()[1].streams[0].Data(), sizeof x);
  EXPECT_EQ(x, 6000000.0f);
  // Two chunks with two streams each make four buffers.
  EXPECT_EQ(host::GraphicsStats().liveVertexBuffers, 4);

  // A failure on the second chunk keeps the first, which is still drawn.
  ++item->version;
  // The first chunk's two buffers are made before the failure strikes, so that chunk is complete
  // and stays drawable.
  host::SetVertexBufferFailure(2, 1);
  IVirtualDevice again;
  Draw(item, again);
  EXPECT_EQ(item->failureCount, 1u);
  EXPECT_EQ(item->chunkSizes, std::vector<uint64_t>{6000000});
  EXPECT_EQ(item->realisedVertexCount, 6000000u);
  EXPECT_EQ(again.Calls().size(), 1u);
  item->Release();
  // The devices still hold the last bound streams and their recorded draws.
  EXPECT_EQ(host::GraphicsStats().liveVertexBuffers, 6);
  device.ClearCalls();
  again.ClearCalls();
  device.SetVertexStreams(VertexBufferHandleArray());
  again.SetVertexStreams(VertexBufferHandleArray());
  EXPECT_EQ(host::GraphicsStats().liveVertexBuffers, 0);
}

TEST_F(PointItemTest, BuffersAreRebuiltOnlyWhenTheVersionMoves) {
  PointItem* item = Filled(false, 10);
  IVirtualDevice device;
  Draw(item, device);
  const uint64_t inits = host::GraphicsStats().vertexBufferInits;
  EXPECT_EQ(inits, 2u);
  item->points.resize(4);  // changed without a version bump: still the old buffers
  item->colours.resize(4);
  Draw(item, device);
  EXPECT_EQ(host::GraphicsStats().vertexBufferInits, inits);
  // Drawing goes by the realised count, not by points.size(), so the list may shrink to 4 while 10
  // uploaded points are still drawn.
  EXPECT_EQ(item->realisedVertexCount, 10u);
  ++item->version;
  Draw(item, device);
  EXPECT_EQ(host::GraphicsStats().vertexBufferInits, inits + 2);
  EXPECT_EQ(item->realisedVertexCount, 4u);
  EXPECT_EQ(item->displayCount, 3u);
  item->Release();
}

TEST_F(PointItemTest, OddLineListsDrawTheWholePairs) {
  PointItem* item = Filled(true, 5);
  IVirtualDevice device;
  Draw(item, device);
  // Five points make 5 / 2 = 2 lines; the fifth point has no partner and is left out.
  EXPECT_EQ(item->GetPrimitiveCount(), 2u);
  ASSERT_EQ(device.Calls().size(), 1u);
  EXPECT_EQ(device.Calls()[0].type, PrimitiveLineList);
  EXPECT_EQ(device.Calls()[0].primitiveCount, 2);
  EXPECT_TRUE(device.Calls()[0].Valid());
  EXPECT_FALSE(device.MaterialActive());  // terminated after the passes
  item->Release();
}

TEST_F(PointItemTest, AMaterialThatFailsDrawsNothingAndIsTriedAgain) {
  PointItem* item = Filled(false, 3);
  host::SetMaterialFailure(1);
  IVirtualDevice device;
  Draw(item, device);
  EXPECT_TRUE(device.Calls().empty());
  EXPECT_FALSE(item->materialReady);
  Draw(item, device);
  EXPECT_TRUE(item->materialReady);
  EXPECT_EQ(device.Calls().size(), 1u);
  // The failed attempt is counted as well: one failure and one success.
  EXPECT_EQ(host::GraphicsStats().materialInits, 2u);
  Draw(item, device);
  EXPECT_EQ(host::GraphicsStats().materialInits, 2u);  // made once
  item->Release();
}

TEST_F(PointItemTest, UniformFillsAndClearsBumpTheVersion) {
  PointItem* item = PointItem::Create(true);
  item->SetUniform({Point3(1, 2, 3), Point3(4, 5, 6)}, 0xffb4ffe0u);
  EXPECT_EQ(item->version, 1u);
  EXPECT_EQ(item->colours, (std::vector<uint32_t>{0xffb4ffe0u, 0xffb4ffe0u}));
  item->Clear();
  // Clearing has to move the version too, or the old buffers would go on being drawn.
  EXPECT_EQ(item->version, 2u);
  EXPECT_TRUE(item->points.empty());
  EXPECT_TRUE(item->colours.empty());
  item->Release();
}

}  // namespace
