/*
 * Streams a stored zlib wrapping of the bytes through a buffer capped at the stream's own size,
 * and reports success only after the final flush.
 */
#include "export/ZlibStored.h"

#include <algorithm>

#include "export/StagedWriter.h"
#include "platform/AtomicFile.h"

bool WriteZlibStored(platform::AtomicFile& file, const char* bytes, size_t length) {
  StagedWriter out(file, size_t(std::min<std::uint64_t>(StagedWriter::kDefaultCapacity,
                                                        ZlibStoredSize(length))));
  return EmitZlibStored(bytes, length,
                        [&out](const char* piece, size_t n) { return out.Write(piece, n); }) &&
         out.Flush();
}
