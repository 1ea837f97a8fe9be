#pragma once
// The host's ISave: builds nested chunks in memory. Each chunk is a 12-byte little-endian header
// (uint16 id, uint16 flags with bit 0 set for a chunk of chunks, uint64 content length) followed
// by its content. Misuse (data beside sub-chunks, unbalanced chunks) spoils the writer, which
// Finish() reports.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/ISave.h"

namespace host {

constexpr std::uint16_t kChunkContainerFlag = 1;
constexpr size_t kChunkHeaderBytes = 12;

class ChunkWriter : public ISave {
 public:
  ChunkWriter() = default;

  void BeginChunk(USHORT id) override;
  void EndChunk() override;
  int CurChunkDepth() override;
  IOResult Write(const void* buf, ULONG nbytes, ULONG* nwrit) override;
  IOResult WriteWString(const wchar_t* str) override;
  using ISave::WriteWString;
  IOResult WriteCString(const char* str) override;
  int GetRefID(void* ptarg) override { return refIds_ ? refIds_(ptarg) : -1; }
  const MCHAR* FileName() override { return fileName_.c_str(); }

  /// Appends raw bytes outside any chunk (the file header).
  void WriteRaw(const void* data, size_t bytes);
  /// Starts counting depth from here: CurChunkDepth() reports chunks opened after this call,
  /// and a Write at this level is an error (an object's data lives in chunks).
  void SetBaseDepth();
  void ClearBaseDepth();

  /// True when every chunk was closed and nothing was misused; otherwise why not.
  bool Finish(std::wstring* why = nullptr) const;
  bool Failed() const { return failed_; }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

  void SetRefIdSource(std::function<int(void*)> source) { refIds_ = std::move(source); }
  void SetFileName(std::wstring name) { fileName_ = std::move(name); }

 private:
  struct Open {
    size_t header = 0;
    bool hasChildren = false;
    bool hasData = false;
  };
  void Fail(const wchar_t* why);

  std::vector<std::uint8_t> bytes_;
  std::vector<Open> open_;
  std::vector<size_t> baseDepths_;
  bool failed_ = false;
  std::wstring why_;
  std::function<int(void*)> refIds_;
  std::wstring fileName_;
};

/// Little-endian helpers for chunk contents.
void AppendU16(std::vector<std::uint8_t>& out, std::uint16_t v);
void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t v);
void AppendU64(std::vector<std::uint8_t>& out, std::uint64_t v);
std::uint16_t ReadU16(const std::uint8_t* p);
std::uint32_t ReadU32(const std::uint8_t* p);
std::uint64_t ReadU64(const std::uint8_t* p);

}  // namespace host
