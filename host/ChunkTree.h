#pragma once
// The chunks of a byte range, parsed and checked before anything reads them: every header fits
// in what remains of its parent, every length fits too, a chunk of chunks is exactly filled by
// them, and nesting stays within kMaxChunkDepth.
#include <cstdint>
#include <string>
#include <vector>

namespace host {

constexpr int kMaxChunkDepth = 64;

struct ChunkNode {
  std::uint16_t id = 0;
  bool container = false;
  std::uint64_t offset = 0;  // of the content, in the parsed bytes
  std::uint64_t length = 0;  // of the content
  std::vector<std::uint32_t> children;
};

class ChunkTree {
 public:
  /// Parses bytes [begin, begin + length) of data as a run of chunks under a virtual root (node
  /// 0). False, with a sentence in why, when anything does not fit.
  bool Parse(const std::uint8_t* data, std::uint64_t begin, std::uint64_t length,
             std::wstring* why);

  const std::uint8_t* Data() const { return data_; }
  const ChunkNode& Node(std::uint32_t i) const { return nodes_[i]; }
  size_t NodeCount() const { return nodes_.size(); }
  /// The first child of node with the given id, or -1.
  std::int64_t FindChild(std::uint32_t node, std::uint16_t id) const;

 private:
  bool ParseRun(std::uint32_t parent, std::uint64_t begin, std::uint64_t end, int depth,
                std::wstring* why);

  const std::uint8_t* data_ = nullptr;
  std::vector<ChunkNode> nodes_;
};

}  // namespace host
