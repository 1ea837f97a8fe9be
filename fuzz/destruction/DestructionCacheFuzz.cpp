// Arbitrary bytes as a destruction cache file, read for the key the bytes carry at its place
// (so that inputs reach past the key test). Reading must succeed or refuse, never crash, leak or
// allocate beyond what the bytes can hold; whatever reads must write back to no more bytes than
// it came from, and read and write again to the very same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "destruction/TndcFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint64_t key = 0;
  if (size >= 16) std::memcpy(&key, data + 8, sizeof key);
  tn::TndcMemorySource in(data, size);
  tn::TnCachedDestruction read;
  if (!tn::ReadTndc(in, key, read, nullptr)) return 0;
  tn::TndcBytes first;
  if (!tn::WriteTndc(first, key, *read.destruct, read.bursts, read.arcs)) __builtin_trap();
  if (first.bytes.size() > size) __builtin_trap();
  tn::TndcMemorySource again(first.bytes.data(), first.bytes.size());
  tn::TnCachedDestruction back;
  if (!tn::ReadTndc(again, key, back, nullptr)) __builtin_trap();
  tn::TndcBytes second;
  if (!tn::WriteTndc(second, key, *back.destruct, back.bursts, back.arcs) ||
      second.bytes != first.bytes)
    __builtin_trap();
  return 0;
}
