/*
 * Builds the PRT header in memory, then sends it and the records through an atomic file, the
 * records as a zlib stream of stored blocks. The channel table drives both the header and a
 * compile-time check against PrtParticle, because the records are written as raw memory.
 */
#include "export/PrtWriter.h"

#include <bit>
#include <cstring>
#include <new>
#include <vector>

#include "export/ByteAppend.h"
#include "platform/AtomicFile.h"

namespace {

constexpr bool ChannelOffsetsMatchRecord() {
  const size_t expected[] = {offsetof(PrtParticle, position), offsetof(PrtParticle, velocity),
                             offsetof(PrtParticle, colour),   offsetof(PrtParticle, age),
                             offsetof(PrtParticle, mtlIndex), offsetof(PrtParticle, id)};
  size_t offset = 0;
  for (int i = 0; i < kPrtChannelCount; ++i) {
    // Offsets run 0, 12, 24, 36, 40, 44 and end at 48; a reordered or resized channel stops the
    // build.
    if (offset != expected[i]) return false;
    offset += size_t(kPrtChannels[i].arity) * 4;
  }
  return offset == sizeof(PrtParticle);
}
static_assert(ChannelOffsetsMatchRecord(), "the channel table and PrtParticle disagree");
// Records go to the file straight from memory, so the host must store them little-endian.
static_assert(std::endian::native == std::endian::little);

// Text must not be longer than width, since width - n is unsigned; the rest of the field is zeros.
void AppendPadded(std::vector<char>& out, const char* text, size_t width) {
  const size_t n = std::strlen(text);
  tn::bytes::AppendRaw(out, text, n);
  tn::bytes::AppendZeros(out, width - n);
}

std::vector<char> PrtHeader(std::int64_t count) {
  using namespace tn::bytes;
  std::vector<char> h;
  h.reserve(kPrtHeaderBytes);
  AppendRaw(h, kPrtMagic, sizeof kPrtMagic);
  AppendLE32(h, std::uint32_t(kPrtHeaderLength));
  AppendPadded(h, kPrtFormatName, kPrtFormatNameBytes);
  AppendLE32(h, std::uint32_t(kPrtVersion));
  // Magic 8, length 4, name 32, version 4 and this count 8 make the 56 bytes of kPrtHeaderLength.
  AppendLE64(h, std::uint64_t(count));
  AppendLE32(h, std::uint32_t(kPrtReserved));
  AppendLE32(h, std::uint32_t(kPrtChannelCount));
  AppendLE32(h, std::uint32_t(kPrtChannelDefinitionLength));
  std::int32_t offset = 0;
  for (const PrtChannel& c : kPrtChannels) {
    AppendPadded(h, c.name, kPrtChannelNameBytes);
    AppendLE32(h, std::uint32_t(c.dataType));
    AppendLE32(h, std::uint32_t(c.arity));
    AppendLE32(h, std::uint32_t(offset));
    offset += c.arity * 4;
  }
  return h;
}

}  // namespace

bool WritePrtFrame(const std::wstring& path, const PrtParticle* particles, int count) {
  if (count < 0 || (count > 0 && particles == nullptr)) return false;
  try {
    const std::vector<char> header = PrtHeader(count);
    platform::AtomicFile file;
    if (!file.Open(path)) return false;
    // Each early return skips Commit, which leaves the target file as it was.
    if (!file.Write(header.data(), header.size())) return false;
    // PrtParticle is the record layout, so the caller's array is the stream's payload as it is.
    const char* records = reinterpret_cast<const char*>(particles);
    if (!WriteZlibStored(file, records, size_t(count) * sizeof(PrtParticle))) return false;
    return file.Commit();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool WritePrt(const std::wstring& path, const PrtParticle* particles, int count) {
  // Refuses an empty set here, because WritePrtFrame would write a valid file of 0 records.
  if (count < 1 || particles == nullptr) return false;
  return WritePrtFrame(path, particles, count);
}
