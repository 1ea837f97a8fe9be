/*
 * Puts scene queries and edits through to the current scene, while the selection, prompt line,
 * redraw count and quiet flags live in the Interface object itself. The selection is kept as node
 * handles and resolved against the scene at each use, so operations that replace the scene also
 * clear it. Each prompt change updates the stack or the temporary text first and then passes
 * through Record, which logs it and tells the listener. Redraws are only counted.
 */
#include "host/Interface.h"

#include "host/ClassDirectory.h"
#include "host/INode.h"
#include "host/Object.h"
#include "host/Renderer.h"
#include "host/Scene.h"
#include "host/SceneFile.h"

namespace {

// Looked up afresh on each call, because FileReset swaps the scene; a stored reference would still
// mean the old one.
host::Scene& S() {
  return host::CurrentScene();
}

// The main window token: an address that is never a real window.
char gMainWindow;

// Accepts both separators: "a/b\c" gives "c", and a path that ends in a separator gives an empty
// name.
std::wstring FileNameOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"/\\");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

Interface::Interface() : renderer_(new host::HeadlessRenderer) {}

Interface::~Interface() {
  renderer_->DeleteThis();
}

TimeValue Interface::GetTime() {
  return S().Settings().time;
}

// The new time is stored before the redraw is requested, so GetTime already agrees with t by then.
void Interface::SetTime(TimeValue t, BOOL redraw) {
  S().Settings().time = t;
  if (redraw) RedrawViews(t);
}

Interval Interface::GetAnimRange() {
  return S().Settings().animRange;
}

void Interface::SetAnimRange(Interval range) {
  if (range.Start() > range.End()) return;
  S().Settings().animRange = range;
}

INode* Interface::GetRootNode() {
  return S().Root();
}

INode* Interface::GetINodeByName(const MCHAR* name) {
  return S().NodeByName(name);
}

INode* Interface::GetINodeByHandle(ULONG handle) {
  return S().NodeByHandle(handle);
}

INode* Interface::CreateObjectNode(Object* obj) {
  MSTR name;
  if (obj) obj->InitNodeName(name);
  return CreateObjectNode(obj, S().UniqueName(name.wstr()).c_str());
}

// Uses the name as given, without the UniqueName step of the other overload; null becomes an empty
// name. Name and object are set before the node joins the scene.
INode* Interface::CreateObjectNode(Object* obj, const MCHAR* name) {
  auto* node = new INode;
  node->SetName(name ? name : L"");
  if (obj) node->SetObjectRef(obj);
  S().AddNode(node);
  return node;
}

