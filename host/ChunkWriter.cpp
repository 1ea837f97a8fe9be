/*
 * Builds nested chunks in one growing buffer: BeginChunk writes a header with blank flags and
 * length, content follows, and EndChunk patches the header once both are known. The open_ stack
 * remembers where each header starts and whether the chunk took data or sub-chunks. Base depths
 * mark a level below which EndChunk will not close. Misuse is recorded rather than thrown, so a
 * caller can write everything and ask Finish once at the end.
 */
#include "host/ChunkWriter.h"

#include <cstring>

#include "platform/Text.h"

namespace host {

void AppendU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  // Low byte first whatever the machine's own order: 0x1234 becomes 34 12.
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void AppendU64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint16_t ReadU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t ReadU32(const std::uint8_t* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

std::uint64_t ReadU64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void ChunkWriter::Fail(const wchar_t* why) {
  // Keeps the first reason, since later failures are often consequences of it.
  if (!failed_) why_ = why;
  failed_ = true;
}

void ChunkWriter::BeginChunk(USHORT id) {
  if (!open_.empty()) {
    Open& parent = open_.back();
    // The chunk is opened even after this failure, so the caller's matching EndChunk stays
    // balanced.
    if (parent.hasData) Fail(L"a chunk holds both data and chunks");
    parent.hasChildren = true;
  }
  open_.push_back(Open{bytes_.size(), false, false});
  AppendU16(bytes_, id);
  AppendU16(bytes_, 0);
  AppendU64(bytes_, 0);
}

void ChunkWriter::EndChunk() {
  const size_t base = baseDepths_.empty() ? 0 : baseDepths_.back();
  if (open_.size() <= base) {
    Fail(L"a chunk was closed that was never opened");
    return;
  }
  const Open o = open_.back();
  open_.pop_back();
  // Counts everything after the header, including the headers of sub-chunks: a header at 100 and a
  // buffer of 117 bytes give 117 - 100 - 12 = 5.
  const std::uint64_t length = bytes_.size() - o.header - kChunkHeaderBytes;
  // A chunk closed with no content gets flag 0 and so reads back as an empty data chunk.
  const std::uint16_t flags = o.hasChildren ? kChunkContainerFlag : 0;
  bytes_[o.header + 2] = static_cast<std::uint8_t>(flags);
  bytes_[o.header + 3] = static_cast<std::uint8_t>(flags >> 8);
  for (int i = 0; i < 8; ++i)
    bytes_[o.header + 4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
}

int ChunkWriter::CurChunkDepth() {
  const size_t base = baseDepths_.empty() ? 0 : baseDepths_.back();
  return static_cast<int>(open_.size() - base);
}

IOResult ChunkWriter::Write(const void* buf, ULONG nbytes, ULONG* nwrit) {
  if (nwrit) *nwrit = 0;
  if (CurChunkDepth() <= 0) {
    Fail(L"data was written outside a chunk");
    return IO_ERROR;
  }
  Open& top = open_.back();
  if (top.hasChildren) {
    Fail(L"a chunk holds both data and chunks");
    return IO_ERROR;
  }
  // An empty write succeeds without marking the chunk as data, so sub-chunks may still follow.
  if (nbytes == 0) return IO_OK;
  if (!buf) {
    Fail(L"data was written from a null buffer");
    return IO_ERROR;
  }
  top.hasData = true;
  const auto* p = static_cast<const std::uint8_t*>(buf);
  bytes_.insert(bytes_.end(), p, p + nbytes);
  if (nwrit) *nwrit = nbytes;
  return IO_OK;
}

IOResult ChunkWriter::WriteWString(const wchar_t* str) {
  const std::string utf8 = platform::ToUtf8(str ? std::wstring(str) : std::wstring());
  ULONG n = 0;
  // The extra byte is the terminating NUL, at which the reader cuts the text; a null string is
  // written as that NUL alone.
  return Write(utf8.c_str(), static_cast<ULONG>(utf8.size() + 1), &n);
}

IOResult ChunkWriter::WriteCString(const char* str) {
  const char* s = str ? str : "";
  ULONG n = 0;
  return Write(s, static_cast<ULONG>(std::strlen(s) + 1), &n);
}

void ChunkWriter::WriteRaw(const void* data, size_t bytes) {
  if (!open_.empty()) {
    Fail(L"header bytes were written inside a chunk");
    return;
  }
  const auto* p = static_cast<const std::uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + bytes);
}

void ChunkWriter::SetBaseDepth() {
  // Bases stack up, so an object saved within another gets its own level and the outer one returns
  // afterwards.
  baseDepths_.push_back(open_.size());
}

void ChunkWriter::ClearBaseDepth() {
  if (baseDepths_.empty()) return;
  // Leftover chunks are closed while this base is still in force, so their headers are patched and
  // the chunks around them get correct lengths. Popping the base first would shift the limit
  // EndChunk checks.
  if (open_.size() != baseDepths_.back()) Fail(L"an object left a chunk open");
  while (open_.size() > baseDepths_.back()) EndChunk();
  baseDepths_.pop_back();
}

bool ChunkWriter::Finish(std::wstring* why) const {
  if (failed_) {
    if (why) *why = why_;
    return false;
  }
  if (!open_.empty()) {
    if (why) *why = L"a chunk was left open";
    return false;
  }
  return true;
}

}  // namespace host
