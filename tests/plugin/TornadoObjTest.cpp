/*
 * Follows a tornado object from construction through saving, loading, cloning, viewport creation
 * and panel editing. The tests get an object from NewTornado, set its fields or its pblock2
 * directly, and then look at what the object wrote, copied or opened. The file-format tests pass
 * the bytes one object saves into a ChunkRecorder to another object's Load through a ChunkPlayer,
 * so the bytes can be damaged in between. The panel tests open the rollouts with BeginEditParams
 * before looking for windows and close them with EndEditParams, because the dialog procedure and
 * the About window are shared between objects.
 */
#include "plugin/TornadoObj.h"

#include <cstring>

#include <gtest/gtest.h>

#include "host/CreateSession.h"
#include "host/Dialog.h"
#include "host/RemapDir.h"
#include "host/Sinks.h"
#include "platform/Text.h"
#include "plugin/TornadoCreateCB.h"
#include "plugin/TornadoDlgProc.h"
#include "plugin/TornadoObjClassDesc.h"
#include "plugin/TornadoParamBlock.h"
#include "plugin/TornadoParamIds.h"
#include "sim/kernels/ParticleSolver.h"
#include "tests/plugin/ChunkStreams.h"
#include "tests/plugin/PluginFixture.h"
#include "tests/support/TempDir.h"

