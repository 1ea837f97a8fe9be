/*
 * Keeps the list of open rollup pages and ties each one to its dialog window. AddRollupPage builds
 * the window from the module's template, lists it, then sends WM_INITDIALOG; DeleteRollupPage
 * unlists the page before destroying the window. The list has no lock of its own.
 */
#include "host/Rollup.h"

#include <algorithm>

#include "host/Dialog.h"
#include "host/Interface.h"
#include "host/Resources.h"

namespace host {

namespace {

struct Entry {
  RollupPage page;
  long long order;
};

std::vector<Entry>& Pages() {
  static auto* pages = new std::vector<Entry>;
  return *pages;
}
// Grows with each added page and is not reused after a removal, so pages of equal category keep
// the order they were added in.
long long gNextOrder = 0;

}  // namespace

std::vector<RollupPage> RollupPages() {
  std::vector<Entry> sorted = Pages();
  std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
    return a.page.category != b.page.category ? a.page.category < b.page.category
                                              : a.order < b.order;
  });
  std::vector<RollupPage> out;
  out.reserve(sorted.size());
  for (const Entry& e : sorted) out.push_back(e.page);
  return out;
}

// The result points into the list itself, so adding or removing a page can invalidate it.
const RollupPage* FindRollupPage(HWND window) {
  for (const Entry& e : Pages())
    if (e.page.window == window) return &e.page;
  return nullptr;
}

const RollupPage* FindRollupPage(const std::wstring& title) {
  for (const Entry& e : Pages())
    if (e.page.title == title) return &e.page;
  return nullptr;
}

void AddRollup(const RollupPage& page) {
  Pages().push_back({page, gNextOrder++});
}

void RemoveRollup(HWND window) {
  auto& p = Pages();
  p.erase(
      std::remove_if(p.begin(), p.end(), [&](const Entry& e) { return e.page.window == window; }),
      p.end());
}

}  // namespace host

HWND Interface::AddRollupPage(HINSTANCE hInst, int dialogTemplate, DLGPROC dlgProc,
                              const MCHAR* title, LPARAM param, DWORD flags, int category) {
  host::DialogTemplate tpl;
  // When the template is not found, tpl keeps its defaults and the page is made without controls.
  host::FindDialogResource(hInst, dialogTemplate, &tpl);
  host::DialogHandler handler;
  if (dlgProc)
    handler = [dlgProc](HWND h, UINT m, WPARAM w, LPARAM l) { return dlgProc(h, m, w, l); };
  const std::wstring t = title ? title : L"";
  // The page is listed before WM_INITDIALOG, so that the procedure finds it.
  const HWND hwnd = host::CreateDialogWindow(t, tpl.controls, std::move(handler), param, false);
  host::AddRollup({hwnd, t, flags, category, nullptr});
  host::SendDialogMessage(hwnd, WM_INITDIALOG, 0, param);
  return hwnd;
}

void Interface::DeleteRollupPage(HWND hRollup) {
  const host::RollupPage* page = host::FindRollupPage(hRollup);
  if (!page || page->map) return;
  // After this call page no longer points to a valid entry, so the window is destroyed through
  // hRollup.
  host::RemoveRollup(hRollup);
  host::DestroyDialogWindow(hRollup);
}
