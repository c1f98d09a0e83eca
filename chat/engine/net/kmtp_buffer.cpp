/*
 * Builds packet bytes by appending at end_ in one malloc block. Appends go through Reserve, which
 * may move the block with realloc, so a pointer from Data or MutableData can be stale after a
 * write. If the first allocation fails, begin_ stays null and later writes add nothing.
 */
#include "chat/engine/net/kmtp_buffer.h"

#include <cstdlib>
#include <cstring>

#include "chat/engine/net/kmtp_format.h"
#include "chat/engine/net/protocol_log.h"

namespace ZephCloud {

CKmtpBuffer::CKmtpBuffer(size_t capacity) {
  begin_ = static_cast<uint8_t*>(std::malloc(capacity + 1));
  if (begin_ == nullptr) {
    LogError("m_pBuff NULL, malloc error");
    return;
  }
  end_ = begin_;
  capacity_ = capacity;
}

CKmtpBuffer::~CKmtpBuffer() { std::free(begin_); }

bool CKmtpBuffer::Reserve(size_t count) {
  if (begin_ == nullptr) return false;
  const size_t used = Size();
  if (capacity_ - used >= count) return true;
  // The 1024 spare bytes save a realloc per small write: a full 2048-byte buffer asked for 1 more
  // grows to 3073.
  const size_t capacity = capacity_ + count + 1024;
  auto* grown = static_cast<uint8_t*>(std::realloc(begin_, capacity + 1));
  // A failed realloc leaves the old block valid, so begin_ and the content written so far are
  // kept.
  if (grown == nullptr) {
    LogError("realloc error");
    return false;
  }
  begin_ = grown;
  end_ = grown + used;
  capacity_ = capacity;
  return true;
}

void CKmtpBuffer::WriteByte(uint8_t value) {
  if (!Reserve(1)) return;
  *end_++ = value;
}

void CKmtpBuffer::WriteUInt16Host(uint16_t value) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
  WriteBytes(bytes, 2);
}

void CKmtpBuffer::WriteUInt16(uint16_t value) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)};
  WriteBytes(bytes, 2);
}

void CKmtpBuffer::WriteString(std::string_view text) {
  if (text.size() > 0xFFFF) {
    LogError("string too long:%zu", text.size());
    text = text.substr(0, 0xFFFF);
  }
  // Reserving for both parts at once means a failed allocation cannot leave a count without its
  // bytes.
  if (!Reserve(2 + text.size())) return;
  WriteUInt16(static_cast<uint16_t>(text.size()));
  WriteBytes(text.data(), text.size());
}

void CKmtpBuffer::WriteBytes(const void* bytes, size_t count) {
  if (count == 0 || !Reserve(count)) return;
  std::memcpy(end_, bytes, count);
  end_ += count;
}

bool CKmtpBuffer::Overwrite(size_t offset, const void* bytes, size_t count) {
  if (begin_ == nullptr || offset + count > capacity_) {
    LogError("overflow");
    return false;
  }
  std::memcpy(begin_ + offset, bytes, count);
  return true;
}

void CKmtpBuffer::Scramble() {
  if (begin_ != nullptr) KmtpScramble(begin_, Size());
}

}  // namespace ZephCloud
