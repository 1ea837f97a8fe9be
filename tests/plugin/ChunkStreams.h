/*
 * Holds scene chunks in memory so that an object's save and load code can run without a scene
 * file. ChunkRecorder collects the bytes written between BeginChunk and EndChunk in a public list,
 * and ChunkPlayer takes such a list and walks it forward, one open chunk at a time. A loader has
 * to close each chunk before it opens the next. The text calls fail on both sides.
 */
#pragma once
// An object's own scene chunks in memory: ChunkRecorder is an ISave that keeps the chunks an
// object writes (one level, data only), ChunkPlayer an ILoad that hands chunks to an object's
// Load with the host's read rules (a read past the chunk's end is IO_ERROR).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/ILoad.h"
#include "host/ISave.h"

namespace tn::test {

struct Chunk {
  USHORT id = 0;
  std::vector<uint8_t> bytes;
};

class ChunkRecorder : public ISave {
 public:
  void BeginChunk(USHORT id) override {
    ++depth_;
    // A nested chunk is not recorded, but it still counts in the depth so that its EndChunk does
    // not close the outer one.
    if (depth_ == 1) chunks.push_back({id, {}});
  }
  void EndChunk() override {
    if (depth_ > 0) --depth_;
  }
  int CurChunkDepth() override { return depth_; }
  IOResult Write(const void* buf, ULONG nbytes, ULONG* nwrit) override {
    if (nwrit) *nwrit = 0;
    // Depth 1 guarantees that chunks.back() is the open chunk. Writes outside a chunk, in a nested
    // one or with failWrites set store nothing and report 0 bytes.
    if (depth_ != 1 || failWrites) return IO_ERROR;
    const auto* p = static_cast<const uint8_t*>(buf);
    chunks.back().bytes.insert(chunks.back().bytes.end(), p, p + nbytes);
    if (nwrit) *nwrit = nbytes;
    return IO_OK;
  }
  IOResult WriteWString(const wchar_t*) override { return IO_ERROR; }
  IOResult WriteCString(const char*) override { return IO_ERROR; }
  int GetRefID(void*) override { return -1; }
  const MCHAR* FileName() override { return L"memory"; }

  std::vector<Chunk> chunks;
  bool failWrites = false;

 private:
  int depth_ = 0;
};

class ChunkPlayer : public ILoad {
 public:
  explicit ChunkPlayer(std::vector<Chunk> chunks) : chunks_(std::move(chunks)) {}

  IOResult OpenChunk() override {
    // IO_END means either that the list is used up or that the previous chunk is still open.
    if (open_ || next_ >= chunks_.size()) return IO_END;
    // next_ moves on at opening, so PeekNextChunkID already names the following chunk while this
    // one is being read.
    cur_ = next_++;
    pos_ = 0;
    open_ = true;
    return IO_OK;
  }
  USHORT CurChunkID() override { return open_ ? chunks_[cur_].id : 0; }
  ChunkType CurChunkType() override { return DATA_CHUNK; }
  ULONGLONG CurChunkLengthLL() override { return open_ ? chunks_[cur_].bytes.size() : 0; }
  ULONGLONG CurChunkBytesLeft() override { return open_ ? chunks_[cur_].bytes.size() - pos_ : 0; }
  int CurChunkDepth() override { return open_ ? 1 : 0; }
  USHORT PeekNextChunkID() override { return next_ < chunks_.size() ? chunks_[next_].id : 0; }
  IOResult CloseChunk() override {
    if (!open_) return IO_ERROR;
    open_ = false;
    // Counts successful closes only, so a test can compare it with the number of chunks opened.
    ++closes;
    return IO_OK;
  }
  IOResult Read(void* buf, ULONG nbytes, ULONG* nread) override {
    if (nread) *nread = 0;
    if (!open_) return IO_ERROR;
    // pos_ never passes the chunk's size, so this unsigned difference cannot wrap.
    const size_t left = chunks_[cur_].bytes.size() - pos_;
    const size_t n = nbytes < left ? nbytes : left;
    if (n) std::memcpy(buf, chunks_[cur_].bytes.data() + pos_, n);
    pos_ += n;
    if (nread) *nread = static_cast<ULONG>(n);
    // A short read still delivers what there is: asking for 8 bytes with 5 left copies 5, sets
    // nread to 5 and returns IO_ERROR.
    return n == nbytes ? IO_OK : IO_ERROR;
  }
  IOResult ReadWStringChunk(MSTR&) override { return IO_ERROR; }
  IOResult ReadWStringChunk(wchar_t**) override { return IO_ERROR; }
  IOResult ReadCStringChunk(char**) override { return IO_ERROR; }
  void RecordBackpatch(int, void**, DWORD) override {}
  void RegisterPostLoadCallback(PostLoadCallback*) override {}
  const MCHAR* GetFileName() override { return L"memory"; }

  int closes = 0;

 private:
  std::vector<Chunk> chunks_;
  size_t next_ = 0;
  size_t cur_ = 0;
  size_t pos_ = 0;
  bool open_ = false;
};

/// Little-endian bytes of a 32-bit value.
inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  // The lowest byte goes first whatever the machine's byte order: 0x01020304 is stored as 04 03 02
  // 01.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace tn::test
