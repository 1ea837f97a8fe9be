#include "export/ZlibStored.h"

#include "platform/AtomicFile.h"

bool WriteZlibStored(platform::AtomicFile& file, const char* bytes, size_t length) {
  return EmitZlibStored(bytes, length,
                        [&file](const char* piece, size_t n) { return file.Write(piece, n); });
}
