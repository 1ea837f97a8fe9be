// Arbitrary bytes as a scene file: the loader must refuse or load them, never crash, leak or
// change the current scene on a refusal.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/INode.h"
#include "host/Interface.h"
#include "host/SceneFile.h"

namespace {

// Most mutations of a file of the checked format only break its checksum: the input is also
// tried with the checksum made right, so that the chunk readers see the damage.
std::vector<std::uint8_t> WithRightChecksum(const std::uint8_t* data, size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  if (size < host::kSceneHeaderBytes + host::kSceneChecksumBytes || data[8] < 2) return {};
  const size_t body = size - host::kSceneChecksumBytes;
  const uLong crc = crc32_z(crc32(0L, Z_NULL, 0), bytes.data(), body);
  for (size_t i = 0; i < 4; ++i) bytes[body + i] = static_cast<std::uint8_t>(crc >> (8 * i));
  return bytes;
}

void LoadOne(const std::uint8_t* data, size_t size) {
  Interface* ip = GetCOREInterface();
  INode* root = ip->GetRootNode();
  std::wstring report;
  if (!host::LoadSceneFromMemory(data, size, report)) {
    if (report.empty() || ip->GetRootNode() != root) __builtin_trap();
    return;
  }
  // Whatever was loaded must save again and go away cleanly.
  std::vector<std::uint8_t> again;
  host::SaveSceneToMemory(again, report);
  ip->FileReset(TRUE);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  LoadOne(data, size);
  const std::vector<std::uint8_t> fixed = WithRightChecksum(data, size);
  if (!fixed.empty()) LoadOne(fixed.data(), fixed.size());
  return 0;
}
