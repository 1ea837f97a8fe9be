// The tornado's parameter block against the parameter tables as written for the product: one
// row a parameter (id, name, type, default, range, animatable, control, label), grouped by
// rollout, in tests/data/plugin/tornado_params.txt.
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Text.h"
#include "plugin/PluginModule.h"
#include "plugin/TornadoAccessor.h"
#include "plugin/TornadoObjClassDesc.h"
#include "plugin/TornadoParamBlock.h"
#include "plugin/TornadoParamIds.h"
#include "tests/plugin/PluginFixture.h"

namespace {

using tn::test::PluginTest;

// One choice of a combo box as the data file writes it, number and quoted text.
struct Item {
  int value;
  std::string text;
};

// One table row. `map` comes from the last map heading above the row and stays -1 if there was
// none; `defaultText`, `range` and `control` stay as text because "-" in the first two means that
// there is nothing to compare.
struct ParamTableRow {
  int map = -1;
  int id = 0;
  std::string name, type, defaultText, range, control, label;
  bool animatable = false;
};

// Strips spaces only, not tabs. A cell of nothing but spaces gives an empty string, as the first
// search then finds no position; "  ab " has a = 2 and b = 3 and gives the 2 characters "ab".
std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Reads the data file line by line, carrying the number of each map heading down to the rows below
// it. The path is relative to the working directory unless TN_TEST_DATA is set. A file that can't
// be opened gives no rows and no error here; the row count in SetUp catches it.
std::vector<ParamTableRow> LoadRows() {
  const char* dir = std::getenv("TN_TEST_DATA");
  std::ifstream in(std::string(dir ? dir : "tests/data") + "/plugin/tornado_params.txt");
  std::vector<ParamTableRow> rows;
  std::string line;
  int map = -1;
  const std::regex mapLine(R"(^map (\d+) dialog (\d+) ".*")");
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_match(line, m, mapLine)) {
      map = std::stoi(m[1]);
      continue;
    }
    if (line.empty() || line[0] != '|') continue;
    std::vector<std::string> cells;
    // Dropping the leading bar makes the id cell 0; with the bar kept, every row would start with
    // an empty cell and all indices would shift by one.
    std::stringstream ss(line.substr(1));
    std::string cell;
    while (std::getline(ss, cell, '|')) cells.push_back(Trim(cell));
    // Rows of eight or more cells must start with a number, since std::stoi throws on anything
    // else; shorter table lines are passed over.
    if (cells.size() < 8) continue;
    ParamTableRow r;
    r.map = map;
    r.id = std::stoi(cells[0]);
    r.name = cells[1].substr(1, cells[1].size() - 2);  // without the backticks
    r.type = cells[2];
    r.defaultText = cells[3];
    r.range = cells[4];
    r.animatable = cells[5] == "yes";
    r.control = cells[6];
    r.label = cells[7].substr(1, cells[7].size() - 2);  // without the quotes
    rows.push_back(r);
  }
  return rows;
}

// Text of a string resource in UTF-8. A missing one gives a marker holding its id, so that the
// failed comparison tells which string is absent.
std::string Resource(StringResID id) {
  const wchar_t* s = host::FindStringResource(PluginModule(), id);
  return s ? platform::ToUtf8(s) : std::string("<missing string ") + std::to_string(id) + ">";
}

// Loads the table anew for each test. The count is asserted in SetUp because a fatal failure there
// keeps the test body from running; with no rows, the loops over `rows_` would pass without
// checking a thing.
class TornadoParamTable : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    rows_ = LoadRows();
    ASSERT_EQ(rows_.size(), 174u) << "the data file holds every parameter";
  }
  std::vector<ParamTableRow> rows_;
};