namespace {

using tn::test::Chunk;
using tn::test::ChunkPlayer;
using tn::test::ChunkRecorder;
using tn::test::PluginTest;

// Only the frame, the x of the centre and the colour vary between records; the rest is the same
// each time. The fixed numbers, such as 1234.5 and -2.5, have exact binary values, so tests can
// compare them with EXPECT_EQ after a save and load.
TnBurstEvent Burst(int frame, float x, uint32_t colour) {
  TnBurstEvent e;
  e.frame = frame;
  e.burst.centre[0] = x;
  e.burst.centre[1] = -2.5f;
  e.burst.centre[2] = 7.25f;
  e.burst.halfExtent[0] = 1.0f;
  e.burst.halfExtent[1] = 2.0f;
  e.burst.halfExtent[2] = 3.0f;
  e.burst.count = 1234.5f;
  e.burst.colour = colour;
  return e;
}

// Adds nothing to PluginTest; it only gives these tests their own suite name.
class TornadoObjTest : public PluginTest {};

// Pins the state that the other tests start from. Several of them set a field away from its value
// here, so that a later return to this value proves something.
TEST_F(TornadoObjTest, ANewObject) {
  TornadoObj* obj = NewTornado();
  EXPECT_EQ(obj->statusText, L"Ready.");
  EXPECT_TRUE(obj->cityReport.empty() && obj->exportReport.empty() && obj->lookReport.empty());
  EXPECT_TRUE(obj->bursts.empty());
  EXPECT_FALSE(obj->destruct);
  EXPECT_FALSE(obj->destructBuilt || obj->rebuildAfterLoad);
  EXPECT_EQ(obj->sim, nullptr);
  EXPECT_TRUE(obj->frameCacheInvalid);
  // INT_MIN stands for no frame yet. Zero could not do so, because frame 0 is an ordinary frame.
  EXPECT_EQ(obj->lastSimFrame, INT_MIN);
  EXPECT_EQ(obj->lastDisplayFrame, INT_MIN);
  EXPECT_EQ(obj->lastPathCheckFrame, INT_MIN);
  EXPECT_EQ(obj->colliderCellSize, 1.0f);
  EXPECT_EQ(obj->changeCounter, 0u);
  EXPECT_EQ(obj->instCalls, 0);
  EXPECT_NE(obj->pblock2, nullptr);
  EXPECT_EQ(obj->GetReference(0), obj->pblock2);
  EXPECT_EQ(obj->pblock2->GetDesc(), &TornadoParamsDesc());

  MSTR name;
  obj->GetClassName(name);
  EXPECT_EQ(name, L"QuorvaneTornado");
  EXPECT_STREQ(obj->GetObjectName(), L"QuorvaneTornado");
  EXPECT_EQ(obj->ClassID(), Class_ID(0x5e2c1c01, 0x2b8e41d7));
  EXPECT_EQ(obj->SuperClassID(), GEOMOBJECT_CLASS_ID);
  EXPECT_TRUE(obj->OKtoDisplay(0));
  EXPECT_EQ(obj->GetCreateMouseCallBack(), &TheTornadoCreateCB());
  auto* display = obj->GetInterface(Interface_ID(0x471404b6, 0x71ee66a1));
  // The cast matters: with several base classes, the address of the IObjectDisplay2 part can
  // differ from that of the object, and a caller needs the address of that part.
  EXPECT_EQ(display, static_cast<MaxSDK::Graphics::IObjectDisplay2*>(obj));
  EXPECT_EQ(obj->GetInterface(Interface_ID(1, 2)), nullptr);

  // Saving a new object writes neither chunk.
  ChunkRecorder rec;
  // With no bursts and destructBuilt false there is nothing to store, so Save succeeds without
  // opening a chunk. The chunk tests below rely on this, since the position of a chunk in the
  // recorder depends on which ones were written.
  EXPECT_EQ(obj->Save(&rec), IO_OK);
  EXPECT_TRUE(rec.chunks.empty());
}

TEST_F(TornadoObjTest, InvalidateUIEmptiesTheMeshValidity) {
  TornadoObj* obj = NewTornado();
  // Builds the mesh first so that ivalid holds a real interval; otherwise the checks after
  // InvalidateUI could pass without it doing anything.
  obj->UpdateMesh(0);
  EXPECT_FALSE(obj->ivalid.Empty());
  obj->InvalidateUI();
  // An interval with both ends at TIME_NegInfinity is the SDK's NEVER, which contains no time, so
  // the next UpdateMesh has to build again.
  EXPECT_EQ(obj->ivalid.Start(), TIME_NegInfinity);
  EXPECT_EQ(obj->ivalid.End(), TIME_NegInfinity);
}

// Fixes the layout on disk, so a change to the record or to the order of the chunks fails here
// before it makes saved scenes unreadable.
TEST_F(TornadoObjTest, SavesBothChunksByteForByte) {
  TornadoObj* obj = NewTornado();
  obj->destructBuilt = true;
  // Three unlike records: a plain one, one with a negative frame and negative x, and one with a
  // large x and all colour bits set. Wrong signs or lost high bits would show in at least one of
  // them.
  obj->bursts = {Burst(3, 1.5f, 0x00112233u), Burst(-7, -4.0f, 0xFE0000FFu),
                 Burst(120, 1e6f, 0xFFFFFFFFu)};
  ChunkRecorder rec;
  ASSERT_EQ(obj->Save(&rec), IO_OK);
  ASSERT_EQ(rec.chunks.size(), 2u);
  // The flag chunk comes before the bursts and holds the 32-bit integer 1. It is here because
  // destructBuilt was set above.
  EXPECT_EQ(rec.chunks[0].id, 0x7102);
  EXPECT_EQ(rec.chunks[0].bytes, (std::vector<uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(rec.chunks[1].id, 0x7101);
  const std::vector<uint8_t>& b = rec.chunks[1].bytes;
  // The count takes 4 bytes and a record takes 36: nine fields of 4 bytes (frame, three for the
  // centre, three for the half extents, count, colour). Three records make 108 bytes.
  ASSERT_EQ(b.size(), 4u + 108u);
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 4), (std::vector<uint8_t>{3, 0, 0, 0}));
  // Record 1 field by field, little-endian: frame, centre, half extents, count, colour.
  const uint8_t* r1 = b.data() + 4 + 36;
  // memcpy reads the values out of a plain byte buffer without depending on its alignment. The
  // offsets follow from the field sizes: count is at 4 + 12 + 12 = 28 and colour at 32.
  int32_t frame;
  float x, count;
  uint32_t colour;
  std::memcpy(&frame, r1, 4);
  std::memcpy(&x, r1 + 4, 4);
  std::memcpy(&count, r1 + 28, 4);
  std::memcpy(&colour, r1 + 32, 4);
  EXPECT_EQ(frame, -7);
  EXPECT_EQ(x, -4.0f);
  EXPECT_EQ(count, 1234.5f);
  EXPECT_EQ(colour, 0xFE0000FFu);
  EXPECT_EQ(r1[32], 0xFF) << "red in the lowest byte";

  // Loading sets the rebuild flag (the destruction is not in the file) and restores the
  // records bit for bit.
  TornadoObj* copy = NewTornado(nullptr, L"copy");
  ChunkPlayer player(rec.chunks);
  EXPECT_EQ(copy->Load(&player), IO_OK);
  EXPECT_TRUE(copy->rebuildAfterLoad);
  EXPECT_FALSE(copy->destructBuilt);
  ASSERT_EQ(copy->bursts.size(), 3u);
  // A bytewise comparison also covers the fields that are not checked one by one above. It works
  // because the 36 bytes of the record are filled by its nine fields, with no padding between
  // them.
  EXPECT_EQ(std::memcmp(copy->bursts.data(), obj->bursts.data(), 3 * sizeof(TnBurstEvent)), 0);
  // One close for each of the two chunks; a chunk left open would make the reader lose its place
  // in the stream.
  EXPECT_EQ(player.closes, 2);

  // Saved again, the same bytes.
  ChunkRecorder again;
  // Load left destructBuilt false, so it is set again here. That brings back the flag chunk and
  // keeps the bursts at index 1.
  copy->destructBuilt = true;
  ASSERT_EQ(copy->Save(&again), IO_OK);
  ASSERT_EQ(again.chunks.size(), 2u);
  EXPECT_EQ(again.chunks[1].bytes, rec.chunks[1].bytes);
}

// Separates two kinds of bad input. A count outside the accepted range makes Load pass over the
// chunk and still succeed, while a chunk too short for its count is an error. In both cases the
// bursts the object already had must survive, so the new records may replace the old ones only
// once the chunk has been read in full.
TEST_F(TornadoObjTest, DamagedBurstChunks) {
  const std::vector<uint8_t> good = [] {
    TornadoObj* obj = NewTornado(nullptr, L"source");
    obj->bursts = {Burst(1, 1, 1), Burst(2, 2, 2), Burst(3, 3, 3)};
    ChunkRecorder rec;
    obj->Save(&rec);
    // destructBuilt is false here, so no flag chunk is written and the bursts are at index 0, not
    // 1 as in the test above.
    return rec.chunks.at(0).bytes;
  }();
  // Puts another count in front of unchanged records. keep is the number of bytes to take from the
  // intact chunk and must be at least 4, or the memcpy would write past the end.
  auto withCount = [&](int32_t count, size_t keep) {
    std::vector<uint8_t> b(good.begin(), good.begin() + static_cast<long>(keep));
    std::memcpy(b.data(), &count, 4);
    return b;
  };
  // One damaged chunk with the result and burst count expected from Load: 3 means the records
  // replaced the old burst, 1 that the old one was kept.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    IOResult result;
    size_t bursts;  // after loading into an object that held one burst
  };
  // The intact chunk is 112 bytes long. A count of 4 would need 4 + 4 * 36 = 148, so it fails, as
  // does 9,999,999, the largest count below the skipped 10,000,000. Cutting 5 bytes leaves 107,
  // which ends inside the third record.
  const Case cases[] = {
      {"intact", good, IO_OK, 3},
      {"count 0 is skipped", withCount(0, good.size()), IO_OK, 1},
      {"negative count is skipped", withCount(-3, good.size()), IO_OK, 1},
      {"count 10,000,000 is skipped", withCount(10000000, good.size()), IO_OK, 1},
      {"count beyond the chunk", withCount(4, good.size()), IO_ERROR, 1},
      {"count 9,999,999 in a short chunk", withCount(9999999, good.size()), IO_ERROR, 1},
      {"truncated record", std::vector<uint8_t>(good.begin(), good.end() - 5), IO_ERROR, 1},
      {"no room for the count", {1, 0}, IO_ERROR, 1},
      {"empty chunk", {}, IO_ERROR, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TornadoObj* obj = NewTornado(nullptr, L"target");
    obj->bursts = {Burst(99, 9, 9)};
    // The damaged chunk sits between an id that the object does not write and an empty 0x7102. The
    // first must be passed over, and the last sets rebuildAfterLoad although it has no content, so
    // its presence alone is the signal. An error in the middle chunk must still be the final
    // result after the last one is read.
    ChunkPlayer player({{0x7103, {1, 2, 3}}, {0x7101, c.bytes}, {0x7102, {}}});
    EXPECT_EQ(obj->Load(&player), c.result);
    EXPECT_EQ(obj->bursts.size(), c.bursts);
    EXPECT_TRUE(obj->rebuildAfterLoad) << "later chunks are still read";
    EXPECT_EQ(player.closes, 3);
  }
}

TEST_F(TornadoObjTest, AFailedWriteIsReported) {
  TornadoObj* obj = NewTornado();
  // Without a burst Save would write nothing and could not meet the failing write.
  obj->bursts = {Burst(1, 1, 1)};
  ChunkRecorder rec;
  rec.failWrites = true;
  EXPECT_EQ(obj->Save(&rec), IO_ERROR);
}

// Goes through a real scene file, so the host's own saving of nodes, parameters and keys is used
// together with the object's chunks.
TEST_F(TornadoObjTest, SceneRoundTripKeepsParametersKeysAndBursts) {
  tn::test::TempDir dir;
  INode* node = nullptr;
  TornadoObj* obj = NewTornado(&node, L"storm");
  KeyPosition(node, 0, Point3(0, 0, 0));
  KeyPosition(node, 30, Point3(300, 0, 0));
  // With animation on, SetValue at frame 30 makes a key instead of changing the value for the
  // whole timeline. The default 600 therefore still holds at time 0, which is checked after
  // loading.
  AnimateOn();
  obj->pblock2->SetValue(tp::cloudBase, Frame(30), 1000.0f);
  AnimateOff();
  obj->pblock2->SetValue(tp::seed, 0, 77);
  obj->bursts = {Burst(5, 5, 0xFE123456u)};
  obj->destructBuilt = true;
  const std::wstring file = dir.Wide("scene.qscene");
  ASSERT_TRUE(Ip()->SaveToFile(file.c_str())) << Ip()->LastFileReport();
  // Empties the scene, so what is found below can only come from the file. The pointers node and
  // obj must not be used after this.
  Ip()->FileReset(TRUE);
  ASSERT_TRUE(Ip()->LoadFromFile(file.c_str())) << Ip()->LastFileReport();
  INode* loaded = Ip()->GetINodeByName(L"storm");
  ASSERT_NE(loaded, nullptr);
  TornadoObj* back = TornadoOfNode(loaded);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(tn::test::ParamInt(back, tp::seed), 77);
  EXPECT_NEAR(tn::test::ParamFloat(back, tp::cloudBase, Frame(30)), 1000.0f, 1e-3f);
  EXPECT_NEAR(tn::test::ParamFloat(back, tp::cloudBase, 0), 600.0f, 1e-3f);
  ASSERT_EQ(back->bursts.size(), 1u);
  EXPECT_EQ(back->bursts[0].burst.colour, 0xFE123456u);
  EXPECT_TRUE(back->rebuildAfterLoad);
  EXPECT_FALSE(back->destructBuilt);
  EXPECT_EQ(back->statusText, L"Ready.");
}

// Gives the source a value other than the default in each field that must not be carried over. A
// clone shares no simulation and no destruction with its source; it starts like a new object that
// has the same parameters and bursts.
TEST_F(TornadoObjTest, CloneKeepsBurstsAndParametersOnly) {
  INode* node = nullptr;
  TornadoObj* obj = NewTornado(&node);
  obj->bursts = {Burst(1, 1, 1), Burst(2, 2, 2)};
  obj->pblock2->SetValue(tp::coreRadius, 0, 55.0f);
  obj->statusText = L"Frame 40 / 100";
  obj->destruct = std::make_shared<TnDestruct>();
  obj->destructBuilt = true;
  obj->colliderBuilt = true;
  obj->colliderColumns = 4;
  obj->lastSimFrame = 40;
  obj->changeCounter = 9;

  DefaultRemapDir remap;
  auto* copy = dynamic_cast<TornadoObj*>(obj->Clone(remap));
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->pblock2, nullptr);
  // The clone needs a block of its own. With a shared one, editing one tornado would change the
  // other.
  EXPECT_NE(copy->pblock2, obj->pblock2);
  EXPECT_EQ(tn::test::ParamFloat(copy, tp::coreRadius), 55.0f);
  ASSERT_EQ(copy->bursts.size(), 2u);
  EXPECT_EQ(std::memcmp(copy->bursts.data(), obj->bursts.data(), 2 * sizeof(TnBurstEvent)), 0);
  EXPECT_EQ(copy->statusText, L"Ready.");
  EXPECT_FALSE(copy->destruct);
  EXPECT_FALSE(copy->destructBuilt || copy->colliderBuilt);
  EXPECT_EQ(copy->colliderColumns, 0);
  EXPECT_EQ(copy->lastSimFrame, INT_MIN);
  EXPECT_EQ(copy->sim, nullptr);
  // The copy's block is its own.
  copy->pblock2->SetValue(tp::coreRadius, 0, 12.0f);
  EXPECT_EQ(tn::test::ParamFloat(obj, tp::coreRadius), 55.0f);
  EXPECT_EQ(copy->pblock2->GetOwner(), copy);
  // The clone was never put on a node, so no scene cleanup reaches it and the test deletes it
  // itself.
  copy->DeleteMe();
}

