/*
 * Writes chunk streams in memory, parses them into a tree and walks that tree with a reader,
 * checking that structure and data survive the trip. ChunkWriter collects the bytes and reports
 * misuse through Finish, ChunkTree checks the nesting and lengths, and ChunkReader moves through
 * the parsed result with paired opens and closes. Damaged, truncated and too deeply nested streams
 * must fail in the tree, before a reader is made.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "host/ChunkReader.h"
#include "host/ChunkTree.h"
#include "host/ChunkWriter.h"

using host::ChunkReader;
using host::ChunkTree;
using host::ChunkWriter;

namespace {

// Builds the shared sample: data chunk 0x10, then container 0x20 holding a string chunk 0x21 and a
// container 0x22 around the empty 0x23. The first chunk has 4 data bytes and ends at byte 16, an
// offset the truncation test relies on.
std::vector<std::uint8_t> Nested() {
  ChunkWriter w;
  w.BeginChunk(0x10);
  ULONG nb = 0;
  const std::int32_t v = 1234;
  w.Write(&v, 4, &nb);
  w.EndChunk();
  w.BeginChunk(0x20);
  w.BeginChunk(0x21);
  w.WriteWString(L"h\u00e9llo");
  w.EndChunk();
  w.BeginChunk(0x22);
  w.BeginChunk(0x23);
  w.EndChunk();
  w.EndChunk();
  w.EndChunk();
  EXPECT_TRUE(w.Finish());
  return w.Bytes();
}

TEST(Chunks, NestedChunksRoundTrip) {
  const std::vector<std::uint8_t> bytes = Nested();
  ChunkTree tree;
  std::wstring why;
  ASSERT_TRUE(tree.Parse(bytes.data(), 0, bytes.size(), &why)) << why;
  ChunkReader r(tree, 0);
  // Peeking does not move the reader: the open that follows still enters 0x10.
  ASSERT_EQ(r.PeekNextChunkID(), 0x10);
  ASSERT_EQ(r.OpenChunk(), IO_OK);
  EXPECT_EQ(r.CurChunkID(), 0x10);
  EXPECT_EQ(r.CurChunkType(), DATA_CHUNK);
  EXPECT_EQ(r.CurChunkLength(), 4u);
  std::int32_t v = 0;
  ULONG nb = 0;
  EXPECT_EQ(r.Read(&v, 4, &nb), IO_OK);
  EXPECT_EQ(v, 1234);
  EXPECT_EQ(r.Read(&v, 1, &nb), IO_ERROR);  // nothing left
  EXPECT_EQ(nb, 0u);
  EXPECT_EQ(r.OpenChunk(), IO_END);  // a data chunk holds no chunks
  EXPECT_EQ(r.CloseChunk(), IO_OK);

  ASSERT_EQ(r.OpenChunk(), IO_OK);
  EXPECT_EQ(r.CurChunkID(), 0x20);
  EXPECT_EQ(r.CurChunkType(), CONTAINER_CHUNK);
  EXPECT_EQ(r.Read(&v, 1, &nb), IO_ERROR);  // a chunk of chunks has no bytes to read
  ASSERT_EQ(r.OpenChunk(), IO_OK);
  MSTR text;
  EXPECT_EQ(r.ReadWStringChunk(text), IO_OK);
  EXPECT_EQ(text, L"h\u00e9llo");
  EXPECT_EQ(r.CloseChunk(), IO_OK);
  ASSERT_EQ(r.OpenChunk(), IO_OK);
  EXPECT_EQ(r.CurChunkID(), 0x22);
  // Depth counts the open chunks, here 0x20 and 0x22.
  EXPECT_EQ(r.CurChunkDepth(), 2);
  ASSERT_EQ(r.OpenChunk(), IO_OK);
  EXPECT_EQ(r.CurChunkID(), 0x23);
  EXPECT_EQ(r.OpenChunk(), IO_END);
  EXPECT_EQ(r.CloseChunk(), IO_OK);
  EXPECT_EQ(r.CloseChunk(), IO_OK);
  // Closing 0x22 returns to 0x20, whose children are used up, so this is the end of that container
  // and not of the stream.
  EXPECT_EQ(r.OpenChunk(), IO_END);
  EXPECT_EQ(r.CloseChunk(), IO_OK);
  EXPECT_EQ(r.OpenChunk(), IO_END);
  EXPECT_EQ(r.CloseChunk(), IO_ERROR);  // nothing open at the base
}

TEST(Chunks, ShortReadsGiveWhatThereIsAndAnError) {
  ChunkWriter w;
  w.BeginChunk(1);
  ULONG nb = 0;
  w.Write("abc", 3, &nb);
  w.EndChunk();
  ChunkTree tree;
  ASSERT_TRUE(tree.Parse(w.Bytes().data(), 0, w.Bytes().size(), nullptr));
  ChunkReader r(tree, 0);
  ASSERT_EQ(r.OpenChunk(), IO_OK);
  // Zero-filled, so the three bytes that do arrive form a terminated string for the comparison
  // below.
  char buf[8] = {};
  EXPECT_EQ(r.Read(buf, 8, &nb), IO_ERROR);
  EXPECT_EQ(nb, 3u);
  EXPECT_STREQ(buf, "abc");
}

TEST(Chunks, MisuseSpoilsTheWriter) {
  {
    ChunkWriter w;
    w.BeginChunk(1);
    ULONG nb = 0;
    w.Write("x", 1, &nb);
    w.BeginChunk(2);  // data and chunks in one chunk
    w.EndChunk();
    w.EndChunk();
    std::wstring why;
    EXPECT_FALSE(w.Finish(&why));
    EXPECT_FALSE(why.empty());
  }
  {
    ChunkWriter w;
    w.BeginChunk(1);
    EXPECT_FALSE(w.Finish());  // left open
  }
  {
    ChunkWriter w;
    w.EndChunk();
    EXPECT_FALSE(w.Finish());
  }
  {
    ChunkWriter w;
    w.BeginChunk(1);
    // Makes the current depth the floor. Chunk 1 was opened below it, so a write now would land in
    // the caller's chunk. The refused write also makes Finish fail, although the chunks are
    // properly closed by then.
    w.SetBaseDepth();
    ULONG nb = 0;
    EXPECT_EQ(w.Write("x", 1, &nb), IO_ERROR);  // an object writes inside its own chunks
    w.ClearBaseDepth();
    w.EndChunk();
    EXPECT_FALSE(w.Finish());
  }
}

TEST(Chunks, EveryLengthIsCheckedAgainstWhatRemains) {
  const std::vector<std::uint8_t> good = Nested();
  ChunkTree tree;
  // Only cuts between the two top-level chunks leave a well-formed run.
  for (size_t n = 0; n < good.size(); ++n) {
    // An empty run is valid, and 16 is the end of chunk 0x10. Every other cut falls inside a
    // header or its contents.
    const bool boundary = n == 0 || n == 16;
    EXPECT_EQ(tree.Parse(good.data(), 0, n, nullptr), boundary) << "cut after " << n;
  }
  std::vector<std::uint8_t> bad = good;
  bad[4] = 0xFF;  // first chunk claims far more than the file holds
  std::wstring why;
  EXPECT_FALSE(tree.Parse(bad.data(), 0, bad.size(), &why));
  EXPECT_NE(why.find(L"remain"), std::wstring::npos);
  bad = good;
  bad[2] = 0x04;  // an unknown flag
  EXPECT_FALSE(tree.Parse(bad.data(), 0, bad.size(), &why));

  // Nesting deeper than the limit is refused rather than followed.
  ChunkWriter deep;
  // Opens and closes balance, so the depth is the one thing wrong with this stream.
  for (int i = 0; i < host::kMaxChunkDepth + 2; ++i) deep.BeginChunk(1);
  for (int i = 0; i < host::kMaxChunkDepth + 2; ++i) deep.EndChunk();
  EXPECT_FALSE(tree.Parse(deep.Bytes().data(), 0, deep.Bytes().size(), &why));
}

}  // namespace