// Looks up each row's id in the descriptor and compares field by field. Both sides count 174, so a
// parameter absent from the file also shows, as long as the file repeats no id.
TEST_F(TornadoParamTable, EveryParameterAsTheTablesGiveIt) {
  ParamBlockDesc2& desc = TornadoParamsDesc();
  EXPECT_TRUE(desc.Problems().empty()) << platform::ToUtf8(desc.Problems());
  EXPECT_EQ(desc.Count(), 174);
  // The groups are the number type, the edit id, the spinner id and the step. The control patterns
  // are anchored and begin with different words, so a control cell fits one of them at most.
  const std::regex spinner(R"(^(int|float) spinner, edit (\d+), spinner (\d+), step ([0-9.]+)$)");
  const std::regex combo(R"(^combo box (\d+): (.*)$)");
  // Not anchored, as it is run repeatedly over the list part of a combo cell: 0 "A", 1 "B" gives
  // the pairs (0, A) and (1, B), whatever stands between them.
  const std::regex comboItem(R"((\d+) \"([^\"]*)\")");
  const std::regex check(R"(^check box (\d+)$)");
  const std::regex pick(R"(^pick button (\d+)$)");
  const std::regex list(
      R"(^node list box (\d+), add button (\d+), remove button (\d+) \(no replace button\)$)");
  for (const ParamTableRow& r : rows_) {
    SCOPED_TRACE(r.name + " (" + std::to_string(r.id) + ")");
    const ParamDef* d = desc.GetParamDefByID(static_cast<ParamID>(r.id));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(platform::ToUtf8(d->int_name), r.name);
    const std::map<std::string, ParamType2> types = {{"float", TYPE_FLOAT},
                                                     {"int", TYPE_INT},
                                                     {"bool", TYPE_BOOL},
                                                     {"INode", TYPE_INODE},
                                                     {"INode table", TYPE_INODE_TAB}};
    // Stops on an unknown type word with a readable message before `at` would throw.
    ASSERT_TRUE(types.count(r.type)) << r.type;
    EXPECT_EQ(d->type, types.at(r.type));
    EXPECT_EQ((d->flags & P_ANIMATABLE) != 0, r.animatable);
    EXPECT_EQ((d->flags & P_VARIABLE_SIZE) != 0, r.type == "INode table");
    // "on" and "off" are handled first because std::stof throws on words. A "-" leaves the default
    // unchecked here.
    if (r.defaultText == "on" || r.defaultText == "off") {
      EXPECT_EQ(d->def, r.defaultText == "on" ? 1.0 : 0.0);
    } else if (r.defaultText != "-") {
      // Both sides are compared as float: a decimal such as 0.6 has different values as double and
      // as float, so comparing without the cast would fail on equal settings.
      EXPECT_EQ(static_cast<float>(d->def), std::stof(r.defaultText));
    }
    if (r.range == "-") {
      EXPECT_FALSE(d->hasRange);
    } else {
      // The separator is four characters long, hence `to + 4` below: in "2 to 200" it is found at
      // 1, which gives "2" and "200".
      const size_t to = r.range.find(" to ");
      ASSERT_NE(to, std::string::npos);
      ASSERT_TRUE(d->hasRange);
      EXPECT_EQ(static_cast<float>(d->rangeLo), std::stof(r.range.substr(0, to)));
      EXPECT_EQ(static_cast<float>(d->rangeHi), std::stof(r.range.substr(to + 4)));
    }
    EXPECT_EQ(d->ui.map, r.map);
    // debrisShape is the one parameter that must have no accessor; the others share a single one.
    if (r.name == "debrisShape")
      EXPECT_EQ(d->accessor, nullptr);
    else
      EXPECT_EQ(d->accessor, &TheTornadoAccessor());

    std::smatch m;
    if (std::regex_match(r.control, m, spinner)) {
      EXPECT_EQ(d->ui.kind, TYPE_SPINNER);
      EXPECT_EQ(d->ui.editType, m[1] == "int" ? EDITTYPE_INT : EDITTYPE_FLOAT);
      // The order matters: the edit field's id comes first, then the spinner's.
      EXPECT_EQ(d->ui.controls, (std::vector<int>{std::stoi(m[2]), std::stoi(m[3])}));
      EXPECT_EQ(d->ui.step, std::stof(m[4]));
      EXPECT_EQ(Resource(d->local_name), r.label);
    } else if (std::regex_match(r.control, m, combo)) {
      EXPECT_EQ(d->ui.kind, TYPE_INT_COMBOBOX);
      EXPECT_EQ(d->ui.controls, std::vector<int>{std::stoi(m[1])});
      const std::string items = m[2];
      std::vector<Item> want;
      for (auto it = std::sregex_iterator(items.begin(), items.end(), comboItem);
           it != std::sregex_iterator(); ++it)
        want.push_back({std::stoi((*it)[1]), (*it)[2]});
      ASSERT_EQ(d->ui.items.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i) {
        // The descriptor keeps only the texts, in order, so the file's numbers must run 0, 1, 2
        // and so on without a gap.
        EXPECT_EQ(want[i].value, static_cast<int>(i));
        EXPECT_EQ(Resource(d->ui.items[i]), want[i].text);
      }
      EXPECT_EQ(Resource(d->local_name), r.label);
    } else if (std::regex_match(r.control, m, check)) {
      EXPECT_EQ(d->ui.kind, TYPE_SINGLECHECKBOX);
      EXPECT_EQ(d->ui.controls, std::vector<int>{std::stoi(m[1])});
      EXPECT_EQ(Resource(d->local_name), r.label);
    } else if (std::regex_match(r.control, m, pick)) {
      EXPECT_EQ(d->ui.kind, TYPE_PICKNODEBUTTON);
      EXPECT_EQ(d->ui.controls, std::vector<int>{std::stoi(m[1])});
      // A pick button carries its label as the caption, where the other controls are checked
      // against the parameter's local name.
      EXPECT_EQ(Resource(d->ui.caption), r.label);
    } else if (std::regex_match(r.control, m, list)) {
      EXPECT_EQ(d->ui.kind, TYPE_NODELISTBOX);
      // The 0 holds the place of the replace button, which these lists don't have; the remove
      // button's id must stay fourth.
      EXPECT_EQ(d->ui.controls,
                (std::vector<int>{std::stoi(m[1]), std::stoi(m[2]), 0, std::stoi(m[3])}));
      EXPECT_EQ(Resource(d->local_name), r.label);
    } else {
      ADD_FAILURE() << "unknown control " << r.control;
    }
  }
}

