#pragma once
// The command panel's rollout pages, headless: each page is a dialog (host/Dialog.h) with a
// title, flags and a category. Pages show in category order, in the order they were added
// within a category. Interface::AddRollupPage / DeleteRollupPage add and remove plain pages;
// parameter maps add theirs.
#include <string>
#include <vector>

#include "host/HostTypes.h"

class IParamMap2;

/// A dialog procedure.
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

/// The category of an ordinary rollout in the command panel (lower categories show first).
constexpr int ROLLUP_CAT_STANDARD = 4000;
constexpr int ROLLUP_CAT_SYSTEM = 8000;

/// AddRollupPage flags.
constexpr DWORD APPENDROLL_CLOSED = 0x0001;
constexpr DWORD DONTAUTOCLOSE = 0x0002;
constexpr DWORD ROLLUP_NOBORDER = 0x0004;

namespace host {

struct RollupPage {
  HWND window = nullptr;
  std::wstring title;
  DWORD flags = 0;
  int category = 0;
  /// The map the page belongs to, or nullptr for a plain page.
  IParamMap2* map = nullptr;
};

/// The pages in display order.
std::vector<RollupPage> RollupPages();
/// nullptr when no page has this window.
const RollupPage* FindRollupPage(HWND window);
/// The first page with this title, or nullptr.
const RollupPage* FindRollupPage(const std::wstring& title);

void AddRollup(const RollupPage& page);
/// Forgets the page (the dialog itself is the caller's to destroy).
void RemoveRollup(HWND window);

}  // namespace host
