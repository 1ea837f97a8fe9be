/*
 * Runs the host's script side end to end: named functions called with script values, script text
 * answered by handlers, and objects made and changed by their script names. A Primitive registers
 * its function under a name for as long as the object lives, and CallScriptFunction turns the
 * arguments into Values, calls the function and returns either its result or the error text.
 * ExecuteMAXScriptScript does not interpret the text: it looks for a handler that matches, copies
 * the reply into the FPValue and leaves a record in ScriptLog. The log checks use exact sizes and
 * indexes, so the number and order of script calls inside a test matter.
 */
#include <gtest/gtest.h>

#include "tests/host/ParamFixture.h"

namespace tn::test {
namespace {

// A primitive written the way a plug-in writes one: one node and one text, a new string back.
Value* describe_cf(Value** arg_list, int count) {
  // Throws before arg_list[1] is read, so a call with one argument never reads past the list. The
  // first macro argument becomes the function name in the error text.
  check_arg_count(describe, 2, count);
  // Throws ConversionError for a value that is not a node, such as the integer 3 in the error
  // table below.
  INode* node = arg_list[0]->to_node();
  const MCHAR* what = arg_list[1]->to_string();
  return new String(std::wstring(node ? node->GetName() : L"?") + L":" + what);
}
Value* same_cf(Value** arg_list, int count) {
  // Only a minimum is checked, unlike describe_cf, so extra arguments are accepted and ignored.
  if (count < 1) throw ArgCountError(_M("same"), 1, count);
  return arg_list[0];
}
// Ignores its arguments, so it can be called with an empty list. The result is the address of a
// shared value, not a new one.
Value* yes_cf(Value**, int) {
  return &true_value;
}

class ScriptTest : public ParamTest {};

TEST_F(ScriptTest, PrimitivesAnswerByName) {
  Primitive describe(L"describe", describe_cf);
  Primitive same(L"same", same_cf);
  Primitive yes(L"yes", yes_cf);
  INode* n = MakeBoxNode(L"house", Point3(0, 0, 0), Point3(1, 1, 1));
  using host::ScriptValue;
  // The values reach arg_list in the order written here: the node as 0, the text as 1.
  host::ScriptCall c =
      host::CallScriptFunction(L"describe", {ScriptValue::OfNode(n), ScriptValue::Text(L"roof")});
  ASSERT_TRUE(c.ok) << c.error;
  ASSERT_TRUE(c.result.IsString());
  EXPECT_EQ(c.result.s, L"house:roof");
  // A primitive may hand back one of its arguments or a permanent value.
  c = host::CallScriptFunction(L"same", {ScriptValue::Int(5)});
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(c.result.kind, ScriptValue::Kind::Integer);
  EXPECT_EQ(c.result.i, 5);
  c = host::CallScriptFunction(L"yes", {});
  EXPECT_EQ(c.result.kind, ScriptValue::Kind::Boolean);
  EXPECT_TRUE(c.result.b);
  EXPECT_TRUE(host::HasScriptFunction(L"describe"));
}

// Each row must fail with exactly the given text and leave an undefined result. The rows cover too
// few and too many arguments, values of the wrong type and a name that was not registered.
TEST_F(ScriptTest, ErrorsAreTheListenersLines) {
  Primitive describe(L"describe", describe_cf);
  Primitive same(L"same", same_cf);
  INode* n = MakeBoxNode(L"house", Point3(0, 0, 0), Point3(1, 1, 1));
  using host::ScriptValue;
  struct Case {
    const wchar_t* fn;
    std::vector<ScriptValue> args;
    const wchar_t* error;
  };
  const Case cases[] = {
      {L"describe", {ScriptValue::OfNode(n)}, L"-- Argument count error: describe wanted 2, got 1"},
      {L"describe",
       {ScriptValue::OfNode(n), ScriptValue::Text(L"a"), ScriptValue::Text(L"b")},
       L"-- Argument count error: describe wanted 2, got 3"},
      {L"same", {}, L"-- Argument count error: same wanted 1, got 0"},
      {L"describe",
       {ScriptValue::Int(3), ScriptValue::Text(L"a")},
       L"-- Unable to convert: 3 to type: Node"},
      {L"describe",
       {ScriptValue(), ScriptValue::Text(L"a")},
       L"-- Unable to convert: undefined to type: Node"},
      {L"describe",
       {ScriptValue::OfNode(n), ScriptValue::Real(2.5f)},
       L"-- Unable to convert: 2.5 to type: String"},
      {L"nosuch", {}, L"-- Type error: Call needs function or class, got: undefined"},
  };
  for (const Case& c : cases) {
    // Names the failing row by its error text, since all rows share the same checks.
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.error)));
    const host::ScriptCall r = host::CallScriptFunction(c.fn, c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.result.kind, ScriptValue::Kind::Undefined);
  }
  // A node deleted since it was handed over no longer converts.
  Ip()->DeleteNode(n);
  // The wrapper is built from the old pointer without complaint; it is to_node() that must notice
  // the node is gone.
  MAXNode stale(n);
  EXPECT_THROW(stale.to_node(), ConversionError);
}

