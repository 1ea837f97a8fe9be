#pragma once
// The host's ILoad over a checked chunk tree, starting inside one chunk of chunks.
#include <functional>
#include <string>
#include <vector>

#include "host/ChunkTree.h"
#include "host/ILoad.h"

namespace host {

class ChunkReader : public ILoad {
 public:
  /// Reads the chunks inside node `base` of tree (which must outlive the reader).
  ChunkReader(const ChunkTree& tree, std::uint32_t base);

  IOResult OpenChunk() override;
  USHORT CurChunkID() override;
  ChunkType CurChunkType() override;
  ULONGLONG CurChunkLengthLL() override;
  ULONGLONG CurChunkBytesLeft() override;
  int CurChunkDepth() override { return static_cast<int>(stack_.size()) - 1; }
  USHORT PeekNextChunkID() override;
  IOResult CloseChunk() override;
  IOResult Read(void* buf, ULONG nbytes, ULONG* nread) override;
  IOResult ReadWStringChunk(MSTR& str) override;
  IOResult ReadWStringChunk(wchar_t** buf) override;
  IOResult ReadCStringChunk(char** buf) override;
  void RecordBackpatch(int imaker, void** patchThis, DWORD flags = 0) override;
  void RegisterPostLoadCallback(PostLoadCallback* cb) override;
  const MCHAR* GetFileName() override { return fileName_.c_str(); }

  /// Where backpatches and post-load callbacks go (the scene loader); ignored when unset.
  void SetBackpatchSink(std::function<void(int, void**)> sink) { backpatch_ = std::move(sink); }
  void SetPostLoadSink(std::function<void(PostLoadCallback*)> sink) { postLoad_ = std::move(sink); }
  void SetFileName(std::wstring name) { fileName_ = std::move(name); }

 private:
  struct Frame {
    std::uint32_t node = 0;
    size_t nextChild = 0;
    std::uint64_t readPos = 0;
  };
  bool ReadRest(std::string* out);

  const ChunkTree& tree_;
  std::vector<Frame> stack_;
  std::wstring wideText_;
  std::string narrowText_;
  std::wstring fileName_;
  std::function<void(int, void**)> backpatch_;
  std::function<void(PostLoadCallback*)> postLoad_;
};

}  // namespace host
