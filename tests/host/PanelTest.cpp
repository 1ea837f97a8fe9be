/*
 * Tests the parameter rollouts of an object from opening to closing, with the host's simulated
 * dialogs in place of a user. Open creates one map with a dialog for each of the two rollouts, and
 * Main and More look up their windows. Input made through the host functions travels from a
 * control to the parameter block, then to the accessor that Acc() records, and on to an installed
 * user procedure. The last tests cover plain rollout pages, the editor dialog and the dialog text
 * calls.
 */
#include <gtest/gtest.h>

#include "tests/host/ParamFixture.h"

namespace tn::test {
namespace {

// One call of the dialog procedure as it arrived, without its LPARAM.
struct Message {
  TimeValue t;
  IParamMap2* map;
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
};

// Records every message it gets and answers TRUE to the go button alone, so a test can see both
// the order of messages and the returned value.
class RecordingProc : public ParamMap2UserDlgProc {
 public:
  INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam,
                  LPARAM) override {
    messages.push_back({t, map, hWnd, msg, wParam});
    if (msg == WM_COMMAND && LOWORD(wParam) == kGoButton) {
      // Leaves a visible trace in the dialog, which shows that the procedure was given a window it
      // can write to.
      SetDlgItemTextW(hWnd, kStatusText, L"went");
      return TRUE;
    }
    return FALSE;
  }
  // The procedure is a member of the fixture, so it counts the request and does not free itself.
  void DeleteThis() override { ++deletes; }
  int Count(UINT msg) const {
    int n = 0;
    for (const Message& m : messages) n += m.msg == msg ? 1 : 0;
    return n;
  }

  std::vector<Message> messages;
  int deletes = 0;
};

// Each test starts with a new object in a node and its panel closed, so values can be set before
// the controls are filled.
class PanelTest : public ParamTest {
 protected:
  void SetUp() override {
    ParamTest::SetUp();
    thing_ = new ParamThing;
    node_ = Ip()->CreateObjectNode(thing_, L"thing");
    pb_ = thing_->GetParamBlock(0);
  }
  // Both pass the same flags and interface, as the object's begin and end of editing belong
  // together.
  void Open() { thing_->BeginEditParams(static_cast<IObjParam*>(Ip()), 0, nullptr); }
  void Close() { thing_->EndEditParams(static_cast<IObjParam*>(Ip()), 0, nullptr); }
  // Looked up through the map on each call, so the panel must be open: a closed one has no map to
  // ask. A test that needs the handle after closing has to copy it first.
  HWND Main() { return pb_->GetMap(0)->GetHWnd(); }
  HWND More() { return pb_->GetMap(1)->GetHWnd(); }

  ParamThing* thing_ = nullptr;
  INode* node_ = nullptr;
  // The thing's first parameter block; it owns the values that the controls show.
  IParamBlock2* pb_ = nullptr;
  // Outlives the maps, which are closed in TearDown.
  RecordingProc proc;
};

TEST_F(PanelTest, MapsExistOnlyWhileThePanelIsOpen) {
  EXPECT_EQ(pb_->GetMap(0), nullptr);
  Open();
  ASSERT_NE(pb_->GetMap(0), nullptr);
  ASSERT_NE(pb_->GetMap(1), nullptr);
  // An ID that no rollout declares gives null even while the panel is open.
  EXPECT_EQ(pb_->GetMap(7), nullptr);
  EXPECT_EQ(ThingDesc().GetParamMap(&ThingBlockDesc(), 1), pb_->GetMap(1));
  EXPECT_TRUE(IsWindow(Main()));
  // The rollouts in declared order, titled by their strings.
  const std::vector<host::RollupPage> pages = host::RollupPages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].title, L"Main");
  EXPECT_EQ(pages[1].title, L"More");
  EXPECT_EQ(pages[0].map, pb_->GetMap(0));
  // Opening again changes nothing.
  Open();
  EXPECT_EQ(host::RollupPages().size(), 2u);
  // Kept across Close to show that the window itself is gone and not just its map.
  const HWND main = Main();
  Close();
  EXPECT_EQ(pb_->GetMap(0), nullptr);
  EXPECT_EQ(pb_->GetMap(1), nullptr);
  EXPECT_FALSE(IsWindow(main));
  EXPECT_TRUE(host::RollupPages().empty());
  EXPECT_EQ(host::OpenDialogCount(), 0);
}

