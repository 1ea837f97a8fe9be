#pragma once
// The script stand-in. There is no interpreter: script texts handed to ExecuteMAXScriptScript
// are kept in order, in the script log, and answered only by handlers that tests and the runner
// register by a match on the text (standing in for other plug-ins' scripts; a handler may change
// the headless scene). With no handler the run fails and the log says that the script did not
// run. Generated texts are outside input: nothing in them is ever executed.
//
// Global script functions are Primitive objects that register themselves by name when they are
// constructed (at plug-in load) and go when they are destroyed. A primitive takes an argument
// list of Values and returns a new Value (or one of the permanent ones: &undefined, &true_value,
// &false_value); the host frees what it allocated. Errors are the host's script exceptions
// (ArgCountError, ConversionError); host::CallScriptFunction catches every exception, so none
// leaves a call.
#include <functional>
#include <string>
#include <vector>

#include "host/HostTypes.h"
#include "host/ParamType2.h"
#include "host/TimeValue.h"

class Animatable;
class ClassDesc;
class INode;

/// A script value. to_node / to_string / ... convert or throw ConversionError.
class Value {
 public:
  virtual ~Value() = default;
  virtual INode* to_node();
  virtual const MCHAR* to_string();
  virtual int to_int();
  virtual float to_float();
  virtual BOOL to_bool();
  /// The value as the listener prints it (strings quoted, nodes as $name).
  virtual std::wstring ToText() = 0;
  /// Values that are never freed (undefined, true, false).
  virtual bool is_permanent() { return false; }
};

class Undefined : public Value {
 public:
  std::wstring ToText() override { return L"undefined"; }
  bool is_permanent() override { return true; }
};

class Boolean : public Value {
 public:
  explicit constexpr Boolean(bool v) : value_(v) {}
  BOOL to_bool() override { return value_ ? TRUE : FALSE; }
  std::wstring ToText() override { return value_ ? L"true" : L"false"; }
  bool is_permanent() override { return true; }

 private:
  bool value_;
};

class Integer : public Value {
 public:
  explicit Integer(int v) : value_(v) {}
  int to_int() override { return value_; }
  float to_float() override { return static_cast<float>(value_); }
  std::wstring ToText() override { return std::to_wstring(value_); }

 private:
  int value_;
};

class Float : public Value {
 public:
  explicit Float(float v) : value_(v) {}
  int to_int() override { return static_cast<int>(value_); }
  float to_float() override { return value_; }
  std::wstring ToText() override;

 private:
  float value_;
};

class String : public Value {
 public:
  explicit String(const MCHAR* s) : value_(s ? s : L"") {}
  explicit String(std::wstring s) : value_(std::move(s)) {}
  const MCHAR* to_string() override { return value_.c_str(); }
  std::wstring ToText() override { return L"\"" + value_ + L"\""; }

 private:
  std::wstring value_;
};

class MAXNode : public Value {
 public:
  explicit MAXNode(INode* n) : node_(n) {}
  /// Throws ConversionError when the node no longer exists.
  INode* to_node() override;
  std::wstring ToText() override;

 private:
  INode* node_;
};

extern Undefined undefined;
extern Boolean true_value;
extern Boolean false_value;

/// The host's script errors; Message() is the listener's line.
class MAXScriptException {
 public:
  virtual ~MAXScriptException() = default;
  virtual std::wstring Message() const = 0;
};

class ArgCountError : public MAXScriptException {
 public:
  ArgCountError(const MCHAR* fn, int wanted, int got)
      : fn_(fn ? fn : L""), wanted_(wanted), got_(got) {}
  std::wstring Message() const override;
  const std::wstring& Function() const { return fn_; }
  int Wanted() const { return wanted_; }
  int Got() const { return got_; }

 private:
  std::wstring fn_;
  int wanted_;
  int got_;
};

class ConversionError : public MAXScriptException {
 public:
  ConversionError(Value* v, const MCHAR* type);
  std::wstring Message() const override;

 private:
  std::wstring value_;
  std::wstring type_;
};

