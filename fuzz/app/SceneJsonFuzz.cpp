// Arbitrary text as the runner's JSON scene file: the reader must accept it or refuse it with a
// message, never crash or convert a number out of its type's range.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/SceneFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  app::SceneDescription scene;
  std::string error;
  // A folder that does not exist: no OBJ path of the input names a real file.
  if (!app::ParseSceneText(text, "fuzz.json", "/nonexistent-fuzz-folder", scene, error) &&
      error.empty())
    __builtin_trap();
  return 0;
}
