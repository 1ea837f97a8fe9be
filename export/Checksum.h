#pragma once
// The two checksums of the zlib and PNG layers, bit-exact with zlib's adler32() and crc32().
#include <cstddef>
#include <cstdint>

/// Adler-32 register after `length` more bytes (RFC 1950); a new sum starts from 1. Thread-safe.
std::uint32_t Adler32Update(const void* bytes, size_t length, std::uint32_t adler);

/// CRC-32 register of PNG and zlib (ISO 3309, reflected polynomial 0xEDB88320) after `length`
/// more bytes, without the pre- and post-inversion: a chunk CRC is
/// ~Crc32Update(data, n, 0xFFFFFFFF). Thread-safe; the tables are built at compile time.
std::uint32_t Crc32Update(const char* bytes, size_t length, std::uint32_t crc);
