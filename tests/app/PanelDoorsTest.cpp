/*
 * Checks how app::IsFailedReply sorts a panel command's reply text into failure or answer. One
 * table pairs a verb and a reply with the expected verdict, and one loop runs it, so a new reply
 * wording needs only a new row.
 */
#include "app/PanelDoors.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace {

TEST(PanelDoors, FailedRepliesAreToldFromAnswers) {
  struct Case {
    const wchar_t* verb;
    const wchar_t* reply;
    bool failed;
  };
  // Several verbs appear with both verdicts, because the verb's own prefix occurs in answers as
  // well as complaints: "exportwind: 12 frames" is an answer and "exportwind: cannot write" is
  // not. Having nothing to do is no failure for undestroy, yet a collider without targets is one.
  const Case cases[] = {
      {L"nosuch", L"commands: reset simulate collider city prt vdb status", true},
      {L"status", L"not a QuorvaneTornado", true},
      {L"simulate", L"failed GPU error: out of memory", true},
      {L"simulate", L"ok Frame 12", false},
      {L"collider",
       L"No targets and no QuorvaneCity in the scene: nothing collides but the ground.", true},
      {L"collider", L"The targets have no faces.", true},
      {L"collider", L"Collider: 10 x 10 cells of 2.00 m from 3 object(s), 0.0 M triangles.", false},
      {L"dustz", L"dustz: no simulation at this frame", true},
      {L"dustz", L"dustz: fetch failed", true},
      {L"dustz", L"base 0 m; dust n=10 z10=1 z50=2 z90=3;", false},
      {L"exportwind", L"exportwind: cannot write /x/w.qtw", true},
      {L"exportwind", L"exportwind: 12 frames -> w.qtw", false},
      {L"windat", L"windat: \"x y z [frame]\" in scene units", true},
      {L"windat", L"1.000 2.000 0.500 40.000 12.000", false},
      {L"windprobe", L"windprobe: no space warp named Gust", true},
      {L"windprobe", L"windprobe m/s^2: 20 m 1.0", false},
      // Another verb's prefix is that verb's own text, not a complaint of this one.
      {L"status", L"Frame 3\nDust 0.20M", false},
      {L"reset", L"ok", false},
      {L"writeevents", L"writeevents: build the destruction first (BUILD DESTRUCTION).", true},
      {L"writeevents",
       L"writeevents: save the scene first (the file goes beside it, in <scene>_tornado).", true},
      {L"writeevents", L"writeevents: could not write /x_tornado/events.txt", true},
      {L"writeevents", L"writeevents: 12 events -> /x_tornado/events.txt", false},
      {L"exportpieces", L"exportpieces: cannot replace /x/p.bin", true},
      {L"exportpieces", L"exportpieces: the destruction has no frames.", true},
      {L"exportpieces", L"exportpieces: 3 pieces, 10 frames -> /x/p.bin", false},
      {L"city", L"There is no QuorvaneCity in this scene. Create one", true},
      {L"city", L"Could not write /x/block_impact.txt", true},
      {L"city", L"2 of 5 buildings break (frames 0-100).\nWrote /x/block_impact.txt", false},
      {L"undestroy", L"Nothing to clear.", false},
  };
  // EXPECT keeps the loop going after a mismatch, so one run lists every wrong row. The reply is
  // narrowed character by character for the message, which suits the plain ASCII texts used here.
  for (const Case& c : cases)
    EXPECT_EQ(app::IsFailedReply(c.verb, c.reply), c.failed)
        << std::string(c.reply, c.reply + std::wcslen(c.reply));
}

}  // namespace