// Two primitives share one name. The newer one answers while it lives, and its destructor must
// bring the older one back rather than drop the name.
TEST_F(ScriptTest, PrimitivesGoWithTheirObjects) {
  {
    Primitive outer(L"describe", yes_cf);
    {
      Primitive inner(L"describe", same_cf);
      // same_cf hands back its argument, so a 1 here shows that the inner function was called.
      EXPECT_EQ(host::CallScriptFunction(L"describe", {host::ScriptValue::Int(1)}).result.i, 1);
    }
    // An empty list would be an argument count error in same_cf, so a true result means yes_cf
    // answers again.
    EXPECT_TRUE(host::CallScriptFunction(L"describe", {}).result.b);
  }
  EXPECT_FALSE(host::HasScriptFunction(L"describe"));
}

TEST_F(ScriptTest, ScriptWithoutHandlerDoesNotRun) {
  FPValue v;
  // Filled beforehand so the checks below prove that a script that does not run clears the old
  // result instead of leaving it.
  v.SetString(L"stale");
  EXPECT_FALSE(ExecuteMAXScriptScript(L"(getActiveCamera())", MAXScript::ScriptSource::NonEmbedded,
                                      TRUE, &v));
  EXPECT_EQ(v.type, TYPE_VOID);
  EXPECT_EQ(v.s, nullptr);
  // The script is logged although nothing ran it; the record carries the reason in its error.
  ASSERT_EQ(host::ScriptLog().size(), 1u);
  const host::ScriptRecord& r = host::ScriptLog()[0];
  EXPECT_EQ(r.text, L"(getActiveCamera())");
  EXPECT_EQ(r.source, MAXScript::ScriptSource::NonEmbedded);
  EXPECT_TRUE(r.quiet);
  EXPECT_FALSE(r.ran);
  EXPECT_EQ(r.error, host::kScriptDidNotRun);
  EXPECT_TRUE(r.handler.empty());
}

TEST_F(ScriptTest, HandlerAnswersAndChangesTheScene) {
  // The handler text is found inside the script, not just at its start: the script below begins
  // with "try (" and still matches.
  host::AddScriptHandler(L"QuorvaneCityTool.cityDetachNearPath", [](const std::wstring&) {
    MakeBoxNode(L"detached", Point3(0, 0, 0), Point3(1, 1, 1));
    host::ScriptReply r;
    r.result = host::ScriptValue::Bool(true);
    return r;
  });
  host::AddScriptHandler(L"shatterOps", [](const std::wstring&) {
    host::ScriptReply r;
    r.result = host::ScriptValue::Int(4);
    return r;
  });
  host::AddScriptHandler(L"render camera:", [](const std::wstring&) {
    host::ScriptReply r;
    // A handler can refuse to run. The caller then gets FALSE, and the handler's own error text
    // goes into the log.
    r.ran = false;
    r.error = L"-- Runtime error: no camera";
    return r;
  });
  FPValue v;
  EXPECT_TRUE(ExecuteMAXScriptScript(
      L"try (QuorvaneCityTool.cityDetachNearPath (maxOps.getNodeByHandle 3) #() 1.0) catch (false)",
      MAXScript::ScriptSource::NonEmbedded, TRUE, &v));
  EXPECT_EQ(v.type, TYPE_BOOL);
  // A boolean travels in the integer field, so true arrives as 1.
  EXPECT_EQ(v.i, 1);
  EXPECT_NE(Ip()->GetINodeByName(L"detached"), nullptr);
  EXPECT_TRUE(ExecuteMAXScriptScript(L"shatterOps.simulateMany 3",
                                     MAXScript::ScriptSource::NonEmbedded, TRUE, &v));
  EXPECT_EQ(v.type, TYPE_INT);
  EXPECT_EQ(v.i, 4);
  EXPECT_FALSE(
      ExecuteMAXScriptScript(L"render camera:cam", MAXScript::ScriptSource::NonEmbedded, TRUE, &v));
  // v still held the integer 4 from the call before; the failed script resets it to void.
  EXPECT_EQ(v.type, TYPE_VOID);
  ASSERT_EQ(host::ScriptLog().size(), 3u);
  EXPECT_EQ(host::ScriptLog()[0].handler, L"QuorvaneCityTool.cityDetachNearPath");
  EXPECT_EQ(host::ScriptLog()[2].error, L"-- Runtime error: no camera");
}