void Interface::DeleteNode(INode* node, BOOL redraw, BOOL) {
  if (!node || node->GetScene() != &S() || node->IsRootNode()) return;
  // Read before the scene deletes the node, since the pointer must not be used afterwards. One
  // match is enough below: SelectNode never stores a handle twice.
  const ULONG handle = node->GetHandle();
  for (size_t i = 0; i < selection_.size(); ++i)
    if (selection_[i] == handle) {
      selection_.erase(selection_.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  S().DeleteNode(node);
  if (redraw) RedrawViews(GetTime());
}

void* Interface::CreateInstance(SClass_ID superID, Class_ID classID) {
  return ::CreateInstance(superID, classID);
}

void Interface::MakeNameUnique(MSTR& name) {
  name = S().UniqueName(name.wstr());
}

// Skips handles whose node no longer exists, exactly as GetSelNode does, so indexes 0 to count - 1
// all resolve.
int Interface::GetSelNodeCount() {
  int n = 0;
  for (ULONG h : selection_)
    if (S().NodeByHandle(h)) ++n;
  return n;
}

INode* Interface::GetSelNode(int i) {
  int k = 0;
  // The index counts living nodes, not slots: with handles 5, 9 and 12 where 9 is gone, i = 1
  // gives the node of 12.
  for (ULONG h : selection_)
    if (INode* n = S().NodeByHandle(h)) {
      if (k == i) return n;
      ++k;
    }
  return nullptr;
}

void Interface::SelectNode(INode* node, int clearSel) {
  // Clearing comes before the node check, so a null node with clearSel set simply empties the
  // selection.
  if (clearSel) selection_.clear();
  if (!node || node->GetScene() != &S()) return;
  for (ULONG h : selection_)
    if (h == node->GetHandle()) return;
  selection_.push_back(node->GetHandle());
}

void Interface::ClearNodeSelection(BOOL) {
  selection_.clear();
}

// The reference is to a member that the next call overwrites; copy the text to keep it.
const MSTR& Interface::GetCurFilePath() {
  curFilePath_ = S().FilePath();
  return curFilePath_;
}

const MSTR& Interface::GetCurFileName() {
  curFileName_ = FileNameOf(S().FilePath());
  return curFileName_;
}

bool Interface::SaveToFile(const MCHAR* fileName) {
  return host::SaveScene(fileName ? fileName : L"", lastFileReport_);
}

bool Interface::LoadFromFile(const MCHAR* fileName, bool refresh) {
  const bool ok = host::LoadScene(fileName ? fileName : L"", lastFileReport_);
  // Old handles could match unrelated nodes of the loaded scene. A failed load leaves the
  // selection as it was.
  if (ok) selection_.clear();
  if (ok && refresh) RedrawViews(GetTime());
  return ok;
}

void Interface::FileReset(BOOL) {
  host::SwapCurrentScene(std::make_unique<host::Scene>());
  selection_.clear();
}

void Interface::Record(host::PromptEvent e) {
  promptLog_.push_back(e);
  // The listener receives a reference into the log, valid only until the log next grows or is
  // cleared.
  if (listener_) listener_(promptLog_.back());
}

void Interface::PushPrompt(const MCHAR* s) {
  promptStack_.emplace_back(s ? s : L"");
  Record({host::PromptEvent::Kind::Push, promptStack_.back(), 0});
}

void Interface::PopPrompt() {
  // Popping an empty stack is harmless and still logged. The logged text is what the line shows
  // afterwards, which is the temporary prompt while one is up.
  if (!promptStack_.empty()) promptStack_.pop_back();
  Record({host::PromptEvent::Kind::Pop, CurrentPrompt(), 0});
}

void Interface::ReplacePrompt(const MCHAR* s) {
  const std::wstring text = s ? s : L"";
  if (promptStack_.empty())
    promptStack_.push_back(text);
  else
    promptStack_.back() = text;
  Record({host::PromptEvent::Kind::Replace, text, 0});
}

// No timer runs here: msec is only recorded, and the text stays until RemoveTempPrompt or
// ClearRecords.
void Interface::DisplayTempPrompt(const MCHAR* s, int msec) {
  tempPrompt_ = s ? s : L"";
  hasTemp_ = true;
  Record({host::PromptEvent::Kind::Temp, tempPrompt_, msec});
}

void Interface::RemoveTempPrompt() {
  tempPrompt_.clear();
  hasTemp_ = false;
  Record({host::PromptEvent::Kind::RemoveTemp, CurrentPrompt(), 0});
}

std::wstring Interface::CurrentPrompt() const {
  if (hasTemp_) return tempPrompt_;
  return promptStack_.empty() ? std::wstring() : promptStack_.back();
}

void Interface::RedrawViews(TimeValue, DWORD, ReferenceTarget*) {
  ++redraws_;
}

void Interface::ForceCompleteRedraw(BOOL) {
  ++redraws_;
}

ViewExp& Interface::GetActiveViewExp() {
  return view_;
}

HWND Interface::GetMAXHWnd() {
  return reinterpret_cast<HWND>(&gMainWindow);
}

BOOL Interface::GetQuietMode(BOOL checkServerMode) {
  return quiet_ || (checkServerMode && serverMode_) ? TRUE : FALSE;
}

void Interface::SetQuietMode(BOOL onOff) {
  quiet_ = onOff != 0;
}

Renderer* Interface::GetCurrentRenderer(bool) {
  // The name is refreshed at each call because the scene, and with it the setting, may have
  // changed. The renderer stays owned by this object.
  renderer_->SetClassName(S().Settings().rendererName);
  return renderer_;
}

void Interface::ClearRecords() {
  promptLog_.clear();
  promptStack_.clear();
  tempPrompt_.clear();
  hasTemp_ = false;
  redraws_ = 0;
}

void Interface::SetPromptListener(std::function<void(const host::PromptEvent&)> listener) {
  listener_ = std::move(listener);
}

void Interface::SetCurrentRendererName(const MSTR& className) {
  S().Settings().rendererName = className.wstr();
}

// Created on first use as the most derived type, so the pointer can also be cast to IObjParam or
// IObjCreate.
Interface* GetCOREInterface() {
  // Never destroyed: objects torn down at exit may still ask for it.
  static auto* core = new IObjCreate;
  return core;
}
