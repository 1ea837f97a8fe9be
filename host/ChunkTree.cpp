/*
 * Turns a byte range into a flat list of nodes, recursing into chunks that contain chunks.
 * Children are indexes into that list in byte order, and a parent always precedes its descendants.
 * The bytes are not copied, so they must stay alive while content is read through the tree. A
 * failed parse leaves the nodes found so far in place, so callers must heed the result.
 */
#include "host/ChunkTree.h"

#include "host/ChunkWriter.h"
#include "platform/Text.h"

namespace host {

bool ChunkTree::Parse(const std::uint8_t* data, std::uint64_t begin, std::uint64_t length,
                      std::wstring* why) {
  data_ = data;
  nodes_.clear();
  ChunkNode root;
  root.container = true;
  root.offset = begin;
  root.length = length;
  nodes_.push_back(root);
  return ParseRun(0, begin, begin + length, 0, why);
}

bool ChunkTree::ParseRun(std::uint32_t parent, std::uint64_t begin, std::uint64_t end, int depth,
                         std::wstring* why) {
  // The root's run has depth 0, so a run at depth 64 is accepted and one at 65 refused, which
  // bounds the recursion.
  if (depth > kMaxChunkDepth) {
    if (why) *why = platform::FormatW(L"chunks are nested deeper than %d levels", kMaxChunkDepth);
    return false;
  }
  std::uint64_t pos = begin;
  while (pos < end) {
    if (end - pos < kChunkHeaderBytes) {
      if (why)
        *why = platform::FormatW(L"a chunk header at byte %llu is cut off",
                                 static_cast<unsigned long long>(pos));
      return false;
    }
    const std::uint8_t* h = data_ + pos;
    ChunkNode node;
    node.id = ReadU16(h);
    const std::uint16_t flags = ReadU16(h + 2);
    node.length = ReadU64(h + 4);
    node.offset = pos + kChunkHeaderBytes;
    if (flags & ~kChunkContainerFlag) {
      if (why)
        *why = platform::FormatW(L"the chunk at byte %llu has unknown flags 0x%x",
                                 static_cast<unsigned long long>(pos), flags);
      return false;
    }
    // Compares by subtraction because offset + length could wrap for a huge length. The header
    // check guarantees offset <= end: with end 40 and pos 10, offset is 22 and at most 18 bytes
    // fit.
    if (node.length > end - node.offset) {
      if (why)
        *why = platform::FormatW(
            L"the chunk 0x%04x at byte %llu claims %llu bytes but only %llu remain", node.id,
            static_cast<unsigned long long>(pos), static_cast<unsigned long long>(node.length),
            static_cast<unsigned long long>(end - node.offset));
      return false;
    }
    node.container = (flags & kChunkContainerFlag) != 0;
    const auto index = static_cast<std::uint32_t>(nodes_.size());
    nodes_[parent].children.push_back(index);
    // These values are copied out because node is moved from next, and the recursion can
    // reallocate nodes_, so no reference into it may be kept.
    const std::uint64_t next = node.offset + node.length;
    const bool container = node.container;
    const std::uint64_t contentBegin = node.offset;
    nodes_.push_back(std::move(node));
    if (container && !ParseRun(index, contentBegin, next, depth + 1, why)) return false;
    pos = next;
  }
  return true;
}

std::int64_t ChunkTree::FindChild(std::uint32_t node, std::uint16_t id) const {
  for (std::uint32_t c : nodes_[node].children)
    if (nodes_[c].id == id) return c;
  return -1;
}

}  // namespace host
