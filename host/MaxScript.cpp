/*
 * Answers script calls without an interpreter. Primitives enter a registry by name when
 * constructed; CallScriptFunction finds one, wraps the arguments as Value objects, applies it and
 * turns the result back into a ScriptValue. Script texts go through ExecuteMAXScriptScript
 * instead, which logs each text and gives it to the first registered handler whose match accepts
 * it. Script properties are read and written through the parameter blocks of an object. The
 * registries, the log and the handler counter are shared by the whole process and are used here
 * without locking.
 */
#include "host/MaxScript.h"

#include <algorithm>
#include <exception>
#include <map>
#include <memory>

#include "host/ClassDirectory.h"
#include "host/INode.h"
#include "host/IParamBlock2.h"
#include "host/ParamBlockDesc2.h"
#include "host/Scene.h"
#include "platform/Text.h"

// MakeValue hands out the addresses of these shared objects, so they must not be deleted; Free
// decides that by asking is_permanent().
Undefined undefined;
Boolean true_value(true);
Boolean false_value(false);

// The base conversions refuse by throwing, and a value type overrides those it supports. A
// primitive can thus convert its arguments unchecked, and CallScriptFunction reports the exception
// as the call's error.
INode* Value::to_node() {
  throw ConversionError(this, L"Node");
}
const MCHAR* Value::to_string() {
  throw ConversionError(this, L"String");
}
int Value::to_int() {
  throw ConversionError(this, L"Integer");
}
float Value::to_float() {
  throw ConversionError(this, L"Float");
}
BOOL Value::to_bool() {
  throw ConversionError(this, L"Boolean");
}

std::wstring Float::ToText() {
  // %g gives up to six significant digits and drops trailing zeros, so 2.0 prints as 2.
  return platform::FormatW(L"%g", static_cast<double>(value_));
}

INode* MAXNode::to_node() {
  // A node deleted since the value was made is no node any more.
  if (!IsLiveTarget(node_)) throw ConversionError(this, L"Node");
  return node_;
}

std::wstring MAXNode::ToText() {
  if (!IsLiveTarget(node_)) return L"<Deleted scene node>";
  return std::wstring(L"$") + node_->GetName();
}

std::wstring ArgCountError::Message() const {
  return platform::FormatW(L"-- Argument count error: %s wanted %d, got %d", fn_.c_str(), wanted_,
                           got_);
}

ConversionError::ConversionError(Value* v, const MCHAR* type)
    : value_(v ? v->ToText() : L"undefined"), type_(type ? type : L"") {}

std::wstring ConversionError::Message() const {
  return L"-- Unable to convert: " + value_ + L" to type: " + type_;
}

FPValue& FPValue::operator=(const FPValue& o) {
  if (this == &o) return *this;
  type = o.type;
  i = o.i;
  f = o.f;
  n = o.n;
  text_ = o.text_;
  // The pointer must lead into this object's own text; copying o.s would leave it dangling once o
  // is destroyed or changed. A null s stays null.
  s = o.s ? text_.c_str() : nullptr;
  return *this;
}

void FPValue::SetString(const std::wstring& text) {
  type = TYPE_STRING;
  text_ = text;
  s = text_.c_str();
}

