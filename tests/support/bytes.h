// Building files byte by byte, for every suite: numbers in either byte
// order, appended or stored in place, and parts put one after another.
// Header-only and free of the module's headers, so that the end-to-end
// suite (which sees only the host) uses it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// A number as its bytes: little-endian, or big-endian (TIFF's "MM").
inline Bytes Le16(std::uint32_t v) { return {std::uint8_t(v), std::uint8_t(v >> 8)}; }
inline Bytes Le32(std::uint32_t v) {
  return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}
inline Bytes Be16(std::uint32_t v) { return {std::uint8_t(v >> 8), std::uint8_t(v)}; }
inline Bytes Be32(std::uint32_t v) {
  return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

// Appends a little-endian number.
inline void AppendLe16(Bytes* pb, std::uint32_t v) {
  pb->push_back(std::uint8_t(v));
  pb->push_back(std::uint8_t(v >> 8));
}
inline void AppendLe32(Bytes* pb, std::uint32_t v) {
  for (int i = 0; i < 4; i++) pb->push_back(std::uint8_t(v >> (8 * i)));
}

// Stores a little-endian number at offset off (the bytes must be there).
inline void PutLe16(Bytes* pb, std::size_t off, std::uint32_t v) {
  (*pb)[off] = std::uint8_t(v);
  (*pb)[off + 1] = std::uint8_t(v >> 8);
}
inline void PutLe32(Bytes* pb, std::size_t off, std::uint32_t v) {
  for (int i = 0; i < 4; i++) (*pb)[off + i] = std::uint8_t(v >> (8 * i));
}

// The parts one after another.
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}
