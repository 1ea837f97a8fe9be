/*
 * Checks that dialogs, message boxes and shell launches are recorded and answered by the host
 * instead of appearing on a screen. A test queues an answer, makes the ordinary Windows call, then
 * reads SinkLog for what was passed in and what came back. With nothing queued, the task dialog
 * and the OK message box return IDOK and the save dialog counts as cancelled. The log checks rely
 * on exact positions, so adding a call in the middle of a test shifts the events after it.
 */
#include <gtest/gtest.h>

#include "tests/host/HostFixture.h"

namespace tn::test {
namespace {

class SinksTest : public HostTest {};

// Looks the function up by name at run time, so a system without it yields null rather than a
// failed load. Callers must test the result before calling through it.
PFTASKDIALOGINDIRECT FindTaskDialog() {
  return reinterpret_cast<PFTASKDIALOGINDIRECT>(
      GetProcAddress(GetModuleHandleW(L"comctl32.dll"), "TaskDialogIndirect"));
}

TEST_F(SinksTest, TaskDialogIsRecordedAndAnswered) {
  PFTASKDIALOGINDIRECT td = FindTaskDialog();
  ASSERT_NE(td, nullptr);
  const TASKDIALOG_BUTTON buttons[] = {{1001, L"Go to the first break"}, {1002, L"Open folder"}};
  TASKDIALOGCONFIG cfg;
  cfg.hwndParent = Ip()->GetMAXHWnd();
  cfg.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_SIZE_TO_CONTENT;
  cfg.dwCommonButtons = TDCBF_OK_BUTTON;
  cfg.pszWindowTitle = L"QuorvaneTornado - destruction";
  cfg.pszContent = L"Broke 12 pieces.";
  cfg.pszMainIcon = TD_WARNING_ICON;
  cfg.cButtons = 2;
  cfg.pButtons = buttons;
  // Starts at a value that is no button id, so a call that fails to write it would be noticed.
  int pressed = -1;
  EXPECT_EQ(td(&cfg, &pressed, nullptr, nullptr), S_OK);
  EXPECT_EQ(pressed, IDOK);  // nothing queued: closed with OK
  host::QueueTaskDialogAnswer(1001);
  // The queued answer is the id of a custom button, not its position in the array.
  EXPECT_EQ(td(&cfg, &pressed, nullptr, nullptr), S_OK);
  EXPECT_EQ(pressed, 1001);
  ASSERT_EQ(host::SinkLog().size(), 2u);
  const host::SinkEvent& e = host::SinkLog()[1];
  EXPECT_EQ(e.kind, host::SinkEvent::Kind::TaskDialog);
  EXPECT_EQ(e.title, L"QuorvaneTornado - destruction");
  EXPECT_EQ(e.text, L"Broke 12 pieces.");
  EXPECT_EQ(e.icon, L"warning");
  EXPECT_EQ(e.owner, Ip()->GetMAXHWnd());
  ASSERT_EQ(e.buttons.size(), 2u);
  EXPECT_EQ(e.buttons[1], std::make_pair(1002, std::wstring(L"Open folder")));
  EXPECT_EQ(e.result, 1001);
  // A failing call shows nothing.
  host::QueueTaskDialogFailure();
  EXPECT_EQ(td(&cfg, &pressed, nullptr, nullptr), E_FAIL);
  // Still the two events from before: the failed call returned E_FAIL and left no record.
  EXPECT_EQ(host::SinkLog().size(), 2u);
}

TEST_F(SinksTest, MissingTaskDialogLeavesTheMessageBox) {
  host::SetTaskDialogAvailable(false);
  // Taking the task dialog away hides the whole library, so the lookup already stops at the module
  // handle.
  EXPECT_EQ(GetModuleHandleW(L"comctl32.dll"), nullptr);
  EXPECT_EQ(FindTaskDialog(), nullptr);
  host::SetTaskDialogAvailable(true);
  // The module is asked for in capitals, and a function that does not belong to it comes back as
  // null.
  EXPECT_EQ(GetProcAddress(GetModuleHandleW(L"COMCTL32.DLL"), "MessageBoxW"), nullptr);
  EXPECT_EQ(GetModuleHandleW(L"user32.dll"), nullptr);

  EXPECT_EQ(MessageBoxW(nullptr, L"text", L"caption", MB_OK | MB_ICONINFORMATION), IDOK);
  // The answer applies to the next message box; the one before it was closed with its default.
  host::QueueMessageBoxAnswer(IDNO);
  EXPECT_EQ(MessageBoxW(nullptr, L"sure?", L"ask", MB_YESNO | MB_ICONWARNING), IDNO);
  ASSERT_EQ(host::SinkLog().size(), 2u);
  EXPECT_EQ(host::SinkLog()[0].icon, L"information");
  EXPECT_EQ(host::SinkLog()[1].icon, L"warning");
  EXPECT_EQ(host::SinkLog()[1].text, L"sure?");
}

TEST_F(SinksTest, SaveFileDialogTakesThePresetPathOrIsCancelled) {
  // The buffer works both ways: it carries the suggested name in and the chosen path out.
  wchar_t file[260] = L"tornado_particles.prt";
  OPENFILENAMEW ofn;
  ofn.hwndOwner = Ip()->GetMAXHWnd();
  // The filter is a list of strings split by null characters and closed by an empty one. The
  // literal's own terminator supplies that last null after the one written at the end.
  ofn.lpstrFilter = L"Krakatoa PRT (*.prt)\0*.prt\0";
  ofn.lpstrFile = file;
  ofn.nMaxFile = 260;
  ofn.lpstrDefExt = L"prt";
  ofn.Flags = OFN_OVERWRITEPROMPT;
  EXPECT_FALSE(GetSaveFileNameW(&ofn));  // nothing queued: cancelled
  EXPECT_STREQ(file, L"tornado_particles.prt");
  // No extension here, so lpstrDefExt is added: "/tmp/out/storm" becomes "/tmp/out/storm.prt".
  host::QueueSaveFileAnswer(std::wstring(L"/tmp/out/storm"));
  ASSERT_TRUE(GetSaveFileNameW(&ofn));
  EXPECT_STREQ(file, L"/tmp/out/storm.prt");
  // The name has an extension of its own, so ".bin" stays and ".prt" is not added.
  host::QueueSaveFileAnswer(std::wstring(L"/tmp/out.v2/storm.bin"));
  ASSERT_TRUE(GetSaveFileNameW(&ofn));
  EXPECT_STREQ(file, L"/tmp/out.v2/storm.bin");
  // An empty optional stands for a user who cancels.
  host::QueueSaveFileAnswer(std::nullopt);
  EXPECT_FALSE(GetSaveFileNameW(&ofn));
  // A path longer than the buffer is refused, the buffer left as it was.
  host::QueueSaveFileAnswer(std::wstring(300, L'a'));
  // 300 characters do not fit the 260 given in nMaxFile.
  EXPECT_FALSE(GetSaveFileNameW(&ofn));
  EXPECT_STREQ(file, L"/tmp/out.v2/storm.bin");
  // One event per call, including the two cancelled ones and the refused one.
  ASSERT_EQ(host::SinkLog().size(), 5u);
  const host::SinkEvent& e = host::SinkLog()[1];
  EXPECT_EQ(e.kind, host::SinkEvent::Kind::SaveFile);
  // text holds the name suggested when the call was made, while path holds the final one with its
  // extension.
  EXPECT_EQ(e.text, L"tornado_particles.prt");
  EXPECT_EQ(e.filter, (std::vector<std::wstring>{L"Krakatoa PRT (*.prt)", L"*.prt"}));
  EXPECT_EQ(e.defaultExt, L"prt");
  EXPECT_EQ(e.flags, OFN_OVERWRITEPROMPT);
  EXPECT_EQ(e.path, L"/tmp/out/storm.prt");
  EXPECT_EQ(host::SinkLog()[0].result, 0);
}

TEST_F(SinksTest, ShellOpenIsRecordedNeverRun) {
  const HINSTANCE r = ShellExecuteW(nullptr, L"open", L"explorer.exe",
                                    L"/select,\"C:\\out\\a.txt\"", nullptr, SW_SHOWNORMAL);
  // ShellExecute reports success with a value above 32; smaller values are error codes. The
  // HINSTANCE is not a real module handle.
  EXPECT_GT(reinterpret_cast<std::uintptr_t>(r), 32u);
  ASSERT_EQ(host::SinkLog().size(), 1u);
  const host::SinkEvent& e = host::SinkLog()[0];
  EXPECT_EQ(e.kind, host::SinkEvent::Kind::ShellOpen);
  EXPECT_EQ(e.verb, L"open");
  EXPECT_EQ(e.text, L"explorer.exe");
  EXPECT_EQ(e.parameters, L"/select,\"C:\\out\\a.txt\"");
  EXPECT_EQ(e.showCommand, SW_SHOWNORMAL);
}

}  // namespace
}  // namespace tn::test
