// Arbitrary bytes as a scene file: the loader must refuse or load them, never crash, leak or
// change the current scene on a refusal.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/INode.h"
#include "host/Interface.h"
#include "host/SceneFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  Interface* ip = GetCOREInterface();
  INode* root = ip->GetRootNode();
  std::wstring report;
  if (!host::LoadSceneFromMemory(data, size, report)) {
    if (report.empty() || ip->GetRootNode() != root) __builtin_trap();
    return 0;
  }
  // Whatever was loaded must save again and go away cleanly.
  std::vector<std::uint8_t> again;
  host::SaveSceneToMemory(again, report);
  ip->FileReset(TRUE);
  return 0;
}
