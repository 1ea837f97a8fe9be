/*
 * Walks a parsed chunk tree with a stack of frames, each holding a node, the next child to open
 * and a read position. The bottom frame is the base node: it is never popped and does not count as
 * an open chunk, hence the tests for a stack size above 1. OpenChunk pushes, the read methods
 * consume data and CloseChunk pops. Offsets and lengths are used as they stand, so the tree must
 * have parsed successfully first.
 */
#include "host/ChunkReader.h"

#include <cstring>

#include "platform/Text.h"

namespace host {

ChunkReader::ChunkReader(const ChunkTree& tree, std::uint32_t base) : tree_(tree) {
  stack_.push_back(Frame{base, 0, 0});
}

IOResult ChunkReader::OpenChunk() {
  Frame& top = stack_.back();
  const ChunkNode& node = tree_.Node(top.node);
  if (!node.container || top.nextChild >= node.children.size()) return IO_END;
  // The parent moves on before the child is entered, so closing the child early, with content
  // unread, still leads to its next sibling. The push below may reallocate the stack, so top must
  // not be used after it.
  const std::uint32_t child = node.children[top.nextChild++];
  stack_.push_back(Frame{child, 0, 0});
  return IO_OK;
}

USHORT ChunkReader::CurChunkID() {
  return stack_.size() > 1 ? tree_.Node(stack_.back().node).id : 0;
}

ChunkType ChunkReader::CurChunkType() {
  if (stack_.size() <= 1) return NEW_CHUNK;
  return tree_.Node(stack_.back().node).container ? CONTAINER_CHUNK : DATA_CHUNK;
}

ULONGLONG ChunkReader::CurChunkLengthLL() {
  return stack_.size() > 1 ? tree_.Node(stack_.back().node).length : 0;
}

ULONGLONG ChunkReader::CurChunkBytesLeft() {
  if (stack_.size() <= 1) return 0;
  const ChunkNode& node = tree_.Node(stack_.back().node);
  return node.container ? 0 : node.length - stack_.back().readPos;
}

USHORT ChunkReader::PeekNextChunkID() {
  const Frame& top = stack_.back();
  const ChunkNode& node = tree_.Node(top.node);
  if (!node.container || top.nextChild >= node.children.size()) return 0;
  return tree_.Node(node.children[top.nextChild]).id;
}

IOResult ChunkReader::CloseChunk() {
  if (stack_.size() <= 1) return IO_ERROR;
  stack_.pop_back();
  return IO_OK;
}

IOResult ChunkReader::Read(void* buf, ULONG nbytes, ULONG* nread) {
  if (nread) *nread = 0;
  if (stack_.size() <= 1) return IO_ERROR;
  Frame& top = stack_.back();
  const ChunkNode& node = tree_.Node(top.node);
  if (node.container) return IO_ERROR;
  const std::uint64_t left = node.length - top.readPos;
  // A short read delivers what there is and still reports an error: asking for 16 bytes with 10
  // left copies 10, sets nread to 10 and returns IO_ERROR.
  const std::uint64_t n = nbytes < left ? nbytes : left;
  if (n > 0) {
    // A null buffer is refused before the position moves; it is accepted when there is nothing to
    // copy.
    if (!buf) return IO_ERROR;
    std::memcpy(buf, tree_.Data() + node.offset + top.readPos, static_cast<size_t>(n));
  }
  top.readPos += n;
  if (nread) *nread = static_cast<ULONG>(n);
  return n == nbytes ? IO_OK : IO_ERROR;
}

bool ChunkReader::ReadRest(std::string* out) {
  out->clear();
  if (stack_.size() <= 1) return false;
  Frame& top = stack_.back();
  const ChunkNode& node = tree_.Node(top.node);
  if (node.container) return false;
  const std::uint64_t left = node.length - top.readPos;
  out->assign(reinterpret_cast<const char*>(tree_.Data() + node.offset + top.readPos),
              static_cast<size_t>(left));
  // The whole chunk counts as read even if the text stops earlier at a NUL, so a later Read finds
  // nothing left.
  top.readPos = node.length;
  // A text ends at its first NUL (the writer's terminator).
  const size_t nul = out->find('\0');
  if (nul != std::string::npos) out->resize(nul);
  return true;
}

IOResult ChunkReader::ReadWStringChunk(MSTR& str) {
  std::string utf8;
  if (!ReadRest(&utf8)) return IO_ERROR;
  str = platform::FromUtf8(utf8);
  return IO_OK;
}

IOResult ChunkReader::ReadWStringChunk(wchar_t** buf) {
  std::string utf8;
  if (!ReadRest(&utf8)) return IO_ERROR;
  // The reader owns the text handed out, so the pointer holds until the next call of this overload
  // or the reader's end.
  wideText_ = platform::FromUtf8(utf8);
  if (buf) *buf = wideText_.data();
  return IO_OK;
}

IOResult ChunkReader::ReadCStringChunk(char** buf) {
  // Uses its own buffer, so a wide text returned earlier stays valid.
  if (!ReadRest(&narrowText_)) return IO_ERROR;
  if (buf) *buf = narrowText_.data();
  return IO_OK;
}

void ChunkReader::RecordBackpatch(int imaker, void** patchThis, DWORD) {
  if (backpatch_ && patchThis) backpatch_(imaker, patchThis);
}

void ChunkReader::RegisterPostLoadCallback(PostLoadCallback* cb) {
  if (postLoad_ && cb) postLoad_(cb);
}

}  // namespace host