TEST_F(TornadoObjTest, CreatingInAViewport) {
  ViewExp& view = Ip()->GetActiveViewExp();
  // A spacing of 10 makes the snapped point differ from the raw one, so a callback that skipped
  // snapping would place the node elsewhere.
  view.SetSnapSpacing(10.0f);
  std::wstring report;
  // One press places the node at the snapped point; the next move ends the creation.
  INode* node = host::CreateInteractively(
      &TheTornadoObjClassDesc(), view,
      {{MOUSE_POINT, IPoint2(23, 38)}, {MOUSE_MOVE, IPoint2(60, 80)}}, report);
  ASSERT_NE(node, nullptr) << platform::ToUtf8(report);
  const Point3 at = node->GetNodeTM(0).GetTrans();
  IPoint2 screen;
  const Point3 snapped = view.SnapPoint(IPoint2(23, 38), screen);
  EXPECT_EQ(at, snapped);
  EXPECT_NE(TornadoOfNode(node), nullptr);

  // Right-click cancels.
  EXPECT_EQ(host::CreateInteractively(&TheTornadoObjClassDesc(), view,
                                      {{MOUSE_POINT, IPoint2(1, 1)}, {MOUSE_ABORT, IPoint2(1, 1)}},
                                      report),
            nullptr);
  // The callback on its own.
  TornadoCreateCB& cb = TheTornadoCreateCB();
  // The remaining calls go straight to proc. A missing or dead view aborts, point 0 continues, and
  // point 1 stops the creation. MOUSE_FREEMOVE only continues.
  Matrix3 m;
  EXPECT_EQ(cb.proc(nullptr, MOUSE_POINT, 0, 0, IPoint2(0, 0), m), CREATE_ABORT);
  view.SetAlive(false);
  EXPECT_EQ(cb.proc(&view, MOUSE_POINT, 0, 0, IPoint2(0, 0), m), CREATE_ABORT);
  // The view must be alive again before the next calls, or they would abort as well.
  view.SetAlive(true);
  EXPECT_EQ(cb.proc(&view, MOUSE_POINT, 0, 0, IPoint2(0, 0), m), CREATE_CONTINUE);
  EXPECT_EQ(cb.proc(&view, MOUSE_POINT, 1, 0, IPoint2(5, 5), m), CREATE_STOP);
  EXPECT_EQ(cb.proc(&view, MOUSE_FREEMOVE, 1, 0, IPoint2(5, 5), m), CREATE_CONTINUE);
}

