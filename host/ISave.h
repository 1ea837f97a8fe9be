#pragma once
// Writing an object's data into the scene file: numbered chunks that hold either bytes or
// further chunks (never both). Every Write goes into the innermost open chunk.
#include "host/HostTypes.h"
#include "host/IOResult.h"
#include "host/MaxString.h"

class ISave {
 public:
  virtual ~ISave() = default;

  /// Opens a chunk inside the current one.
  virtual void BeginChunk(USHORT id) = 0;
  /// Closes the innermost open chunk.
  virtual void EndChunk() = 0;
  /// Number of chunks open (0 at the object's own level).
  virtual int CurChunkDepth() = 0;
  /// Appends bytes to the innermost chunk; IO_ERROR outside a chunk or in one that holds chunks.
  virtual IOResult Write(const void* buf, ULONG nbytes, ULONG* nwrit) = 0;
  /// A text as UTF-8 with a terminating NUL.
  virtual IOResult WriteWString(const wchar_t* str) = 0;
  IOResult WriteWString(const MSTR& str) { return WriteWString(str.data()); }
  /// A narrow text with a terminating NUL.
  virtual IOResult WriteCString(const char* str) = 0;
  /// The id of another object of the same scene file (for pointers that are not references),
  /// or -1 when it is not saved with the scene.
  virtual int GetRefID(void* ptarg) = 0;
  /// The path of the file being written.
  virtual const MCHAR* FileName() = 0;
};
