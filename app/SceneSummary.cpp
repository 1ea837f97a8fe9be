/*
 * Writes the timing and unit settings of the current scene, then walks the node tree depth first
 * from the root's children, with one indented line for each node. It reads the scene and changes
 * nothing in it.
 */
#include "app/SceneSummary.h"

#include <string>

#include "host/Max.h"
#include "host/Scene.h"
#include "platform/Text.h"

namespace app {

namespace {

void PrintNode(std::FILE* out, INode* node, int depth) {
  // Two spaces per level: the root's direct children start at depth 1 and so are indented by two.
  std::wstring line(static_cast<size_t>(2 * depth), L' ');
  line += platform::FormatW(L"- %s (handle %lu", node->GetName(),
                            static_cast<unsigned long>(node->GetHandle()));
  // A node without an object still gets its line, with the name and handle but no class.
  if (Object* obj = node->GetObjectRef()) {
    MSTR cls;
    obj->GetClassName(cls);
    line += L", " + cls.wstr();
  }
  line += L")";
  std::fprintf(out, "%s\n", platform::ToUtf8(line).c_str());
  for (int i = 0; i < node->NumberOfChildren(); ++i)
    PrintNode(out, node->GetChildNode(i), depth + 1);
}

}  // namespace

void PrintSceneSummary(std::FILE* out) {
  Interface* ip = GetCOREInterface();
  const Interval range = ip->GetAnimRange();
  const int tpf = GetTicksPerFrame();
  int unitType = 0;
  float unitScale = 0;
  GetSystemUnitInfo(&unitType, &unitScale);
  // The range is divided down to frames, while the current time is printed in ticks.
  std::fprintf(out, "scene: %d fps, frames %d to %d, time %d, 1 unit = %g m\n", GetFrameRate(),
               range.Start() / tpf, range.End() / tpf, ip->GetTime(),
               GetSystemUnitScale(UNITS_METERS));
  const size_t count = host::CurrentScene().NodeCount();
  std::fprintf(out, "nodes: %zu\n", count);
  INode* root = ip->GetRootNode();
  for (int i = 0; i < root->NumberOfChildren(); ++i) PrintNode(out, root->GetChildNode(i), 1);
}

}  // namespace app