namespace host {

namespace {

// Registries live for the process: primitives of plug-ins may be destroyed after them at exit.
std::multimap<std::wstring, Primitive*>& Primitives() {
  static auto* p = new std::multimap<std::wstring, Primitive*>;
  return *p;
}

struct HandlerEntry {
  int id;
  ScriptMatch match;
  ScriptHandler handler;
  std::wstring name;
};
std::vector<HandlerEntry>& Handlers() {
  static auto* h = new std::vector<HandlerEntry>;
  return *h;
}
int gNextHandler = 1;

std::vector<ScriptRecord>& Log() {
  static auto* log = new std::vector<ScriptRecord>;
  return *log;
}

Primitive* FindPrimitive(const std::wstring& name) {
  auto range = Primitives().equal_range(name);
  // The newest registration wins.
  Primitive* found = nullptr;
  // A multimap keeps equal keys in the order they were inserted, so the last one in the range is
  // the latest registered.
  for (auto it = range.first; it != range.second; ++it) found = it->second;
  return found;
}

Value* MakeValue(const ScriptValue& v) {
  switch (v.kind) {
    case ScriptValue::Kind::Boolean:
      return v.b ? &true_value : &false_value;
    case ScriptValue::Kind::Integer:
      return new Integer(v.i);
    case ScriptValue::Kind::Float:
      return new Float(v.f);
    case ScriptValue::Kind::String:
      return new String(v.s);
    case ScriptValue::Kind::Node:
      return new MAXNode(v.node);
    case ScriptValue::Kind::Undefined:
      break;
  }
  return &undefined;
}

// Copies the contents out, so the result does not depend on v staying alive. Null, a deleted node
// and value types not listed here all become undefined.
ScriptValue FromValue(Value* v) {
  if (!v || dynamic_cast<Undefined*>(v)) return ScriptValue();
  if (auto* b = dynamic_cast<Boolean*>(v)) return ScriptValue::Bool(b->to_bool() != FALSE);
  if (auto* i = dynamic_cast<Integer*>(v)) return ScriptValue::Int(i->to_int());
  if (auto* f = dynamic_cast<Float*>(v)) return ScriptValue::Real(f->to_float());
  if (auto* s = dynamic_cast<String*>(v)) return ScriptValue::Text(s->to_string());
  if (auto* n = dynamic_cast<MAXNode*>(v)) {
    try {
      return ScriptValue::OfNode(n->to_node());
    } catch (...) {
      return ScriptValue();
    }
  }
  return ScriptValue();
}

void Free(Value* v) {
  if (v && !v->is_permanent()) delete v;
}

void ToFPValue(const ScriptValue& v, FPValue* out) {
  if (!out) return;
  // Clearing first drops what an earlier use left behind, and is the whole result for an undefined
  // value.
  out->Clear();
  switch (v.kind) {
    case ScriptValue::Kind::Boolean:
      out->type = TYPE_BOOL;
      out->i = v.b ? 1 : 0;
      break;
    case ScriptValue::Kind::Integer:
      out->type = TYPE_INT;
      out->i = v.i;
      break;
    case ScriptValue::Kind::Float:
      out->type = TYPE_FLOAT;
      out->f = v.f;
      break;
    case ScriptValue::Kind::String:
      out->SetString(v.s);
      break;
    case ScriptValue::Kind::Node:
      out->type = TYPE_INODE;
      out->n = v.node;
      break;
    case ScriptValue::Kind::Undefined:
      break;
  }
}

}  // namespace

const wchar_t* const kScriptDidNotRun =
    L"-- The script did not run: this host has no script interpreter and no handler answered it.";

ScriptValue ScriptValue::Bool(bool v) {
  ScriptValue s;
  s.kind = Kind::Boolean;
  s.b = v;
  return s;
}
ScriptValue ScriptValue::Int(int v) {
  ScriptValue s;
  s.kind = Kind::Integer;
  s.i = v;
  return s;
}
ScriptValue ScriptValue::Real(float v) {
  ScriptValue s;
  s.kind = Kind::Float;
  s.f = v;
  return s;
}
ScriptValue ScriptValue::Text(std::wstring v) {
  ScriptValue s;
  s.kind = Kind::String;
  s.s = std::move(v);
  return s;
}
ScriptValue ScriptValue::OfNode(INode* v) {
  ScriptValue s;
  s.kind = Kind::Node;
  s.node = v;
  return s;
}

ScriptCall CallScriptFunction(const std::wstring& name, const std::vector<ScriptValue>& args) {
  ScriptCall call;
  Primitive* p = FindPrimitive(name);
  if (!p) {
    call.error = L"-- Type error: Call needs function or class, got: undefined";
    return call;
  }
  std::vector<Value*> values;
  values.reserve(args.size());
  // The values made here belong to this call and are freed below, so a primitive must not keep
  // pointers to its arguments.
  for (const ScriptValue& a : args) values.push_back(MakeValue(a));
  Value* result = nullptr;
  try {
    result = p->apply(values.data(), static_cast<int>(values.size()));
    call.ok = true;
  } catch (const MAXScriptException& e) {
    call.error = e.Message();
  } catch (const std::exception& e) {
    call.error = L"-- Runtime error: " + platform::FromUtf8(e.what());
  } catch (...) {
    call.error = L"-- Runtime error: " + name + L" failed.";
  }
  // This has to come before the frees, because the primitive may have returned one of its
  // arguments.
  if (call.ok) call.result = FromValue(result);
  // A result that is also an argument is left to the loop below; freeing it here too would delete
  // it twice. When the primitive threw, result is still null.
  if (result && std::find(values.begin(), values.end(), result) == values.end()) Free(result);
  for (Value* v : values) Free(v);
  return call;
}

bool HasScriptFunction(const std::wstring& name) {
  return FindPrimitive(name) != nullptr;
}

int AddScriptHandler(const std::wstring& contains, ScriptHandler handler,
                     const std::wstring& name) {
  // The match is a case-sensitive substring search, and an empty contains matches every text.
  // Without a name the handler appears in the log under the text it looks for.
  return AddScriptHandler(
      [contains](const std::wstring& text) { return text.find(contains) != std::wstring::npos; },
      std::move(handler), name.empty() ? contains : name);
}

int AddScriptHandler(ScriptMatch match, ScriptHandler handler, const std::wstring& name) {
  // Ids count up from 1 and are not reused after a removal or ClearScriptHandlers, so a stale id
  // cannot remove a newer handler.
  const int id = gNextHandler++;
  Handlers().push_back({id, std::move(match), std::move(handler), name});
  return id;
}

void RemoveScriptHandler(int id) {
  auto& h = Handlers();
  h.erase(std::remove_if(h.begin(), h.end(), [id](const HandlerEntry& e) { return e.id == id; }),
          h.end());
}

void ClearScriptHandlers() {
  Handlers().clear();
}

const std::vector<ScriptRecord>& ScriptLog() {
  return Log();
}

void ClearScriptLog() {
  Log().clear();
}

ClassDesc* FindScriptClass(const std::wstring& name) {
  ClassDirectory& dir = ClassDirectory::Instance();
  for (int i = 0; i < dir.Count(); ++i) {
    ClassDesc* cd = dir.At(i);
    const MCHAR* n = cd ? cd->InternalName() : nullptr;
    // The comparison is case-sensitive, and the first class in directory order wins when several
    // share an internal name.
    if (n && name == n) return cd;
  }
  return nullptr;
}

Animatable* CreateScriptObject(const std::wstring& name) {
  ClassDesc* cd = FindScriptClass(name);
  if (!cd) return nullptr;
  return ClassDirectory::Instance().Create(cd->SuperClassID(), cd->ClassID());
}

namespace {

IParamBlock2* BlockWith(Animatable* obj, const std::wstring& prop, const ParamDef** def) {
  if (!obj) return nullptr;
  // Blocks are searched in order and the first with a parameter of this name is used. *def is
  // written only on success, so a non-null block always comes with a definition.
  for (int b = 0; b < obj->NumParamBlocks(); ++b) {
    IParamBlock2* pb = obj->GetParamBlock(b);
    ParamBlockDesc2* desc = pb ? pb->GetDesc() : nullptr;
    const ParamDef* d = desc ? desc->FindParamByName(prop.c_str()) : nullptr;
    if (d) {
      *def = d;
      return pb;
    }
  }
  return nullptr;
}

}  // namespace

// Converts between number kinds where the parameter needs it: Integer 3 becomes 3.0 for a float
// parameter, and Float 2.7 is cut to 2 for an integer one. Booleans are taken by integer
// parameters but not by float ones, and undefined clears a node parameter. Tables and other
// combinations return false without writing.
bool SetScriptProperty(Animatable* obj, const std::wstring& prop, const ScriptValue& v,
                       TimeValue t) {
  const ParamDef* d = nullptr;
  IParamBlock2* pb = BlockWith(obj, prop, &d);
  if (!pb || is_tab(d->type)) return false;
  using K = ScriptValue::Kind;
  if (is_float_type(d->type)) {
    if (v.kind == K::Float) return pb->SetValue(d->id, t, v.f) != FALSE;
    if (v.kind == K::Integer) return pb->SetValue(d->id, t, static_cast<float>(v.i)) != FALSE;
    return false;
  }
  if (is_int_type(d->type)) {
    if (v.kind == K::Integer) return pb->SetValue(d->id, t, v.i) != FALSE;
    if (v.kind == K::Boolean) return pb->SetValue(d->id, t, v.b ? 1 : 0) != FALSE;
    if (v.kind == K::Float) return pb->SetValue(d->id, t, static_cast<int>(v.f)) != FALSE;
    return false;
  }
  if (is_node_type(d->type)) {
    if (v.kind == K::Node) return pb->SetValue(d->id, t, v.node) != FALSE;
    if (v.kind == K::Undefined)
      return pb->SetValue(d->id, t, static_cast<INode*>(nullptr)) != FALSE;
  }
  return false;
}

bool GetScriptProperty(Animatable* obj, const std::wstring& prop, ScriptValue* out, TimeValue t) {
  const ParamDef* d = nullptr;
  IParamBlock2* pb = BlockWith(obj, prop, &d);
  if (!pb || !out || is_tab(d->type)) return false;
  // TYPE_BOOL is tested ahead of the integer types so that a flag is returned as a Boolean and not
  // as a number. An empty node parameter succeeds with undefined; on a false return *out is
  // unchanged.
  if (is_float_type(d->type)) {
    *out = ScriptValue::Real(pb->GetFloat(d->id, t));
  } else if (base_type(d->type) == TYPE_BOOL) {
    *out = ScriptValue::Bool(pb->GetInt(d->id, t) != 0);
  } else if (is_int_type(d->type)) {
    *out = ScriptValue::Int(pb->GetInt(d->id, t));
  } else if (is_node_type(d->type)) {
    INode* n = pb->GetINode(d->id, t);
    *out = n ? ScriptValue::OfNode(n) : ScriptValue();
  } else {
    return false;
  }
  return true;
}

}  // namespace host

