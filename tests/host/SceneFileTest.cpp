/*
 * Saves scenes to memory or to disk, loads them back and compares, and feeds the loader damaged,
 * older and hand-built files. A full round trip runs BuildRichScene, a save, FileReset, a load and
 * ExpectRichScene in that order; without the reset, leftovers of the built scene could pass for
 * loaded ones. Several refusal tests first make a node named keep and then look for that same node
 * pointer, which shows that the failed load did not replace the scene. AsVersion1 and Handmade
 * produce files without a checksum, so that bad content reaches the checks behind it.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <numbers>

#include "host/ChunkWriter.h"
#include "host/KeyTrack.h"
#include "host/Scene.h"
#include "host/SceneFile.h"
#include "host/SceneFileChunks.h"
#include "platform/Text.h"
#include "tests/host/HostFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/WriterFaults.h"

using tn::test::BoxMesh;
using tn::test::ExpectNear;
using tn::test::HostTest;
using tn::test::MakeBoxNode;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// BuildRichScene and ExpectRichScene are a pair: a value changed in one has to change in the
// other, and a newly saved feature needs a line in both.
class SceneFileTest : public HostTest {
 protected:
  // A scene that uses every saved feature of the host.
  static void BuildRichScene() {
    Interface* ip = Ip();
    // The rate comes first because GetTicksPerFrame depends on it. At 24 frames a second a frame
    // is 4800 / 24 = 200 ticks, so the range below ends at 9600.
    SetFrameRate(24);
    ip->SetAnimRange(Interval(0, 48 * GetTicksPerFrame()));
    SetSystemUnitInfo(UNITS_CENTIMETERS, 1.0f);
    ip->SetCurrentRendererName(L"V-Ray 7");

    INode* ground = MakeBoxNode(L"ground", Point3(-50, -50, -1), Point3(50, 50, 0));
    Mesh& mesh = static_cast<TriObject*>(ground->GetObjectRef())->GetMesh();
    mesh.setMapSupport(1);
    // One map vertex for each of the eight corners of the box, so the faces can reuse their corner
    // indices as map indices. Vertex 5 gets u = 0.125 x 5 = 0.625, which ExpectRichScene looks up.
    mesh.setNumMapVerts(1, 8);
    for (int i = 0; i < 8; ++i) mesh.setMapVert(1, i, Point3(0.125f * i, 0.5f, 0));
    for (int f = 0; f < 12; ++f)
      mesh.mapFaces(1)[f].setTVerts(mesh.faces[f].v[0], mesh.faces[f].v[1], mesh.faces[f].v[2]);
    mesh.setNumVertCol(1);
    mesh.setNumVCFaces(12);
    mesh.vertCol[0] = Point3(1, 0.5f, 0.25f);
    ground->SetWireColor(RGB(92, 98, 84));
    ground->SetUserPropBuffer(L"QuorvaneTornadoIgnore = yes\r\nQuorvaneMass = 1200.5\r\n");
    ground->Hide(TRUE);
    // grass is used twice, here on ground and later in slot 2 of the multi material, so that the
    // file has to keep one shared material and not two equal ones.
    StdMat2* grass = NewDefaultStdMat();
    grass->SetName(L"grass");
    grass->SetDiffuse(Color(0.1f, 0.6f, 0.2f), 0);
    ground->SetMtl(grass);

    INode* mover = MakeBoxNode(L"mover", Point3(0, 0, 0), Point3(2, 2, 2));
    // With animation on, the two calls leave keys at 0 and 4800 ticks. Halfway, at 2400, the mover
    // should stand at x = 50, turned by 45 degrees.
    AnimateOn();
    mover->SetNodeTM(0, TransMatrix(Point3(0, 0, 0)));
    mover->SetNodeTM(4800, RotateZMatrix(kPi / 2) * TransMatrix(Point3(100, 0, 0)));
    AnimateOff();
    // The offset moves the object but not the node, so it shows in GetObjectTM and not in
    // GetNodeTM.
    mover->SetObjOffsetPos(Point3(0, 0, 1));
    INode* rider = MakeBoxNode(L"rider", Point3(0, 0, 0), Point3(1, 1, 1), Point3(0, 0, 5));
    // The 1 keeps the rider's world position (0, 0, 5) while it changes parent. It then follows
    // the mover and reaches (100, 0, 5) at 4800; the turn about z does not move it, as it sits on
    // the axis.
    mover->AttachChild(rider, 1);
    // twin gets the mover's own object, not a copy, so the save has to write one object with two
    // users.
    INode* twin = ip->CreateObjectNode(mover->GetObjectRef(), L"twin");
    twin->SetTarget(ground);
    Control* vis = NewDefaultFloatController();
    IKeyControl* keys = GetKeyControlInterface(vis);
    ILinFloatKey k;
    // Visibility falls from 1 to 0 between frames 9 and 10, that is from 1800 to 2000 ticks, so it
    // is 0.5 at 1900.
    k.time = 9 * GetTicksPerFrame();
    k.val = 1.0f;
    keys->AppendKey(&k);
    k.time = 10 * GetTicksPerFrame();
    k.val = 0.0f;
    keys->AppendKey(&k);
    twin->SetVisController(vis);
    MultiMtl* multi = NewDefaultMultiMtl();
    multi->SetName(L"QuorvaneTornado");
    // Slot 1 is left empty on purpose: a null sub-material has to come back as null, with slot 2
    // still in its place.
    multi->SetNumSubMtls(3);
    MSTR slot = L"grass slot";
    multi->SetSubMtlAndName(2, grass, slot);
    multi->SetSubMtl(0, NewDefaultStdMat());
    twin->SetMtl(multi);

    auto* light =
        static_cast<GenLight*>(CreateInstance(LIGHT_CLASS_ID, Class_ID(OMNI_LIGHT_CLASS_ID, 0)));
    light->SetIntensity(0, 2.5f);
    light->SetRGBColor(0, Point3(1, 0.9f, 0.8f));
    light->SetUseLight(FALSE);
    ip->CreateObjectNode(light, L"sun");
    auto* camera = static_cast<CameraObject*>(
        CreateInstance(CAMERA_CLASS_ID, Class_ID(SIMPLE_CAM_CLASS_ID, 0)));
    AnimateOn();
    camera->SetFOV(0, 1.0f);
    camera->SetFOV(4800, 0.5f);
    AnimateOff();
    ip->CreateObjectNode(camera, L"cam");
    // marker is made before the aimed camera, which needs it as its target.
    INode* marker = ip->CreateObjectNode(
        static_cast<Object*>(CreateInstance(HELPER_CLASS_ID, Class_ID(POINTHELP_CLASS_ID, 0))),
        L"marker");
    auto* aimed = static_cast<CameraObject*>(
        CreateInstance(CAMERA_CLASS_ID, Class_ID(LOOKAT_CAM_CLASS_ID, 0)));
    aimed->SetFOV(0, 1.2f);
    ip->CreateObjectNode(aimed, L"aimed")->SetTarget(marker);
    ip->GetRootNode()->SetUserPropString(L"scene", L"root props");
    ip->SetTime(960);  // last: attaching with keepTM works at the current time
  }

  // Uses EXPECT because ASSERT cannot stand in a function that returns a value. After a failed
  // save the caller still gets whatever is in bytes, and the test is already marked as failed.
  static std::vector<std::uint8_t> Save() {
    std::vector<std::uint8_t> bytes;
    std::wstring report;
    EXPECT_TRUE(host::SaveSceneToMemory(bytes, report)) << report;
    return bytes;
  }

  // Pointers that are used further on are checked with ASSERT, plain values with EXPECT. A failed
  // ASSERT leaves this function only, and the calling test goes on with its next line.
  static void ExpectRichScene() {
    Interface* ip = Ip();
    EXPECT_EQ(GetFrameRate(), 24);
    EXPECT_EQ(ip->GetAnimRange(), Interval(0, 48 * 200));
    EXPECT_EQ(ip->GetTime(), 960);
    // One unit is one centimetre, which is 0.01 metres.
    EXPECT_DOUBLE_EQ(GetSystemUnitScale(UNITS_METERS), 0.01);
    MSTR rendererName;
    ip->GetCurrentRenderer()->GetClassName(rendererName);
    EXPECT_EQ(rendererName, L"V-Ray 7");
    MSTR rootProp;
    EXPECT_TRUE(ip->GetRootNode()->GetUserPropString(L"scene", rootProp));
    EXPECT_EQ(rootProp, L"root props");

    INode* ground = ip->GetINodeByName(L"ground");
    INode* mover = ip->GetINodeByName(L"mover");
    INode* rider = ip->GetINodeByName(L"rider");
    INode* twin = ip->GetINodeByName(L"twin");
    ASSERT_TRUE(ground && mover && rider && twin);
    INode* root = ip->GetRootNode();
    // Eight nodes were made, but rider hangs under mover, so the root has seven children. Their
    // order has to survive as well.
    ASSERT_EQ(root->NumberOfChildren(), 7);
    const wchar_t* order[] = {L"ground", L"mover", L"twin", L"sun", L"cam", L"marker", L"aimed"};
    for (int i = 0; i < 7; ++i) EXPECT_STREQ(root->GetChildNode(i)->GetName(), order[i]);
    EXPECT_EQ(rider->GetParentNode(), mover);

    const Mesh expected = [] {
      Mesh m = BoxMesh(Point3(-50, -50, -1), Point3(50, 50, 0));
      return m;
    }();
    const Mesh& mesh = static_cast<TriObject*>(ground->GetObjectRef())->GetMesh();
    EXPECT_EQ(mesh.getNumFaces(), 12);
    EXPECT_EQ(mesh.faces[7].getMatID(), 3);
    EXPECT_EQ(mesh.faces[7].getSmGroup(), expected.faces[7].getSmGroup());
    EXPECT_EQ(mesh.getNumMapVerts(1), 8);
    ExpectNear(mesh.Map(1).tv[5], Point3(0.625f, 0.5f, 0));
    ExpectNear(mesh.vertCol[0], Point3(1, 0.5f, 0.25f));
    EXPECT_EQ(ground->GetWireColor(), RGB(92, 98, 84));
    MSTR props;
    ground->GetUserPropBuffer(props);
    EXPECT_EQ(props, L"QuorvaneTornadoIgnore = yes\r\nQuorvaneMass = 1200.5\r\n");
    EXPECT_TRUE(ground->IsNodeHidden());
    ASSERT_NE(ground->GetMtl(), nullptr);
    EXPECT_EQ(ground->GetMtl()->GetName(), L"grass");
    EXPECT_FLOAT_EQ(ground->GetMtl()->GetDiffuse().g, 0.6f);

    ExpectNear(mover->GetNodeTM(2400).GetTrans(), Point3(50, 0, 0));
    // Half of the quarter turn is 45 degrees, so the first axis points along (0.707, 0.707, 0).
    ExpectNear(mover->GetNodeTM(2400).GetRow(0), Point3(std::cos(kPi / 4), std::sin(kPi / 4), 0));
    ExpectNear(rider->GetNodeTM(4800).GetTrans(), Point3(100, 0, 5));
    ExpectNear(mover->GetObjectTM(0).GetTrans(), Point3(0, 0, 1));
    EXPECT_TRUE(mover->GetTMController()->IsAnimated());
    // Compares pointers: two equal objects would mean that the load had split the shared one.
    EXPECT_EQ(mover->GetObjectRef(), twin->GetObjectRef());  // still one shared object
    EXPECT_EQ(twin->GetTarget(), ground);
    EXPECT_FLOAT_EQ(twin->GetVisibility(9 * 200 + 100), 0.5f);

    auto* multi = dynamic_cast<MultiMtl*>(twin->GetMtl());
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(multi->NumSubMtls(), 3);
    EXPECT_EQ(multi->GetSubMtl(1), nullptr);
    EXPECT_EQ(multi->GetSubMtl(2), ground->GetMtl());  // the same material object
    EXPECT_EQ(multi->GetSubMtlSlotName(2), L"grass slot");
    EXPECT_NE(multi->GetSubMtl(0), nullptr);

    auto* light = dynamic_cast<GenLight*>(ip->GetINodeByName(L"sun")->GetObjectRef());
    ASSERT_NE(light, nullptr);
    EXPECT_FLOAT_EQ(light->GetIntensity(0), 2.5f);
    EXPECT_FALSE(light->GetUseLight());
    ExpectNear(light->GetRGBColor(0), Point3(1, 0.9f, 0.8f));
    auto* camera = dynamic_cast<CameraObject*>(ip->GetINodeByName(L"cam")->GetObjectRef());
    ASSERT_NE(camera, nullptr);
    // Halfway between the keys 1.0 at 0 and 0.5 at 4800.
    EXPECT_FLOAT_EQ(camera->GetFOV(2400), 0.75f);
    EXPECT_EQ(ip->GetINodeByName(L"marker")->GetObjectRef()->SuperClassID(), HELPER_CLASS_ID);
    INode* aimed = ip->GetINodeByName(L"aimed");
    ASSERT_NE(aimed, nullptr);
    EXPECT_EQ(aimed->GetObjectRef()->ClassID(), Class_ID(LOOKAT_CAM_CLASS_ID, 0));
    EXPECT_FLOAT_EQ(dynamic_cast<CameraObject*>(aimed->GetObjectRef())->GetFOV(0), 1.2f);
    EXPECT_EQ(aimed->GetTarget(), ip->GetINodeByName(L"marker"));
  }
};

TEST_F(SceneFileTest, TheFileStartsWithItsMagicAndVersionAndEndsWithItsChecksum) {
  const std::vector<std::uint8_t> bytes = Save();
  ASSERT_GE(bytes.size(), host::kSceneHeaderBytes + 12);
  EXPECT_EQ(std::memcmp(bytes.data(), "QTNSCENE", 8), 0);
  EXPECT_EQ(host::ReadU32(bytes.data() + 8), 2u);
  EXPECT_EQ(host::ReadU32(bytes.data() + 12), 0u);
  EXPECT_EQ(host::ReadU16(bytes.data() + 16), host::scenefile::kSettings);
  EXPECT_EQ(host::ReadU16(bytes.data() + 18), host::kChunkContainerFlag);
  // The last four bytes hold the checksum, taken over everything before them, the header included.
  const size_t body = bytes.size() - 4;
  EXPECT_EQ(host::ReadU32(bytes.data() + body), crc32(0L, bytes.data(), uInt(body)));
}

// The same scene in the format before the checksum: version 1, no trailer.
std::vector<std::uint8_t> AsVersion1(std::vector<std::uint8_t> bytes) {
  // Both steps are needed. Cutting the four checksum bytes alone would leave a version 2 file
  // whose last four content bytes stand where the checksum belongs.
  bytes.resize(bytes.size() - 4);
  bytes[8] = 1;
  return bytes;
}

TEST_F(SceneFileTest, EveryFlippedBitIsRefusedAndChangesNothing) {
  BuildRichScene();
  const std::vector<std::uint8_t> bytes = Save();
  Ip()->FileReset(TRUE);
  INode* keep = MakeBoxNode(L"keep", Point3(0, 0, 0), Point3(1, 1, 1));
  const std::vector<std::uint8_t> before = Save();
  size_t loaded = 0;
  // Goes through the header too. The version is 2, binary 10, and one flipped bit can make it 3 or
  // 0 but not 1, so no single flip turns the file into the old format that has no checksum.
  for (size_t bit = 0; bit < bytes.size() * 8; ++bit) {
    std::vector<std::uint8_t> bad = bytes;
    bad[bit / 8] ^= std::uint8_t(1u << (bit % 8));
    std::wstring report;
    if (host::LoadSceneFromMemory(bad.data(), bad.size(), report)) ++loaded;
  }
  // Counting the loads and checking once gives one message with the total, not one for each bad
  // bit.
  EXPECT_EQ(loaded, 0u) << "of " << bytes.size() * 8 << " flips";
  EXPECT_EQ(Ip()->GetINodeByName(L"keep"), keep);
  // Equal bytes show that nothing that gets saved has changed, which goes further than finding
  // keep.
  EXPECT_EQ(Save(), before);

  std::vector<std::uint8_t> bad = bytes;
  // A byte in the middle leaves the magic and the version intact, so the report has to be the one
  // about the checksum.
  bad[bytes.size() / 2] ^= 1;
  std::wstring report;
  EXPECT_FALSE(host::LoadSceneFromMemory(bad.data(), bad.size(), report));
  EXPECT_EQ(report,
            L"The scene file is damaged: its checksum does not match its contents. Nothing was "
            L"loaded.");
  // 19 bytes end inside the first chunk header: the 16 header bytes and the chunk id are there,
  // but the flags at 18 lack their second byte.
  EXPECT_FALSE(host::LoadSceneFromMemory(bytes.data(), 19, report));
  EXPECT_NE(report.find(L"damaged"), std::wstring::npos);
}

TEST_F(SceneFileTest, AFileOfTheFormatBeforeTheChecksumStillLoads) {
  BuildRichScene();
  const std::vector<std::uint8_t> bytes = Save();
  Ip()->FileReset(TRUE);
  const std::vector<std::uint8_t> old = AsVersion1(bytes);
  std::wstring report;
  ASSERT_TRUE(host::LoadSceneFromMemory(old.data(), old.size(), report)) << report;
  ExpectRichScene();
  // The old file carries the same content, so saving it again has to restore the version and the
  // checksum exactly.
  EXPECT_EQ(Save(), bytes);  // saved again in the new format
}

TEST_F(SceneFileTest, EverySavedFeatureRoundTrips) {
  BuildRichScene();
  const std::vector<std::uint8_t> bytes = Save();
  // Read before the reset, which removes the node. The loaded mover has to answer to the same
  // number.
  const ULONG moverHandle = Ip()->GetINodeByName(L"mover")->GetHandle();
  Ip()->FileReset(TRUE);
  EXPECT_EQ(Ip()->GetINodeByName(L"mover"), nullptr);
  std::wstring report;
  // The path is only a label here, as the bytes come from memory; the interface reports it
  // afterwards as the current file.
  ASSERT_TRUE(host::LoadSceneFromMemory(bytes.data(), bytes.size(), report, L"/tmp/x.qscene"))
      << report;
  ExpectRichScene();
  EXPECT_EQ(Ip()->GetINodeByHandle(moverHandle), Ip()->GetINodeByName(L"mover"));
  EXPECT_EQ(Ip()->GetCurFilePath(), L"/tmp/x.qscene");
  EXPECT_EQ(Ip()->GetCurFileName(), L"x.qscene");
  // Saving the loaded scene gives the same bytes.
  EXPECT_EQ(Save(), bytes);
}

TEST_F(SceneFileTest, FilesAreWrittenWholeAndRead) {
  tn::test::TempDir dir;
  BuildRichScene();
  const std::wstring path = dir.Wide("scene.qscene");
  ASSERT_TRUE(Ip()->SaveToFile(path.c_str())) << Ip()->LastFileReport();
  EXPECT_EQ(Ip()->GetCurFilePath(), path);
  // A finished save leaves no temporary file beside the scene.
  EXPECT_FALSE(tn::test::HasTemporaries(dir));
  Ip()->FileReset(TRUE);
  ASSERT_TRUE(Ip()->LoadFromFile(path.c_str())) << Ip()->LastFileReport();
  ExpectRichScene();
  EXPECT_FALSE(Ip()->LoadFromFile(dir.Wide("missing.qscene").c_str()));
  EXPECT_NE(Ip()->LastFileReport().find(L"Cannot open"), std::wstring::npos);
}

TEST_F(SceneFileTest, ATruncatedFileLoadsNothingAndKeepsTheScene) {
  BuildRichScene();
  const std::vector<std::uint8_t> bytes = Save();
  Ip()->FileReset(TRUE);
  INode* keep = MakeBoxNode(L"keep", Point3(0, 0, 0), Point3(1, 1, 1), Point3(1, 2, 3));
  // 25 differs from the 24 stored in the file, so settings applied before the load fails would
  // show at the end.
  SetFrameRate(25);
  INode* root = Ip()->GetRootNode();
  // Tries every length from 0 to one byte short of the whole file. ASSERT stops at the first bad
  // length, where EXPECT could repeat the same failure for each later one.
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::wstring report;
    ASSERT_FALSE(host::LoadSceneFromMemory(bytes.data(), n, report)) << "cut at " << n;
    ASSERT_FALSE(report.empty());
    ASSERT_EQ(Ip()->GetRootNode(), root);
    ASSERT_EQ(root->NumberOfChildren(), 1);
    ASSERT_EQ(root->GetChildNode(0), keep);
  }
  EXPECT_EQ(GetFrameRate(), 25);
  ExpectNear(keep->GetNodeTM(0).GetTrans(), Point3(1, 2, 3));
  std::wstring report;
  // One missing byte is the smallest cut; it has to be reported as damage.
  host::LoadSceneFromMemory(bytes.data(), bytes.size() - 1, report);
  EXPECT_NE(report.find(L"damaged"), std::wstring::npos) << report;
}

TEST_F(SceneFileTest, DamagedBytesNeverCrashAndFailuresKeepTheScene) {
  BuildRichScene();
  // Without the checksum the damage reaches the readers of the chunks.
  const std::vector<std::uint8_t> bytes = AsVersion1(Save());
  Ip()->FileReset(TRUE);
  INode* keep = MakeBoxNode(L"keep", Point3(0, 0, 0), Point3(1, 1, 1));
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::vector<std::uint8_t> bad = bytes;
    // Flips four bits of the byte, so the value always changes. A load may succeed or fail here:
    // the test asks that it does not crash, and that a failure gives a report and leaves keep
    // alone.
    bad[i] ^= 0xA5;
    std::wstring report;
    if (host::LoadSceneFromMemory(bad.data(), bad.size(), report)) {
      // Some bytes (a colour, a key value) can change without harm; start again from ours.
      Ip()->FileReset(TRUE);
      // The successful load and the reset have both replaced the scene, so the old pointer is
      // stale and keep has to be set anew.
      keep = MakeBoxNode(L"keep", Point3(0, 0, 0), Point3(1, 1, 1));
      continue;
    }
    ASSERT_FALSE(report.empty());
    ASSERT_EQ(Ip()->GetINodeByName(L"keep"), keep) << "byte " << i;
  }
}

TEST_F(SceneFileTest, ForeignNewerAndUnknownClassFilesAreRefused) {
  std::vector<std::uint8_t> bytes = Save();
  std::wstring report;
  std::vector<std::uint8_t> foreign = bytes;
  foreign[0] = 'X';
  EXPECT_FALSE(host::LoadSceneFromMemory(foreign.data(), foreign.size(), report));
  EXPECT_EQ(report, L"This is not a QuorvaneTornado scene file.");
  std::vector<std::uint8_t> newer = bytes;
  // 3 is one above the current version. The checksum no longer fits either, but the report has to
  // name the format, so the version has to be judged first.
  newer[8] = 3;
  EXPECT_FALSE(host::LoadSceneFromMemory(newer.data(), newer.size(), report));
  EXPECT_NE(report.find(L"format 3"), std::wstring::npos);
}

// Writes a scene file from hand-made records, for files the host would never write.
struct Rec {
  SClass_ID sclass;
  Class_ID cid;
  // Indices into the list of records, counted from 0. Nothing is checked here, so a test can name
  // a record that does not exist.
  std::vector<std::int32_t> refs;
  // 0 means that no handle is written.
  ULONG handle = 0;
};

// Builds a file with the real ChunkWriter but without a scene behind it, so the records may
// contradict each other. tree lists pairs of node and parent index, and a parent of -1 marks the
// root.
std::vector<std::uint8_t> Handmade(const std::vector<Rec>& recs,
                                   const std::vector<std::pair<int, int>>& tree) {
  using namespace host::scenefile;
  host::ChunkWriter w;
  // The 1 after the magic is the version. The old format needs no checksum, so the bytes can go to
  // the loader as they are.
  std::uint8_t header[16] = {'Q', 'T', 'N', 'S', 'C', 'E', 'N', 'E', 1, 0, 0, 0, 0, 0, 0, 0};
  w.WriteRaw(header, 16);
  ULONG nb = 0;
  w.BeginChunk(kSettings);
  w.EndChunk();
  w.BeginChunk(kObjects);
  for (const Rec& r : recs) {
    w.BeginChunk(kObject);
    const std::uint32_t cls[3] = {r.sclass, r.cid.PartA(), r.cid.PartB()};
    w.BeginChunk(kObjectClass);
    w.Write(cls, 12, &nb);
    w.EndChunk();
    // The count goes first, then the indices: refs {2} becomes 1, 2, which is 8 bytes.
    std::vector<std::int32_t> refs{static_cast<std::int32_t>(r.refs.size())};
    refs.insert(refs.end(), r.refs.begin(), r.refs.end());
    w.BeginChunk(kObjectRefs);
    w.Write(refs.data(), static_cast<ULONG>(refs.size() * 4), &nb);
    w.EndChunk();
    w.BeginChunk(kObjectData);
    if (r.handle) {
      w.BeginChunk(0x0110);
      w.Write(&r.handle, 4, &nb);
      w.EndChunk();
    }
    w.EndChunk();
    w.EndChunk();
  }
  w.EndChunk();
  // The same layout with pairs: {0, -1}, {1, 0} becomes 2, 0, -1, 1, 0, which is 20 bytes.
  std::vector<std::int32_t> t{static_cast<std::int32_t>(tree.size())};
  for (auto [node, parent] : tree) t.push_back(node), t.push_back(parent);
  w.BeginChunk(kHierarchy);
  w.Write(t.data(), static_cast<ULONG>(t.size() * 4), &nb);
  w.EndChunk();
  EXPECT_TRUE(w.Finish());
  return w.Bytes();
}

TEST_F(SceneFileTest, ImpossibleGraphsAreRefusedBeforeAnythingIsMade) {
  const Rec root{BASENODE_CLASS_ID, BASENODE_CLASSID, {}};
  const Rec floatCtrl{CTRL_FLOAT_CLASS_ID, Class_ID(LININTERP_FLOAT_CLASS_ID, 0), {}};
  // Each case breaks one rule, and expect is a piece of the report that belongs to that rule, so a
  // refusal for another reason fails the test. In the loop case records 1 and 2 refer to each
  // other; in the case of the parent after its child, node 1 names parent 2, which the tree lists
  // later.
  struct Case {
    const char* name;
    std::vector<Rec> recs;
    std::vector<std::pair<int, int>> tree;
    const wchar_t* expect;
  } cases[] = {
      {"loop",
       {root,
        {CTRL_MATRIX3_CLASS_ID, Class_ID(PRS_CONTROL_CLASS_ID, 0), {2}},
        {CTRL_MATRIX3_CLASS_ID, Class_ID(PRS_CONTROL_CLASS_ID, 0), {1}}},
       {{0, -1}},
       L"loop"},
      {"unused object", {root, floatCtrl}, {{0, -1}}, L"not used"},
      {"reference out of range",
       {{BASENODE_CLASS_ID, BASENODE_CLASSID, {7}}},
       {{0, -1}},
       L"does not exist"},
      {"node outside the tree",
       {root, {BASENODE_CLASS_ID, BASENODE_CLASSID, {}, 5}},
       {{0, -1}},
       L"not in the node tree"},
      {"repeated handle",
       {root,
        {BASENODE_CLASS_ID, BASENODE_CLASSID, {}, 5},
        {BASENODE_CLASS_ID, BASENODE_CLASSID, {}, 5}},
       {{0, -1}, {1, 0}, {2, 0}},
       L"handle"},
      {"parent after child",
       {root,
        {BASENODE_CLASS_ID, BASENODE_CLASSID, {}, 5},
        {BASENODE_CLASS_ID, BASENODE_CLASSID, {}, 6}},
       {{0, -1}, {1, 2}, {2, 0}},
       L"known parent"},
      {"wrong kind in a slot",
       {{BASENODE_CLASS_ID, BASENODE_CLASSID, {1}}, floatCtrl},
       {{0, -1}},
       L"cannot hold"},
      {"unknown class",
       {{BASENODE_CLASS_ID, BASENODE_CLASSID, {1}},
        {GEOMOBJECT_CLASS_ID, Class_ID(0x1234, 0x5678), {}}},
       {{0, -1}},
       L"needs the class (0x00001234, 0x00005678)"},
  };
  INode* keep = MakeBoxNode(L"keep", Point3(0, 0, 0), Point3(1, 1, 1));
  for (const Case& c : cases) {
    // Adds the name of the case to any failure in the loop body.
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> bytes = Handmade(c.recs, c.tree);
    std::wstring report;
    EXPECT_FALSE(host::LoadSceneFromMemory(bytes.data(), bytes.size(), report));
    EXPECT_NE(report.find(c.expect), std::wstring::npos) << platform::ToUtf8(report);
    EXPECT_EQ(Ip()->GetINodeByName(L"keep"), keep);
  }
  // The smallest valid file: a root and one node.
  const std::vector<std::uint8_t> ok =
      Handmade({root, {BASENODE_CLASS_ID, BASENODE_CLASSID, {}, 9}}, {{0, -1}, {1, 0}});
  // This file shares the builder with the bad ones, so its success shows that they were refused
  // for their content and not for a mistake in Handmade.
  std::wstring report;
  EXPECT_TRUE(host::LoadSceneFromMemory(ok.data(), ok.size(), report)) << platform::ToUtf8(report);
  EXPECT_NE(Ip()->GetINodeByHandle(9), nullptr);
}

// An object of a class no descriptor knows cannot be saved, and an old file stays whole.
class Unregistered : public GeomObject {
 public:
  Class_ID ClassID() override { return Class_ID(0x7e57, 0x99); }
  // The save report has to contain this name, so that a user can tell which object stands in the
  // way.
  void GetClassName(MSTR& s, bool) const override { s = L"Unregistered"; }
};

TEST_F(SceneFileTest, UnsavableObjectsFailTheSaveAndKeepTheOldFile) {
  tn::test::TempDir dir;
  const std::wstring path = dir.Wide("old.qscene");
  // The first save has to succeed, so that there is a whole file to lose.
  ASSERT_TRUE(Ip()->SaveToFile(path.c_str()));
  const auto oldSize = std::filesystem::file_size(dir.File("old.qscene"));
  Ip()->CreateObjectNode(new Unregistered, L"odd");
  EXPECT_FALSE(Ip()->SaveToFile(path.c_str()));
  EXPECT_NE(Ip()->LastFileReport().find(L"Unregistered"), std::wstring::npos);
  // The failed save used the same path, so an unchanged size shows that it did not cut or replace
  // the file.
  EXPECT_EQ(std::filesystem::file_size(dir.File("old.qscene")), oldSize);
  EXPECT_FALSE(tn::test::HasTemporaries(dir));
}

TEST_F(SceneFileTest, EveryFaultOfTheReplaceKeepsTheOldFile) {
  tn::test::TempDir dir;
  const std::wstring path = dir.Wide("f.qscene");
  // The callback saves to the same path each time. When next is set it builds the rich scene
  // first, so that the save has new content to put in place of the old file.
  EXPECT_EQ(tn::test::ExpectFaultsKeepTheOldFile(dir, "f.qscene",
                                                 [&](bool next) {
                                                   if (next) BuildRichScene();
                                                   return Ip()->SaveToFile(path.c_str());
                                                 }),
            0);
}

}  // namespace