TEST_F(PanelTest, ControlsShowTheValues) {
  INode* a = MakeBoxNode(L"house", Point3(0, 0, 0), Point3(1, 1, 1));
  INode* one[] = {a};
  // Appended before opening, so the list has to be filled from the block when the dialog is
  // created.
  pb_->Append(kTargets, 1, one);
  Open();
  // Floats are shown with three decimals.
  EXPECT_EQ(host::DialogItemText(More(), kWidthEdit), L"2.500");
  EXPECT_EQ(host::DialogItemText(More(), kCountEdit), L"7");
  EXPECT_EQ(IsDlgButtonChecked(More(), kOnCheck), BST_CHECKED);
  const host::DialogControl* combo = host::FindControl(More(), kModeCombo);
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->items, (std::vector<std::wstring>{L"Box", L"Sphere", L"Cone"}));
  // The selection counts from zero, so 1 is Sphere.
  EXPECT_EQ(combo->selection, 1);
  EXPECT_EQ(IsDlgButtonChecked(More(), kRadio2), BST_CHECKED);
  EXPECT_EQ(host::DialogItemText(Main(), kShapePick), L"None picked");
  EXPECT_EQ(host::FindControl(Main(), kTargetList)->items, std::vector<std::wstring>{L"house"});
  EXPECT_EQ(host::DialogItemText(Main(), kTargetAdd), L"ADD");
  // A write shows at once.
  pb_->SetValue(kWidth, 0, 4.25f);
  EXPECT_EQ(host::DialogItemText(More(), kWidthEdit), L"4.250");
}