// The parameter block makes eleven rollouts and the object adds the About page, twelve titles in
// all. One dialog procedure serves whichever tornado is being edited, so its object pointer has to
// follow the selection and be cleared at the end.
TEST_F(TornadoObjTest, EditingOpensElevenRolloutsAndOneAboutPage) {
  TornadoObj* a = NewTornado(nullptr, L"a");
  TornadoObj* b = NewTornado(nullptr, L"b");
  auto* ip = static_cast<IObjParam*>(Ip());
  a->statusText = L"Simulated 40 frames.";
  a->BeginEditParams(ip, 0, nullptr);
  EXPECT_EQ(TheTornadoDlgProc().object, a);
  ASSERT_NE(a->pblock2->GetMap(tmap::simulation), nullptr);
  // These five rollouts route their messages to the shared procedure; the six in the next loop
  // have none.
  for (MapID id : {tmap::simulation, tmap::city, tmap::exporting, tmap::storm, tmap::look})
    EXPECT_EQ(a->pblock2->GetMap(id)->GetUserDlgProc(), &TheTornadoDlgProc()) << id;
  for (MapID id :
       {tmap::main, tmap::shape, tmap::wind, tmap::particles, tmap::hybrid, tmap::display})
    EXPECT_EQ(a->pblock2->GetMap(id)->GetUserDlgProc(), nullptr) << id;
  HWND sim = a->pblock2->GetMap(tmap::simulation)->GetHWnd();
  wchar_t text[128] = {};
  GetDlgItemTextW(sim, tctl::statusText, text, 128);
  // The status was set before the panel opened, so the text must have been filled in as the
  // rollout was created.
  EXPECT_STREQ(text, L"Simulated 40 frames.");
  std::vector<std::wstring> titles;
  for (const host::RollupPage& p : host::RollupPages()) titles.push_back(p.title);
  const std::vector<std::wstring> want = {L"QuorvaneTornado",
                                          L"Simulation",
                                          L"Shape",
                                          L"Wind",
                                          L"Particles",
                                          L"Hybrid Solver",
                                          L"City and Collision",
                                          L"Display",
                                          L"Storm and Lightning",
                                          L"Render Look",
                                          L"Export",
                                          L"About / Help"};
  // Compares the order as well as the names, since the pages are listed as the panel holds them.
  EXPECT_EQ(titles, want);
  const host::RollupPage* about = host::FindRollupPage(std::wstring(L"About / Help"));
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(about->flags & APPENDROLL_CLOSED);
  EXPECT_EQ(about->window, AboutRollupWindow());

  // Another tornado's panel right after: still one About page, the procedure follows.
  b->BeginEditParams(ip, 0, a);
  EXPECT_EQ(TheTornadoDlgProc().object, b);
  int abouts = 0;
  // Adds 1 for each page with this title. A second page would appear if opening b's panel did not
  // reuse or remove the one opened for a.
  for (const host::RollupPage& p : host::RollupPages()) abouts += p.title == L"About / Help";
  EXPECT_EQ(abouts, 1);

  b->EndEditParams(ip, 0, nullptr);
  // Ending the edit with no next object clears the pointer, so a late message cannot reach a
  // tornado that is no longer edited.
  EXPECT_EQ(TheTornadoDlgProc().object, nullptr);
  EXPECT_EQ(AboutRollupWindow(), nullptr);
  EXPECT_EQ(host::FindRollupPage(std::wstring(L"About / Help")), nullptr);
}