// Checks the block's own declaration, then the rollouts with their dialogs, then the controls that
// belong to no parameter and so have no row in the data file.
TEST_F(TornadoParamTable, BlockDeclarationAndRollouts) {
  ParamBlockDesc2& desc = TornadoParamsDesc();
  EXPECT_EQ(desc.ID, 0);
  EXPECT_EQ(platform::ToUtf8(desc.int_name), "QuorvaneTornadoParams");
  EXPECT_EQ(desc.local_name, 0);
  EXPECT_EQ(desc.cd, &TheTornadoObjClassDesc());
  EXPECT_EQ(desc.flags, P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP);
  EXPECT_EQ(desc.ref_no, 0);
  struct MapRow {
    int id, dialog, title;
    const char* text;
  };
  // Listed in order of declaration, which is not the order of the ids: 9 and 10 come before 8. The
  // loop compares by position, so a moved rollout fails even if its contents are right.
  const MapRow maps[] = {{0, 101, 201, "QuorvaneTornado"},
                         {1, 401, 3001, "Simulation"},
                         {2, 402, 3006, "Shape"},
                         {3, 403, 3017, "Wind"},
                         {4, 404, 3018, "Particles"},
                         {5, 405, 3019, "Hybrid Solver"},
                         {6, 406, 3020, "City and Collision"},
                         {7, 407, 3034, "Display"},
                         {9, 409, 3035, "Storm and Lightning"},
                         {10, 410, 3036, "Render Look"},
                         {8, 408, 3056, "Export"}};
  ASSERT_EQ(desc.MapCount(), 11);
  for (int i = 0; i < 11; ++i) {
    const MapDef& m = desc.Maps()[static_cast<size_t>(i)];
    EXPECT_EQ(m.id, maps[i].id) << i;
    EXPECT_EQ(m.dialog, maps[i].dialog) << i;
    EXPECT_EQ(m.title, maps[i].title) << i;
    EXPECT_EQ(Resource(m.title), maps[i].text) << i;
    EXPECT_EQ(m.flagMask, 0);
    EXPECT_EQ(m.rollupFlags, 0u);
    EXPECT_EQ(m.proc, nullptr);
    host::DialogTemplate tpl;
    EXPECT_TRUE(host::FindDialogResource(PluginModule(), m.dialog, &tpl)) << m.dialog;
  }
  // The panel's buttons and report texts are in their dialogs.
  struct Control {
    int dialog, id;
    host::ControlKind kind;
    const wchar_t* text;
  };
  const Control controls[] = {
      {401, 2009, host::ControlKind::Button, L"RESET SIMULATION"},
      {401, 2010, host::ControlKind::Static, L""},
      {406, 2189, host::ControlKind::Button, L"BUILD DESTRUCTION"},
      {406, 2196, host::ControlKind::Button, L"LINK SHATTER (break as it passes)"},
      {406, 2197, host::ControlKind::Static, L""},
      {408, 2330, host::ControlKind::Button, L"EXPORT PARTICLES (.prt)"},
      {408, 2332, host::ControlKind::Static, L""},
      {409, 2251, host::ControlKind::Button, L"CREATE WET MAP (rain runs down)"},
      {410, tctl::buildShot, host::ControlKind::Button,
       L"BUILD SHOT (path, camera, destruction, render)"},
      {410, 2318, host::ControlKind::Button, L"BUILD RENDER SETUP (Quorvane / Corona / V-Ray)"},
      {410, 2319, host::ControlKind::Static, L""},
      {101, 1004, host::ControlKind::Static,
       L"Move the tornado object to steer it: it follows its node's animation."},
  };
  for (const Control& c : controls) {
    host::DialogTemplate tpl;
    ASSERT_TRUE(host::FindDialogResource(PluginModule(), c.dialog, &tpl));
    // Tells a control that is absent from one with the wrong kind or text. The search doesn't stop
    // at the first match, so a repeated id has each of its controls compared.
    bool found = false;
    for (const host::ControlTemplate& t : tpl.controls)
      if (t.id == c.id) {
        found = true;
        EXPECT_EQ(t.kind, c.kind) << c.id;
        EXPECT_EQ(t.text, c.text) << c.id;
      }
    EXPECT_TRUE(found) << c.dialog << " " << c.id;
  }
  // The shot button's id is used by no other control of its dialog.
  host::DialogTemplate look;
  ASSERT_TRUE(host::FindDialogResource(PluginModule(), 410, &look));
  for (const ParamTableRow& r : rows_) {
    const ParamDef* d = desc.GetParamDefByID(static_cast<ParamID>(r.id));
    // Only parameters on the `look` map are compared, as their controls share dialog 410 with the
    // button; the same id in another dialog is no clash.
    if (d->ui.map != tmap::look) continue;
    for (int c : d->ui.controls) EXPECT_NE(c, tctl::buildShot) << r.name;
  }
}