/// Raises the argument-count error of fn when count is not wanted.
#define check_arg_count(fn, wanted, count) \
  if ((wanted) != (count)) throw ArgCountError(_M(#fn), (wanted), (count))

using PrimitiveFn = Value* (*)(Value** arg_list, int count);

/// A global script function, registered by name for the life of the object. A second primitive
/// of the same name hides the first until it goes.
class Primitive {
 public:
  Primitive(const MCHAR* name, PrimitiveFn fn, short initFlags = 0);
  ~Primitive();
  Primitive(const Primitive&) = delete;
  Primitive& operator=(const Primitive&) = delete;

  const std::wstring& Name() const { return name_; }
  Value* apply(Value** arg_list, int count) { return fn_(arg_list, count); }

 private:
  std::wstring name_;
  PrimitiveFn fn_;
};

/// A script result as the host hands it back: type is one of TYPE_VOID (none or undefined),
/// TYPE_BOOL and TYPE_INT (in i), TYPE_FLOAT (f), TYPE_STRING (s, owned by the value) and
/// TYPE_INODE (n).
class FPValue {
 public:
  FPValue() = default;
  FPValue(const FPValue& o) { *this = o; }
  FPValue& operator=(const FPValue& o);
  void SetString(const std::wstring& text);
  void Clear() { *this = FPValue(); }

  ParamType2 type = TYPE_VOID;
  int i = 0;
  float f = 0.0f;
  INode* n = nullptr;
  const MCHAR* s = nullptr;

 private:
  std::wstring text_;
};

namespace MAXScript {
/// Where a script text comes from.
enum class ScriptSource : int { Dynamic = 0, Embedded = 1, NonEmbedded = 2, NotSpecified = 3 };
}  // namespace MAXScript

/// Runs a script text: TRUE when a handler answered it (its result in fpv), FALSE when it did
/// not run or the handler reported a script error (fpv then holds TYPE_VOID). Every text is
/// logged, whatever happens.
BOOL ExecuteMAXScriptScript(const MCHAR* s,
                            MAXScript::ScriptSource source = MAXScript::ScriptSource::NotSpecified,
                            BOOL quietErrors = FALSE, FPValue* fpv = nullptr,
                            BOOL logQuietErrors = TRUE);

namespace host {

/// A script value on the host's side.
struct ScriptValue {
  enum class Kind { Undefined, Boolean, Integer, Float, String, Node };
  Kind kind = Kind::Undefined;
  bool b = false;
  int i = 0;
  float f = 0.0f;
  std::wstring s;
  INode* node = nullptr;

  static ScriptValue Bool(bool v);
  static ScriptValue Int(int v);
  static ScriptValue Real(float v);
  static ScriptValue Text(std::wstring v);
  static ScriptValue OfNode(INode* v);
  bool IsString() const { return kind == Kind::String; }
};

/// The outcome of a function call: ok with a result, or the listener's error line.
struct ScriptCall {
  bool ok = false;
  ScriptValue result;
  std::wstring error;
};

/// Calls the global function name with args (the runner calls tornadoInfo and tornadoCommand
/// this way). Never throws.
ScriptCall CallScriptFunction(const std::wstring& name, const std::vector<ScriptValue>& args);
bool HasScriptFunction(const std::wstring& name);

/// A handler's answer: ran with a result, or a script error (ran false, error the listener's line).
struct ScriptReply {
  bool ran = true;
  ScriptValue result;
  std::wstring error;
};
using ScriptHandler = std::function<ScriptReply(const std::wstring& text)>;
using ScriptMatch = std::function<bool(const std::wstring& text)>;

/// Answers every script text that contains `contains` (or that match accepts). Handlers are
/// asked in the order they were added; the first that matches answers. Returns an id.
int AddScriptHandler(const std::wstring& contains, ScriptHandler handler,
                     const std::wstring& name = L"");
int AddScriptHandler(ScriptMatch match, ScriptHandler handler, const std::wstring& name = L"");
void RemoveScriptHandler(int id);
void ClearScriptHandlers();

/// One script text handed to ExecuteMAXScriptScript.
struct ScriptRecord {
  std::wstring text;
  MAXScript::ScriptSource source = MAXScript::ScriptSource::NotSpecified;
  bool quiet = false;
  bool ran = false;
  /// The answering handler's name (empty when none answered).
  std::wstring handler;
  ScriptValue result;
  std::wstring error;
};
/// Every script text in the order it came.
const std::vector<ScriptRecord>& ScriptLog();
void ClearScriptLog();

/// The line the log keeps for a script that no handler answered.
extern const wchar_t* const kScriptDidNotRun;

/// Script-visible classes: a class is known to scripts by its descriptor's InternalName (the
/// loaded plug-ins' and the host's). nullptr when no class has that name.
ClassDesc* FindScriptClass(const std::wstring& name);
/// A new object of the class named name (made with its descriptor), or nullptr.
Animatable* CreateScriptObject(const std::wstring& name);
/// A property of an object: a parameter of one of its blocks, by internal name, at time t.
/// False when the object has no such property or the value does not fit its type.
bool SetScriptProperty(Animatable* obj, const std::wstring& prop, const ScriptValue& v,
                       TimeValue t = 0);
bool GetScriptProperty(Animatable* obj, const std::wstring& prop, ScriptValue* out,
                       TimeValue t = 0);

}  // namespace host