TEST_F(TornadoObjTest, AboutPageShowsTheVersionAndOpensItsLinks) {
  TornadoObj* obj = NewTornado();
  auto* ip = static_cast<IObjParam*>(Ip());
  obj->BeginEditParams(ip, 0, nullptr);
  HWND about = AboutRollupWindow();
  ASSERT_NE(about, nullptr);
  const std::wstring version = host::DialogItemText(about, 1501);
  // rfind with position 0 tests for a prefix. The rest of the text changes from build to build, so
  // only its length is compared with a sample.
  EXPECT_EQ(version.rfind(L"Version 1.0  -  build 20", 0), 0u) << platform::ToUtf8(version);
  EXPECT_EQ(version.size(), std::wstring(L"Version 1.0  -  build 2026-12-21").size());

  // Drops whatever was logged earlier, so that the four entries counted below come from the four
  // presses.
  host::ClearSinkLog();
  for (int id : {1502, 1503, 1504, 1505}) {
    INT_PTR handled = FALSE;
    EXPECT_TRUE(host::PressButton(about, id, &handled));
    EXPECT_EQ(handled, TRUE) << id;
  }
  ASSERT_EQ(host::SinkLog().size(), 4u);
  // The log holds one ShellOpen event per press, in the order of the presses, which is why entry 1
  // belongs to the second button.
  for (const host::SinkEvent& e : host::SinkLog()) EXPECT_EQ(e.kind, host::SinkEvent::Kind::ShellOpen);
  EXPECT_EQ(host::SinkLog()[1].text.rfind(L"mailto:", 0), 0u);
  obj->EndEditParams(ip, 0, nullptr);
  EXPECT_EQ(AboutRollupWindow(), nullptr);
}

}  // namespace
