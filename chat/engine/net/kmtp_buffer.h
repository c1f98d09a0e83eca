// CKmtpBuffer: the growable byte buffer in which outgoing packets and their bodies are built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ZephCloud {

// Owns its storage. Not copyable. A failed allocation is logged and the write does not happen, so
// callers never see an exception. Used by one thread at a time.
class CKmtpBuffer {
 public:
  explicit CKmtpBuffer(size_t capacity = 2048);
  ~CKmtpBuffer();
  CKmtpBuffer(const CKmtpBuffer&) = delete;
  CKmtpBuffer& operator=(const CKmtpBuffer&) = delete;

  void WriteByte(uint8_t value);
  // Host (little-endian) order: only the CONNECT keep-alive is written this way.
  void WriteUInt16Host(uint16_t value);
  void WriteUInt16(uint16_t value);  // big-endian
  // 16-bit big-endian byte count, then the bytes; an empty text is the count 0 alone. A text longer
  // than 65,535 bytes is cut to that length (the engine only sends short texts).
  void WriteString(std::string_view text);
  void WriteBytes(const void* bytes, size_t count);
  // Overwrites bytes already inside the capacity; refused ("overflow") past it.
  [[nodiscard]] bool Overwrite(size_t offset, const void* bytes, size_t count);
  // Applies the body scramble to the whole content.
  void Scramble();

  const uint8_t* Data() const { return begin_; }
  uint8_t* MutableData() { return begin_; }
  size_t Size() const { return static_cast<size_t>(end_ - begin_); }
  size_t Capacity() const { return capacity_; }

 private:
  [[nodiscard]] bool Reserve(size_t count);

  uint8_t* begin_ = nullptr;
  uint8_t* end_ = nullptr;
  size_t capacity_ = 0;
};

}  // namespace ZephCloud
