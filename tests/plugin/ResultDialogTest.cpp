// The result dialog: the path a report names, the buttons it offers and what they open.
#include "plugin/ResultDialog.h"

#include <gtest/gtest.h>

#include <fstream>

#include "host/Max.h"
#include "host/Sinks.h"
#include "tests/support/TempDir.h"

namespace {

// A drive path starts at a letter, colon and slash with no letter or digit before it, so 1C:\x is
// no path. It runs to the end of the line, has its slashes turned to backslashes and loses
// trailing spaces, dots, commas and brackets. Text inside the line stays, as in "c.prt, done". A
// slash path needs a single slash, no word character before it and no space after it, which rules
// out 12 m/s and 3 / 4.
TEST(FindPathInText, Table) {
  struct Case {
    const wchar_t* text;
    const wchar_t* path;
  };
  const Case cases[] = {
      {L"", L""},
      {L"C:", L""},
      {L"C:\\", L"C:\\"},
      {L"Wrote C:/out/a.txt.", L"C:\\out\\a.txt"},
      {L"abcC:\\x", L""},
      {L"(C:\\x)", L"C:\\x"},
      {L"1C:\\x", L""},
      {L"Saved d:\\a b\\c.prt, done\nnext line", L"d:\\a b\\c.prt, done"},
      {L"Frames in D:\\cache\\ ,.) \r\nmore", L"D:\\cache\\"},
      {L"first E:\\one then F:\\two", L"E:\\one then F:\\two"},
      {L"events -> /tmp/run/a.qte", L"/tmp/run/a.qte"},
      {L"/var/x.", L"/var/x"},
      {L"(see /home/u/out)", L"/home/u/out"},
      {L"wind 12 m/s at 3 / 4", L""},
      {L"a //b", L""},
      {L"a/b/c", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(FindPathInText(c.text), c.path) << c.text;
}

// The host's sinks record dialogs and shell calls and answer from a queue. Both are global, so
// they are reset before and after each test.
class ResultBox : public ::testing::Test {
 protected:
  void SetUp() override { host::ResetSinks(); }
  void TearDown() override { host::ResetSinks(); }

  // The dialog is logged before whatever its button opens, so it is the first event since the log
  // was last cleared. The log must not be empty.
  static const host::SinkEvent& Dialog() { return host::SinkLog().front(); }
  static std::vector<int> ButtonIds(const host::SinkEvent& e) {
    std::vector<int> ids;
    for (const auto& [id, text] : e.buttons) ids.push_back(id);
    return ids;
  }

  tn::test::TempDir dir;
};

TEST_F(ResultBox, ExistingFileOffersFolderAndFileAndOpensThem) {
  const std::wstring file = dir.Wide("a.txt");
  std::ofstream(dir.File("a.txt")) << "x";
  // The answer has to be queued beforehand, because the box is shown and answered within the call.
  host::QueueTaskDialogAnswer(kTnResultOpenFolder);
  EXPECT_EQ(ShowResultBox(L"cap", L"Wrote " + file + L".", true, L"Go"), kTnResultOpenFolder);
  ASSERT_EQ(host::SinkLog().size(), 2u);
  const host::SinkEvent& d = Dialog();
  EXPECT_EQ(d.kind, host::SinkEvent::Kind::TaskDialog);
  EXPECT_EQ(d.title, L"cap");
  EXPECT_EQ(d.text, L"Wrote " + file + L".");
  EXPECT_EQ(d.icon, L"information");
  EXPECT_EQ(d.flags, TDF_ALLOW_DIALOG_CANCELLATION | TDF_SIZE_TO_CONTENT);
  EXPECT_EQ(d.commonButtons, TDCBF_OK_BUTTON);
  EXPECT_EQ(d.owner, GetCOREInterface()->GetMAXHWnd());
  ASSERT_EQ(d.buttons.size(), 3u);
  // The caller's own button comes first, then the folder, then the file. Ids are given as numbers
  // to pin the values behind the named constants.
  EXPECT_EQ(d.buttons[0], (std::pair<int, std::wstring>{1001, L"Go"}));
  EXPECT_EQ(d.buttons[1], (std::pair<int, std::wstring>{1002, L"Open folder"}));
  EXPECT_EQ(d.buttons[2], (std::pair<int, std::wstring>{1003, L"Open file"}));
  // The folder button shows the file selected in its folder.
  const host::SinkEvent& open = host::SinkLog()[1];
  EXPECT_EQ(open.kind, host::SinkEvent::Kind::ShellOpen);
  EXPECT_EQ(open.verb, L"open");
  EXPECT_EQ(open.text, L"explorer.exe");
  // The quotes keep a path with spaces in one piece.
  EXPECT_EQ(open.parameters, L"/select,\"" + file + L"\"");
  EXPECT_EQ(open.showCommand, SW_SHOWNORMAL);

  // Without clearing, Dialog() would still return the first box.
  host::ClearSinkLog();
  host::QueueTaskDialogAnswer(kTnResultOpenFile);
  EXPECT_EQ(ShowResultBox(L"cap", file, false, nullptr), kTnResultOpenFile);
  ASSERT_EQ(host::SinkLog().size(), 2u);
  EXPECT_EQ(Dialog().icon, L"warning");
  EXPECT_EQ(ButtonIds(Dialog()), (std::vector<int>{1002, 1003}));
  // Opening the file hands the path itself to the shell, without going through Explorer.
  EXPECT_EQ(host::SinkLog()[1].text, file);
  EXPECT_EQ(host::SinkLog()[1].verb, L"open");
}

TEST_F(ResultBox, MissingFileInExistingFolderOffersOnlyTheFolder) {
  host::QueueTaskDialogAnswer(kTnResultOpenFolder);
  EXPECT_EQ(ShowResultBox(L"cap", L"Will write " + dir.Wide("later.prt"), true, nullptr),
            kTnResultOpenFolder);
  EXPECT_EQ(ButtonIds(Dialog()), (std::vector<int>{1002}));
  ASSERT_EQ(host::SinkLog().size(), 2u);
  EXPECT_EQ(host::SinkLog()[1].text, dir.Wide());
  // With no file to select, the folder is opened directly and no parameters are passed.
  EXPECT_TRUE(host::SinkLog()[1].parameters.empty());
}

TEST_F(ResultBox, ExistingFolderOpensItself) {
  host::QueueTaskDialogAnswer(kTnResultOpenFolder);
  ShowResultBox(L"cap", L"Files in " + dir.Wide(), true, nullptr);
  EXPECT_EQ(ButtonIds(Dialog()), (std::vector<int>{1002}));
  ASSERT_EQ(host::SinkLog().size(), 2u);
  EXPECT_EQ(host::SinkLog()[1].text, dir.Wide());
}

TEST_F(ResultBox, NoPathNoFileButtonsAndExtraButtonReturned) {
  host::QueueTaskDialogAnswer(kTnResultExtraButton);
  EXPECT_EQ(ShowResultBox(L"cap", L"Nothing written.", false, L"Retry"), kTnResultExtraButton);
  // The extra button opens nothing itself. Its id goes back to the caller, who decides what to do,
  // so the dialog is the only event.
  ASSERT_EQ(host::SinkLog().size(), 1u);
  EXPECT_EQ(ButtonIds(Dialog()), (std::vector<int>{1001}));
  EXPECT_EQ(Dialog().icon, L"warning");
  // A path whose folder does not exist either offers nothing.
  host::ClearSinkLog();
  ShowResultBox(L"cap", L"Wrote /no/such/folder/x.txt", true, nullptr);
  EXPECT_TRUE(Dialog().buttons.empty());
}

TEST_F(ResultBox, FailedTaskDialogFallsBackToAMessageBox) {
  host::QueueTaskDialogFailure();
  // The file exists, so a working task dialog would have offered its buttons here.
  std::ofstream(dir.File("a.txt")) << "x";
  EXPECT_EQ(ShowResultBox(L"cap", L"Wrote " + dir.Wide("a.txt"), false, L"Go"), IDOK);
  const auto& log = host::SinkLog();
  ASSERT_FALSE(log.empty());
  // Looks at the last event and doesn't count them, so the check holds whether or not the failed
  // attempt is logged too. The plain box has no custom buttons and the result is IDOK.
  const host::SinkEvent& box = log.back();
  EXPECT_EQ(box.kind, host::SinkEvent::Kind::MessageBox);
  EXPECT_EQ(box.title, L"cap");
  EXPECT_EQ(box.icon, L"warning");
  EXPECT_TRUE(box.buttons.empty());
}

}  // namespace