Primitive::Primitive(const MCHAR* name, PrimitiveFn fn, short) : name_(name ? name : L""), fn_(fn) {
  // The registry stores the bare address, so the object must stay in place while registered; the
  // destructor takes it out. Without a name or a function it is not registered and cannot be
  // called.
  if (!name_.empty() && fn_) host::Primitives().emplace(name_, this);
}

Primitive::~Primitive() {
  auto& all = host::Primitives();
  auto range = all.equal_range(name_);
  // Primitives can share a name, so the entry is found by address. If it was the newest, the one
  // registered before it answers again. The erase invalidates the iterator, hence the break.
  for (auto it = range.first; it != range.second; ++it)
    if (it->second == this) {
      all.erase(it);
      break;
    }
}

BOOL ExecuteMAXScriptScript(const MCHAR* s, MAXScript::ScriptSource source, BOOL quietErrors,
                            FPValue* fpv, BOOL) {
  host::ScriptRecord rec;
  rec.text = s ? s : L"";
  rec.source = source;
  rec.quiet = quietErrors != FALSE;
  // The text takes its place in the log on arrival, before any script a handler runs.
  const size_t slot = host::Log().size();
  host::Log().push_back(rec);
  // Handlers may run scripts of their own, or add and remove handlers: ask a copy.
  const std::vector<host::HandlerEntry> handlers = host::Handlers();
  const host::HandlerEntry* answering = nullptr;
  // The first match in registration order answers, so an earlier broad handler hides later ones. A
  // match that throws counts as no match, and the search goes on.
  for (const host::HandlerEntry& h : handlers) {
    bool matches = false;
    try {
      matches = h.match && h.match(rec.text);
    } catch (...) {
      matches = false;
    }
    if (matches) {
      answering = &h;
      break;
    }
  }
  if (!answering) {
    rec.error = host::kScriptDidNotRun;
  } else {
    rec.handler = answering->name;
    try {
      // answering points into the local copy, so this handler stays valid even if it removes
      // itself while running.
      host::ScriptReply reply = answering->handler(rec.text);
      rec.ran = reply.ran;
      // Only the half of the reply that fits is kept: a result when the script ran, an error when
      // it did not.
      rec.result = reply.ran ? reply.result : host::ScriptValue();
      rec.error = reply.ran ? std::wstring() : reply.error;
    } catch (...) {
      rec.ran = false;
      rec.error = L"-- Runtime error: the script's handler failed.";
    }
  }
  // A caller's fpv is written in either case, so no value from an earlier script remains after a
  // failure.
  if (fpv) {
    if (rec.ran)
      host::ToFPValue(rec.result, fpv);
    else
      fpv->Clear();
  }
  const BOOL ok = rec.ran ? TRUE : FALSE;
  // The record is reached by index because nested scripts may have grown the log and moved its
  // storage. If the handler cleared the log, the slot may no longer exist, and the record is then
  // dropped.
  if (slot < host::Log().size()) host::Log()[slot] = std::move(rec);
  return ok;
}