// UI input is clamped to the range; the block's own writes are not (see ParamBlockTest).
TEST_F(PanelTest, SpinnerInputIsClampedAndWrittenOnce) {
  Open();
  // typed is a float even for the integer parameter, because the spinner takes any number and the
  // conversion is part of the test.
  struct Case {
    int control;
    float typed;
    ParamID id;
    float want;
  };
  // Width is held between 0.5 and 10, so 40 becomes 10 and 0.1 becomes 0.5. Count is held between
  // 1 and 20 and rounded, so 3.6 becomes 4 and -8 becomes 1. The edit field and its spinner lead
  // to the same parameter.
  const Case cases[] = {
      {kWidthEdit, 40.0f, kWidth, 10.0f}, {kWidthSpin, 0.1f, kWidth, 0.5f},
      {kWidthEdit, 3.25f, kWidth, 3.25f}, {kCountEdit, 3.6f, kCount, 4.0f},
      {kCountSpin, -8.0f, kCount, 1.0f},  {kCountEdit, 99.0f, kCount, 20.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Cleared for each case so that the count below covers this entry alone; a second write from
    // the paired control would make it 2.
    Acc().calls.clear();
    ASSERT_TRUE(host::EnterSpinnerValue(More(), c.control, c.typed));
    EXPECT_EQ(Acc().SetCalls(c.id), 1);
    if (c.id == kWidth)
      EXPECT_FLOAT_EQ(pb_->GetFloat(kWidth), c.want);
    else
      EXPECT_EQ(pb_->GetInt(kCount), static_cast<int>(c.want));
  }
  // Refused are a control that is no spinner, a NaN, which no clamp can bring into a range, and a
  // control that sits on the other rollout.
  EXPECT_FALSE(host::EnterSpinnerValue(More(), kOnCheck, 1.0f));
  EXPECT_FALSE(host::EnterSpinnerValue(More(), kWidthEdit, std::nanf("")));
  EXPECT_FALSE(host::EnterSpinnerValue(Main(), kWidthEdit, 1.0f));
}

TEST_F(PanelTest, InputIsWrittenAtTheCurrentTime) {
  Open();
  // Frame 10 is tick 1600. With animation on, the entry becomes a value at that time, and time 0
  // keeps its 2.5.
  Ip()->SetTime(10 * 160, FALSE);
  AnimateOn();
  host::EnterSpinnerValue(More(), kWidthEdit, 6.5f);
  AnimateOff();
  EXPECT_FLOAT_EQ(pb_->GetFloat(kWidth, 0), 2.5f);
  EXPECT_FLOAT_EQ(pb_->GetFloat(kWidth, 10 * 160), 6.5f);
  EXPECT_EQ(Acc().calls.back().t, 10 * 160);
}

TEST_F(PanelTest, ButtonPressReachesTheUserProcedure) {
  Open();
  // The dialog was created before the procedure was set, so the WM_INITDIALOG it would have missed
  // is sent now.
  pb_->GetMap(0)->SetUserDlgProc(&proc);
  // Installed on an open dialog, the procedure is asked to fill it.
  ASSERT_EQ(proc.Count(WM_INITDIALOG), 1);
  Ip()->SetTime(480, FALSE);
  INT_PTR answer = 0;
  ASSERT_TRUE(host::PressButton(Main(), kGoButton, &answer));
  EXPECT_EQ(answer, TRUE);
  // A reference into the vector, which another message could reallocate; it is read before the
  // next press.
  const Message& m = proc.messages.back();
  EXPECT_EQ(m.msg, WM_COMMAND);
  EXPECT_EQ(LOWORD(m.wParam), kGoButton);
  EXPECT_EQ(HIWORD(m.wParam), BN_CLICKED);
  EXPECT_EQ(m.map, pb_->GetMap(0));
  EXPECT_EQ(m.hwnd, Main());
  EXPECT_EQ(m.t, 480);
  EXPECT_EQ(host::DialogItemText(Main(), kStatusText), L"went");
  // A control the dialog lacks cannot be pressed; a disabled one neither.
  EXPECT_FALSE(host::PressButton(Main(), 4242));
  EnableWindow(GetDlgItem(Main(), kGoButton), FALSE);
  EXPECT_FALSE(host::PressButton(Main(), kGoButton));
  // Neither refused press got as far as the procedure.
  EXPECT_EQ(proc.Count(WM_COMMAND), 1);

  Close();
  // Closing sends the destroy message and then releases the procedure, each exactly once.
  EXPECT_EQ(proc.Count(WM_DESTROY), 1);
  EXPECT_EQ(proc.deletes, 1);
}

TEST_F(PanelTest, ParameterControlsHandleClicksThenPassThemOn) {
  Open();
  pb_->GetMap(1)->SetUserDlgProc(&proc);
  // The map handles the click first and changes the parameter, and the user procedure still
  // receives the same command afterwards.
  ASSERT_TRUE(host::PressButton(More(), kOnCheck));
  EXPECT_EQ(pb_->GetInt(kOn), 0);
  EXPECT_EQ(IsDlgButtonChecked(More(), kOnCheck), BST_UNCHECKED);
  EXPECT_EQ(LOWORD(proc.messages.back().wParam), kOnCheck);
  ASSERT_TRUE(host::PressButton(More(), kRadio0));
  EXPECT_EQ(pb_->GetInt(kRadio), 0);
  EXPECT_EQ(IsDlgButtonChecked(More(), kRadio0), BST_CHECKED);
  // Choosing one radio button has to clear the one that was checked, since all of them show one
  // parameter.
  EXPECT_EQ(IsDlgButtonChecked(More(), kRadio2), BST_UNCHECKED);
  ASSERT_TRUE(host::SelectComboItem(More(), kModeCombo, 2));
  EXPECT_EQ(pb_->GetInt(kMode), 2);
  EXPECT_EQ(HIWORD(proc.messages.back().wParam), CBN_SELCHANGE);
  // The list has three entries, 0 to 2, so index 3 is refused and the value stays at 2.
  EXPECT_FALSE(host::SelectComboItem(More(), kModeCombo, 3));
  EXPECT_EQ(pb_->GetInt(kMode), 2);
}

TEST_F(PanelTest, NodesArePickedAddedAndRemoved) {
  Open();
  INode* a = MakeBoxNode(L"a", Point3(0, 0, 0), Point3(1, 1, 1));
  INode* b = MakeBoxNode(L"b", Point3(0, 0, 0), Point3(1, 1, 1));
  ASSERT_TRUE(host::PickNode(Main(), kShapePick, b));
  EXPECT_EQ(pb_->GetINode(kShape), b);
  EXPECT_EQ(host::DialogItemText(Main(), kShapePick), L"b");
  EXPECT_FALSE(host::PickNode(Main(), kShapePick, node_));  // its own node: a loop

  Acc().calls.clear();
  ASSERT_TRUE(host::PickNode(Main(), kTargetAdd, a));
  ASSERT_TRUE(host::PickNode(Main(), kTargetAdd, b));
  EXPECT_FALSE(host::PickNode(Main(), kTargetAdd, a));  // each node once
  EXPECT_EQ(pb_->Count(kTargets), 2);
  // Two calls for three attempts: the refused duplicate changed nothing and must not be reported.
  EXPECT_EQ(Acc().TabCalls(kTargets), 2);
  EXPECT_EQ(host::FindControl(Main(), kTargetList)->items, (std::vector<std::wstring>{L"a", L"b"}));
  // Remove takes the selected entry; with none selected it does nothing.
  Acc().calls.clear();
  // The press itself succeeds, as the button exists and is enabled; it just finds nothing to
  // remove.
  ASSERT_TRUE(host::PressButton(Main(), kTargetRemove));
  EXPECT_EQ(pb_->Count(kTargets), 2);
  ASSERT_TRUE(host::SelectListItem(Main(), kTargetList, 0));
  ASSERT_TRUE(host::PressButton(Main(), kTargetRemove));
  EXPECT_EQ(pb_->Count(kTargets), 1);
  // b moved from index 1 to 0 when a was removed.
  EXPECT_EQ(pb_->GetINode(kTargets, 0, 0), b);
  // The log was cleared before the press without a selection, so a single entry also shows that
  // this press reported nothing.
  ASSERT_EQ(Acc().calls.size(), 1u);
  EXPECT_EQ(Acc().calls[0].code, tab_delete);
}

TEST_F(PanelTest, DeletingTheObjectClosesItsRollouts) {
  Open();
  ASSERT_EQ(host::OpenParamMaps().size(), 2u);
  // The panel is still open here; the deletion has to close the maps without a call to
  // EndEditParams.
  Ip()->DeleteNode(node_);
  EXPECT_TRUE(host::OpenParamMaps().empty());
  EXPECT_TRUE(host::RollupPages().empty());
}

// A plain rollout page with its own procedure, as an About page is.
std::vector<std::pair<UINT, LPARAM>> gPageMessages;
// A plain function has no object to keep its record in, hence the global list, which the test
// clears before use.
INT_PTR PageProc(HWND hwnd, UINT msg, WPARAM, LPARAM lParam) {
  gPageMessages.emplace_back(msg, lParam);
  if (msg == WM_INITDIALOG) SetDlgItemTextW(hwnd, 1501, L"Version 1");
  return msg == WM_INITDIALOG ? TRUE : FALSE;
}

TEST_F(PanelTest, RollupPagesShowInCategoryOrder) {
  host::AddDialogResource(ThingModule(), {106, {{host::ControlKind::Static, 1501, L""}}});
  gPageMessages.clear();
  // 77 is the caller's parameter and arrives as the LPARAM of WM_INITDIALOG, before AddRollupPage
  // returns.
  const HWND about = Ip()->AddRollupPage(ThingModule(), 106, PageProc, L"About", 77,
                                         APPENDROLL_CLOSED, ROLLUP_CAT_STANDARD);
  ASSERT_NE(about, nullptr);
  ASSERT_EQ(gPageMessages.size(), 1u);
  EXPECT_EQ(gPageMessages[0], std::make_pair(WM_INITDIALOG, LPARAM(77)));
  EXPECT_EQ(host::DialogItemText(about, 1501), L"Version 1");
  // Added after About yet shown ahead of it, because its category 1000 sorts before the standard
  // one. About stays ahead of Main and More, which are opened later.
  const HWND first = Ip()->AddRollupPage(ThingModule(), 999, nullptr, L"First", 0, 0, 1000);
  Open();
  std::vector<std::wstring> titles;
  for (const host::RollupPage& p : host::RollupPages()) titles.push_back(p.title);
  EXPECT_EQ(titles, (std::vector<std::wstring>{L"First", L"About", L"Main", L"More"}));
  EXPECT_EQ(host::FindRollupPage(about)->flags, APPENDROLL_CLOSED);
  EXPECT_TRUE(host::DialogControls(first)->empty());  // no template: an empty page

  Ip()->DeleteRollupPage(about);
  EXPECT_EQ(gPageMessages.back().first, WM_DESTROY);
  EXPECT_EQ(host::FindRollupPage(about), nullptr);
  // A map's page goes with its map only.
  const HWND main = Main();
  // The request is ignored: removing the page by itself would leave the map with a window that no
  // longer exists.
  Ip()->DeleteRollupPage(main);
  EXPECT_NE(host::FindRollupPage(main), nullptr);
}

TEST_F(PanelTest, EditorDialogOpensTheAutomaticMaps) {
  IAutoMParamDlg* dlg = ThingDesc().CreateParamDlgs(nullptr, nullptr, thing_);
  ASSERT_NE(dlg, nullptr);
  ASSERT_EQ(dlg->NumDlgs(), 2);
  EXPECT_EQ(dlg->GetDlg(0), pb_->GetMap(0));
  EXPECT_EQ(dlg->ClassID(), kThingClassID);
  auto* other = new ParamThing;
  Ip()->CreateObjectNode(other, L"other");
  // A count different from the first object's 7, so the dialog text shows which object it is bound
  // to.
  other->GetParamBlock(0)->SetValue(kCount, 0, 3);
  // The dialog moves to the other object: the first block loses its maps and the other block gets
  // them.
  dlg->SetThing(other);
  EXPECT_EQ(dlg->GetThing(), other);
  EXPECT_EQ(pb_->GetMap(1), nullptr);
  EXPECT_EQ(other->GetParamBlock(0)->GetMap(1), dlg->GetDlg(1));
  EXPECT_EQ(host::DialogItemText(dlg->GetDlg(1)->GetHWnd(), kCountEdit), L"3");
  // The dialog owns its maps, so deleting it closes them without EndEditParams.
  dlg->DeleteThis();
  EXPECT_TRUE(host::OpenParamMaps().empty());
  EXPECT_EQ(other->GetParamBlock(0)->GetMap(1), nullptr);
}

TEST_F(PanelTest, DialogTextCalls) {
  Open();
  EXPECT_TRUE(SetDlgItemTextW(Main(), kStatusText, L"Ready."));
  // Room for three characters and the terminator, so "Ready." is cut to "Rea" and the returned
  // length leaves the terminator out.
  wchar_t buf[4];
  EXPECT_EQ(GetDlgItemTextW(Main(), kStatusText, buf, 4), 3u);
  EXPECT_STREQ(buf, L"Rea");
  // A control that the dialog lacks and a null window both make the call return false.
  EXPECT_FALSE(SetDlgItemTextW(Main(), 4242, L"x"));
  EXPECT_FALSE(SetDlgItemTextW(nullptr, kStatusText, L"x"));
  EXPECT_EQ(GetParent(GetDlgItem(Main(), kStatusText)), Main());
  SetWindowLongPtrW(Main(), GWLP_USERDATA, 1234);
  EXPECT_EQ(GetWindowLongPtrW(Main(), GWLP_USERDATA), 1234);
}

}  // namespace
}  // namespace tn::test
