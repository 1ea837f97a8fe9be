#pragma once
// Reading an object's data back from the scene file, chunk by chunk. OpenChunk steps to the next
// chunk inside the current one (IO_END when there is none); Read takes bytes of the open chunk
// and gives IO_ERROR when it holds fewer than asked. The file was checked before loading: every
// chunk lies within its parent.
#include "host/HostTypes.h"
#include "host/IOResult.h"
#include "host/MaxString.h"

class ILoad;

enum ChunkType { NEW_CHUNK = 0, CONTAINER_CHUNK = 1, DATA_CHUNK = 2 };

/// Work to do once every object of the file is loaded and referenced.
class PostLoadCallback {
 public:
  virtual ~PostLoadCallback() = default;
  virtual void proc(ILoad* iload) = 0;
  /// Lower runs first (0..10).
  virtual int Priority() { return 5; }
};

class ILoad {
 public:
  virtual ~ILoad() = default;

  /// Opens the next chunk inside the current one: IO_OK, or IO_END when there is none.
  virtual IOResult OpenChunk() = 0;
  /// The id of the chunk opened last (0 at the object's own level).
  virtual USHORT CurChunkID() = 0;
  virtual ChunkType CurChunkType() = 0;
  /// Size of the open chunk's content in bytes.
  virtual ULONGLONG CurChunkLengthLL() = 0;
  ULONG CurChunkLength() {
    const ULONGLONG n = CurChunkLengthLL();
    return n > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<ULONG>(n);
  }
  /// Bytes of the open data chunk not yet read.
  virtual ULONGLONG CurChunkBytesLeft() = 0;
  virtual int CurChunkDepth() = 0;
  /// The id of the chunk the next OpenChunk would open, or 0.
  virtual USHORT PeekNextChunkID() = 0;
  /// Leaves the open chunk (whatever was not read is skipped); IO_ERROR when none is open.
  virtual IOResult CloseChunk() = 0;
  /// Reads nbytes of the open chunk; IO_ERROR (with *nread the bytes read) when fewer remain.
  virtual IOResult Read(void* buf, ULONG nbytes, ULONG* nread) = 0;
  /// The rest of the open chunk as a text (UTF-8 in the file, a terminating NUL dropped).
  virtual IOResult ReadWStringChunk(MSTR& str) = 0;
  /// The same into a buffer the loader owns until the next read of a text.
  virtual IOResult ReadWStringChunk(wchar_t** buf) = 0;
  virtual IOResult ReadCStringChunk(char** buf) = 0;

  /// After loading, *patchThis becomes the object saved with id imaker (ISave::GetRefID).
  virtual void RecordBackpatch(int imaker, void** patchThis, DWORD flags = 0) = 0;
  /// Runs cb once the whole file is loaded; the loader does not own cb.
  virtual void RegisterPostLoadCallback(PostLoadCallback* cb) = 0;
  /// The path of the file being read.
  virtual const MCHAR* GetFileName() = 0;
};
