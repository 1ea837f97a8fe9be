#pragma once
// The two checksums of the zlib and PNG layers, bit-exact with zlib's adler32() and crc32(), and
// the combinations that let pieces of one buffer be summed on several threads.
#include <cstddef>
#include <cstdint>

/// Adler-32 register after `length` more bytes (RFC 1950); a new sum starts from 1. Thread-safe.
std::uint32_t Adler32Update(const void* bytes, size_t length, std::uint32_t adler);

/// Adler-32 of A then B from the sum of A, the sum of B alone (started from 1) and B's length.
std::uint32_t Adler32Combine(std::uint32_t adlerA, std::uint32_t adlerB, std::uint64_t lengthB);

/// Adler32Update for large buffers: pieces summed in parallel, then combined; same result.
std::uint32_t Adler32UpdateParallel(const void* bytes, size_t length, std::uint32_t adler);

/// CRC-32 register of PNG and zlib (ISO 3309, reflected polynomial 0xEDB88320) after `length`
/// more bytes, without the pre- and post-inversion: a chunk CRC is
/// ~Crc32Update(data, n, 0xFFFFFFFF). Thread-safe; the tables are built at compile time.
std::uint32_t Crc32Update(const char* bytes, size_t length, std::uint32_t crc);

/// Register after A then B from the register after A and the register of B alone started from
/// 0 (equally: zlib's crc32_combine of two finished CRCs).
std::uint32_t Crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t lengthB);

/// Crc32Update for large buffers: pieces run in parallel, then combined; same result.
std::uint32_t Crc32UpdateParallel(const char* bytes, size_t length, std::uint32_t crc);