// Reads the defaults back from a live object's block, where the first test reads them from the
// descriptor. Float and int rows need a number as default here, since std::stof and std::stoi
// throw on "-".
TEST_F(TornadoParamTable, ANewObjectHoldsEveryDefault) {
  TornadoObj* obj = NewTornado();
  ASSERT_NE(obj->pblock2, nullptr);
  EXPECT_EQ(obj->pblock2->NumParams(), 174);
  for (const ParamTableRow& r : rows_) {
    SCOPED_TRACE(r.name);
    const ParamID id = static_cast<ParamID>(r.id);
    if (r.type == "float") {
      EXPECT_EQ(tn::test::ParamFloat(obj, id), std::stof(r.defaultText));
    } else if (r.type == "int") {
      EXPECT_EQ(tn::test::ParamInt(obj, id), std::stoi(r.defaultText));
    } else if (r.type == "bool") {
      // Bools are read through the int getter, as 1 or 0.
      EXPECT_EQ(tn::test::ParamInt(obj, id), r.defaultText == "on" ? 1 : 0);
    } else if (r.type == "INode") {
      EXPECT_EQ(obj->pblock2->GetINode(id), nullptr);
    } else {
      EXPECT_EQ(obj->pblock2->Count(id), 0);
    }
  }
}

// Writes each size in turn and reads the other: 4.0 in one leaves the other at its default 0.6,
// then 1.25 there leaves the 4.0 alone. Storage shared between the two would fail at the first
// read.
TEST_F(TornadoParamTable, TheTwoDebrisSizesAreSeparateParameters) {
  TornadoObj* obj = NewTornado();
  ASSERT_TRUE(obj->pblock2->SetValue(tp::destructDebrisSize, 0, 4.0f));
  EXPECT_EQ(tn::test::ParamFloat(obj, tp::renderDebrisSize), 0.6f);
  ASSERT_TRUE(obj->pblock2->SetValue(tp::renderDebrisSize, 0, 1.25f));
  EXPECT_EQ(tn::test::ParamFloat(obj, tp::destructDebrisSize), 4.0f);
  EXPECT_EQ(tn::test::ParamFloat(obj, tp::renderDebrisSize), 1.25f);
}

}  // namespace
