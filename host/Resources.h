#pragma once
// Resources of a module, our own form: string tables (id -> text) and dialog templates (a
// dialog id with its controls, each a kind, an id and a caption; no layout). A plug-in declares
// them once with a ResourceTable, keyed by its module handle (what its descriptors' HInstance
// returns); the table removes them again when it is destroyed.
//
//   static host::ResourceTable gResources(ModuleHandle(),
//       {{201, L"My rollout"}, {3001, L"Simulation"}},
//       {{401, {{host::ControlKind::Button, 2009, L"RESET SIMULATION"},
//               {host::ControlKind::Static, 2010, L""}}}});
#include <string>
#include <vector>

#include "host/HostTypes.h"

namespace host {

enum class ControlKind {
  Static,
  Button,
  CheckBox,
  RadioButton,
  Edit,
  Spinner,
  ComboBox,
  ListBox,
  GroupBox,
};

struct ControlTemplate {
  ControlKind kind = ControlKind::Static;
  int id = 0;
  std::wstring text;
};

struct DialogTemplate {
  int id = 0;
  std::vector<ControlTemplate> controls;
};

struct StringResource {
  int id = 0;
  std::wstring text;
};

/// Adds (or replaces) resources of a module.
void AddStringResources(HINSTANCE module, const std::vector<StringResource>& strings);
void AddDialogResource(HINSTANCE module, const DialogTemplate& dialog);
/// Forgets every resource of a module.
void RemoveModuleResources(HINSTANCE module);
/// nullptr when the module has no such string; the text lives until the module's resources
/// are removed or replaced.
const wchar_t* FindStringResource(HINSTANCE module, int id);
/// A copy of the template, or false when the module has none of that id.
bool FindDialogResource(HINSTANCE module, int id, DialogTemplate* out);

/// A module's resources for the life of the object.
class ResourceTable {
 public:
  ResourceTable(HINSTANCE module, const std::vector<StringResource>& strings,
                const std::vector<DialogTemplate>& dialogs = {});
  ~ResourceTable();
  ResourceTable(const ResourceTable&) = delete;
  ResourceTable& operator=(const ResourceTable&) = delete;

 private:
  HINSTANCE module_;
};

}  // namespace host

/// A string resource into buffer (at most max - 1 characters and a NUL); the number of
/// characters copied, 0 when there is none. With max 0, *buffer receives a pointer to the
/// read-only text instead and the text's length is returned.
int LoadStringW(HINSTANCE module, UINT id, wchar_t* buffer, int max);
