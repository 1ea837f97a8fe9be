#pragma once
// Helpers shared by the writer tests: whole-file reads, a forced short write, stored-block
// parsing and golden files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tn::test {

using Bytes = std::vector<unsigned char>;

inline Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::uint32_t LoadLE32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}
inline std::uint64_t LoadLE64(const unsigned char* p) {
  return LoadLE32(p) | std::uint64_t(LoadLE32(p + 4)) << 32;
}
inline std::uint32_t LoadBE32(const unsigned char* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
         std::uint32_t(p[3]);
}
inline double LoadDoubleLE(const unsigned char* p) {
  const std::uint64_t bits = LoadLE64(p);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

/// Files written while this lives cannot grow past `bytes`: writes beyond fail with EFBIG
/// (SIGXFSZ is ignored meanwhile), which is how a full disk looks to the writers.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~ScopedFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldHandler_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  rlimit old_{};
  sighandler_t oldHandler_;
};

struct StoredBlock {
  bool final;
  std::uint32_t length;
  size_t dataOffset;  // in the stream
};

/// The stored blocks of a zlib stream, read by hand; fails the test on a malformed stream.
inline std::vector<StoredBlock> ParseStoredBlocks(const unsigned char* s, size_t n) {
  std::vector<StoredBlock> blocks;
  EXPECT_GE(n, 11u);
  if (n < 11) return blocks;
  EXPECT_EQ(s[0], 0x78);
  EXPECT_EQ(s[1], 0x01);
  size_t at = 2;
  for (;;) {
    if (at + 5 > n - 4) {
      ADD_FAILURE() << "stream ends inside a block head at " << at;
      return blocks;
    }
    EXPECT_TRUE(s[at] == 0 || s[at] == 1) << "block head byte " << int(s[at]);
    const std::uint32_t len = s[at + 1] | s[at + 2] << 8;
    const std::uint32_t nlen = s[at + 3] | s[at + 4] << 8;
    EXPECT_EQ(len ^ 0xFFFFu, nlen);
    blocks.push_back({s[at] == 1, len, at + 5});
    at += 5 + len;
    if (blocks.back().final) break;
  }
  EXPECT_EQ(at + 4, n) << "bytes after the final block other than the trailer";
  return blocks;
}

/// Compares bytes with tests/data/<relative>; bytes in [maskFrom, maskFrom + maskLength) may
/// differ. With TN_UPDATE_GOLDEN=1 in the environment the golden file is rewritten instead.
inline void ExpectGolden(const Bytes& bytes, const std::string& relative, size_t maskFrom = 0,
                         size_t maskLength = 0) {
  const char* root = std::getenv("TN_TEST_DATA");
  ASSERT_NE(root, nullptr) << "TN_TEST_DATA is not set";
  const std::filesystem::path path = std::filesystem::path(root) / relative;
  const char* update = std::getenv("TN_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    WriteBytes(path, bytes);
    return;
  }
  Bytes golden = ReadBytes(path);
  ASSERT_FALSE(golden.empty()) << "missing golden file " << path;
  ASSERT_EQ(golden.size(), bytes.size()) << relative;
  Bytes actual = bytes;
  for (size_t i = maskFrom; i < maskFrom + maskLength && i < actual.size(); ++i) {
    actual[i] = golden[i] = 0;
  }
  EXPECT_TRUE(actual == golden) << relative << " differs from its golden file";
}

}  // namespace tn::test