TEST_F(ScriptTest, FirstMatchingHandlerAnswersAndTextsStayInOrder) {
  // The returned id is what RemoveScriptHandler needs later.
  const int first = host::AddScriptHandler(L"tornado", [](const std::wstring&) {
    // A handler may run scripts of its own (and call the plug-in's functions).
    ExecuteMAXScriptScript(L"inner", MAXScript::ScriptSource::Dynamic, TRUE, nullptr);
    host::ScriptReply r;
    r.result = host::ScriptValue::Text(L"first");
    return r;
  });
  // This form takes a test on the text, the reply and a name for the log. It matches texts of more
  // than 3 characters, so it would also take "tornadoCommand ..." if the first handler were not
  // ahead of it. "inner" has 5 characters and no "tornado" in it, so it comes here and the first
  // handler does not call itself again.
  host::AddScriptHandler([](const std::wstring& text) { return text.size() > 3; },
                         [](const std::wstring&) {
                           host::ScriptReply r;
                           r.result = host::ScriptValue::Text(L"second");
                           return r;
                         },
                         L"long texts");
  FPValue v;
  ASSERT_TRUE(ExecuteMAXScriptScript(L"tornadoCommand $ \"status\"",
                                     MAXScript::ScriptSource::NonEmbedded, TRUE, &v));
  EXPECT_STREQ(v.s, L"first");
  // The copy must own its string: clearing v would otherwise leave copy.s pointing at freed text.
  FPValue copy = v;
  v.Clear();
  EXPECT_STREQ(copy.s, L"first");
  host::RemoveScriptHandler(first);
  // With the first handler removed, the 7 characters of "tornado" satisfy the length test and the
  // second handler answers.
  ASSERT_TRUE(ExecuteMAXScriptScript(L"tornado", MAXScript::ScriptSource::NonEmbedded, TRUE, &v));
  EXPECT_STREQ(v.s, L"second");
  std::vector<std::wstring> texts;
  for (const host::ScriptRecord& r : host::ScriptLog()) texts.push_back(r.text);
  // The outer script stands before "inner" although it finishes after it, so a script takes its
  // place in the log when it starts.
  EXPECT_EQ(texts,
            (std::vector<std::wstring>{L"tornadoCommand $ \"status\"", L"inner", L"tornado"}));
  EXPECT_EQ(host::ScriptLog()[1].handler, L"long texts");
}

TEST_F(ScriptTest, ClassesAndPropertiesByScriptName) {
  ASSERT_EQ(host::FindScriptClass(L"ParamThing"), &ThingDesc());
  EXPECT_EQ(host::FindScriptClass(L"NoSuchThing"), nullptr);
  Animatable* a = host::CreateScriptObject(L"ParamThing");
  auto* thing = dynamic_cast<ParamThing*>(a);
  ASSERT_NE(thing, nullptr);
  // The node now refers to the thing. That link is what makes the assignment of this same node to
  // "shape" further down a loop.
  INode* node = Ip()->CreateObjectNode(thing, L"made by script");
  INode* house = MakeBoxNode(L"house", Point3(0, 0, 0), Point3(1, 1, 1));
  using host::ScriptValue;
  EXPECT_TRUE(host::SetScriptProperty(thing, L"width", ScriptValue::Real(4.5f)));
  EXPECT_TRUE(host::SetScriptProperty(thing, L"count", ScriptValue::Int(3)));
  EXPECT_TRUE(host::SetScriptProperty(thing, L"on", ScriptValue::Bool(false)));
  EXPECT_TRUE(host::SetScriptProperty(thing, L"shape", ScriptValue::OfNode(house)));
  // A refused value must leave the property alone: the width read back below is still 4.5.
  EXPECT_FALSE(host::SetScriptProperty(thing, L"width", ScriptValue::Text(L"wide")));
  EXPECT_FALSE(host::SetScriptProperty(thing, L"colour", ScriptValue::Int(1)));
  EXPECT_FALSE(host::SetScriptProperty(thing, L"shape", ScriptValue::OfNode(node)));  // a loop
  ScriptValue v;
  ASSERT_TRUE(host::GetScriptProperty(thing, L"width", &v));
  EXPECT_FLOAT_EQ(v.f, 4.5f);
  ASSERT_TRUE(host::GetScriptProperty(thing, L"on", &v));
  EXPECT_EQ(v.kind, ScriptValue::Kind::Boolean);
  EXPECT_FALSE(v.b);
  ASSERT_TRUE(host::GetScriptProperty(thing, L"shape", &v));
  // Still the house, so the refused loop did not disturb the earlier reference.
  EXPECT_EQ(v.node, house);
  // One call for two attempts on width: the text value was turned down before it reached the
  // accessor.
  EXPECT_EQ(Acc().SetCalls(kWidth), 1);
}

}  // namespace
}  // namespace tn::test
