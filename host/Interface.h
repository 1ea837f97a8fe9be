#pragma once
// The core interface: what the host offers every plug-in through GetCOREInterface(). Time and
// animation range, the scene and its nodes, the current file, the prompt line, viewport
// redraws, quiet mode, the current renderer, the main window and the active view.
//
// Headless, what only a real host shows is recorded: the prompt line's history and the number
// of redraws can be read back (the host-side members at the end).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/ClassID.h"
#include "host/Interval.h"
#include "host/MaxString.h"
#include "host/Rollup.h"
#include "host/ViewExp.h"

class INode;
class Object;
class ReferenceTarget;
class Renderer;

namespace host {
class HeadlessRenderer;

/// One change of the prompt line.
struct PromptEvent {
  enum class Kind { Push, Pop, Replace, Temp, RemoveTemp };
  Kind kind = Kind::Push;
  std::wstring text;
  int milliseconds = 0;
};
}  // namespace host

constexpr DWORD REDRAW_BEGIN = 1 << 0;
constexpr DWORD REDRAW_INTERACTIVE = 1 << 1;
constexpr DWORD REDRAW_END = 1 << 2;
constexpr DWORD REDRAW_NORMAL = 1 << 3;

class Interface {
 public:
  Interface();
  virtual ~Interface();
  Interface(const Interface&) = delete;
  Interface& operator=(const Interface&) = delete;

  virtual TimeValue GetTime();
  /// Moves the time slider.
  virtual void SetTime(TimeValue t, BOOL redraw = TRUE);
  virtual Interval GetAnimRange();
  /// Sets the animation range; one whose start is after its end is refused.
  virtual void SetAnimRange(Interval range);

  virtual INode* GetRootNode();
  /// The first node of that name (ignoring case), or nullptr.
  virtual INode* GetINodeByName(const MCHAR* name);
  virtual INode* GetINodeByHandle(ULONG handle);
  /// A new node under the root showing obj, named after it (made unique).
  virtual INode* CreateObjectNode(Object* obj);
  virtual INode* CreateObjectNode(Object* obj, const MCHAR* name);
  /// Deletes a node; its children move to its parent.
  virtual void DeleteNode(INode* node, BOOL redraw = TRUE, BOOL overrideSlaves = FALSE);
  virtual void* CreateInstance(SClass_ID superID, Class_ID classID);
  virtual void MakeNameUnique(MSTR& name);

  virtual int GetSelNodeCount();
  virtual INode* GetSelNode(int i);
  virtual void SelectNode(INode* node, int clearSel = 1);
  virtual void ClearNodeSelection(BOOL redraw = TRUE);

  /// The current scene file: full path and file name (empty while never saved or loaded).
  virtual const MSTR& GetCurFilePath();
  virtual const MSTR& GetCurFileName();
  /// Saves / loads the scene file (see host/SceneFile.h); the reason of a failure is in
  /// LastFileReport().
  virtual bool SaveToFile(const MCHAR* fileName);
  virtual bool LoadFromFile(const MCHAR* fileName, bool refresh = true);
  /// A new, empty scene.
  virtual void FileReset(BOOL noPrompt = FALSE);

  virtual void PushPrompt(const MCHAR* s);
  virtual void PopPrompt();
  virtual void ReplacePrompt(const MCHAR* s);
  /// A prompt shown for msec milliseconds over the prompt stack.
  virtual void DisplayTempPrompt(const MCHAR* s, int msec = 1000);
  virtual void RemoveTempPrompt();

  virtual void RedrawViews(TimeValue t, DWORD vpFlags = REDRAW_NORMAL,
                           ReferenceTarget* change = nullptr);
  virtual void ForceCompleteRedraw(BOOL doDisabled = TRUE);
  virtual ViewExp& GetActiveViewExp();
  /// A token standing for the main window.
  virtual HWND GetMAXHWnd();

  /// Adds a page to the command panel: dialog template dialogTemplate of hInst (missing: an
  /// empty dialog) handled by dlgProc, which receives WM_INITDIALOG with param. Its window.
  virtual HWND AddRollupPage(HINSTANCE hInst, int dialogTemplate, DLGPROC dlgProc,
                             const MCHAR* title, LPARAM param = 0, DWORD flags = 0,
                             int category = ROLLUP_CAT_STANDARD);
  /// Removes a page added by AddRollupPage (its procedure hears WM_DESTROY).
  virtual void DeleteRollupPage(HWND hRollup);

  /// TRUE while the host runs without user interaction (checkServerMode: also when it serves).
  virtual BOOL GetQuietMode(BOOL checkServerMode = TRUE);
  virtual void SetQuietMode(BOOL onOff);
  /// The current renderer; its class name is the scene's renderer name.
  virtual Renderer* GetCurrentRenderer(bool createRendererIfItDoesntExist = true);

  /// Host side: what tests and the runner read and script.
  const std::vector<host::PromptEvent>& PromptLog() const { return promptLog_; }
  /// The text the prompt line shows now (a temporary prompt wins over the stack).
  std::wstring CurrentPrompt() const;
  int RedrawCount() const { return redraws_; }
  /// Forgets the prompt log and the redraw count and empties the prompt line.
  void ClearRecords();
  /// Called with each prompt change (e.g. the runner prints them); empty removes it.
  void SetPromptListener(std::function<void(const host::PromptEvent&)> listener);
  void SetCurrentRendererName(const MSTR& className);
  const std::wstring& LastFileReport() const { return lastFileReport_; }
  void SetServerMode(bool on) { serverMode_ = on; }

 private:
  void Record(host::PromptEvent e);

  std::vector<host::PromptEvent> promptLog_;
  std::vector<std::wstring> promptStack_;
  std::wstring tempPrompt_;
  bool hasTemp_ = false;
  int redraws_ = 0;
  bool quiet_ = false;
  bool serverMode_ = false;
  std::function<void(const host::PromptEvent&)> listener_;
  ViewExp view_;
  host::HeadlessRenderer* renderer_ = nullptr;
  MSTR curFilePath_;
  MSTR curFileName_;
  std::vector<ULONG> selection_;
  std::wstring lastFileReport_;
};

/// Interfaces handed to objects while they are edited and created.
class IObjParam : public Interface {};
class IObjCreate : public IObjParam {};

/// The host's core interface (one per process).
Interface* GetCOREInterface();
