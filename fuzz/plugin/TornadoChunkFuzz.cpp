// Arbitrary chunks as a tornado object's scene data: each input is a list of chunks, every one
// a little-endian 16-bit id, a 32-bit length and that many bytes (a length past the input's end
// takes what is left). Loading must succeed or report an error, never crash or leak; whatever
// loads must save and load again to the same bursts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "plugin/TornadoObj.h"
#include "tests/plugin/ChunkStreams.h"

namespace {

std::vector<tn::test::Chunk> Split(const uint8_t* data, size_t size) {
  std::vector<tn::test::Chunk> chunks;
  size_t pos = 0;
  while (size - pos >= 6 && chunks.size() < 64) {
    tn::test::Chunk c;
    c.id = static_cast<USHORT>(data[pos] | (data[pos + 1] << 8));
    uint32_t len = 0;
    for (int i = 0; i < 4; ++i) len |= static_cast<uint32_t>(data[pos + 2 + i]) << (8 * i);
    pos += 6;
    const size_t take = len < size - pos ? len : size - pos;
    c.bytes.assign(data + pos, data + pos + take);
    pos += take;
    chunks.push_back(std::move(c));
  }
  return chunks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TornadoObj* obj = new TornadoObj;
  tn::test::ChunkPlayer player(Split(data, size));
  const IOResult loaded = obj->Load(&player);
  if (loaded != IO_OK && loaded != IO_ERROR) __builtin_trap();
  if (loaded == IO_OK && !obj->bursts.empty()) {
    tn::test::ChunkRecorder rec;
    if (obj->Save(&rec) != IO_OK) __builtin_trap();
    TornadoObj* again = new TornadoObj;
    tn::test::ChunkPlayer replay(rec.chunks);
    if (again->Load(&replay) != IO_OK || again->bursts.size() != obj->bursts.size() ||
        std::memcmp(again->bursts.data(), obj->bursts.data(),
                    obj->bursts.size() * sizeof(TnBurstEvent)) != 0)
      __builtin_trap();
    again->DeleteMe();
  }
  obj->DeleteMe();
  return 0;
}
