/*
 * Stores received bytes in a circular buffer, cuts them into frames and reads the fields of a
 * frame's body. Put appends at write_, Take consumes at read_, and Cut parses header byte,
 * checksum, length and body through Take. An incomplete header is rewound and parsed again later,
 * while an incomplete body moves to pending_, which later Cut calls fill first. KmtpReader then
 * walks a body that must already be descrambled, and one failed read leaves its malformed mark set
 * for good.
 */
#include "chat/engine/net/ring_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "chat/engine/net/kmtp_format.h"
#include "chat/engine/net/protocol_log.h"

namespace ZephCloud {

void KmtpFrame::Descramble() {
  if (body) KmtpScramble(body.get(), length);
}

CRingBuffer::CRingBuffer() : storage_(new uint8_t[kCapacity]()) {}

bool CRingBuffer::Put(const uint8_t* bytes, size_t count) {
  if (count_ + count > kCapacity) {
    LogError("overflow");
    return false;
  }
  // The copy is split where the storage ends. With write_ at 20000 and 1000 bytes, 480 go to the
  // end, 520 to the start, and write_ becomes 520.
  const size_t first = std::min(count, kCapacity - write_);
  std::memcpy(storage_.get() + write_, bytes, first);
  std::memcpy(storage_.get(), bytes + first, count - first);
  write_ = (write_ + count) % kCapacity;
  count_ += count;
  return true;
}

bool CRingBuffer::Take(uint8_t* out, size_t& count) {
  const bool enough = count_ >= count;
  const size_t n = std::min(count, count_);
  if (out != nullptr) {
    const size_t first = std::min(n, kCapacity - read_);
    std::memcpy(out, storage_.get() + read_, first);
    std::memcpy(out + first, storage_.get(), n - first);
  }
  // Whatever was there is consumed even on failure, so a caller that needs all or nothing must
  // restore the position itself.
  read_ = (read_ + n) % kCapacity;
  count_ -= n;
  if (count_ == 0) read_ = write_ = 0;
  count = n;
  return enough;
}

// The pending frame goes too; otherwise the next bytes put in would be taken for the rest of its
// body.
void CRingBuffer::Clear() {
  std::memset(storage_.get(), 0, kCapacity);
  count_ = read_ = write_ = 0;
  pending_.reset();
  pendingIdReported_ = false;
}

// The id of a PUBACK or QUERYACK still arriving lets the session switch to fast polling; it can be read
// once two body bytes are in, which may take more than one receive.
void CRingBuffer::PendingMessageId(KmtpCutResult& result) {
  if (pendingIdReported_ || !pending_ || pending_->received < 2) return;
  if (pending_->type != KMTP_PUBACK && pending_->type != KMTP_QUERYACK) return;
  const KmtpScrambleTable& table = KmtpScrambleKey();
  // Only local copies are unscrambled. The body stays scrambled, so Descramble can later treat it
  // as a whole.
  const uint8_t high = pending_->body[0] ^ table[0];
  const uint8_t low = pending_->body[1] ^ table[1];
  result.messageId = static_cast<uint16_t>(high << 8 | low);
  pendingIdReported_ = true;
}

KmtpCutResult CRingBuffer::Cut() {
  KmtpCutResult result;
  // While a frame is pending, the bytes in the ring continue its body and must not be parsed as a
  // header.
  if (pending_) {
    size_t n = pending_->length - pending_->received;
    // Short of the whole rest is expected: n becomes what was there, and the frame waits for more.
    (void)Take(pending_->body.get() + pending_->received, n);
    pending_->received += static_cast<uint32_t>(n);
    if (pending_->received == pending_->length) {
      result.frame = std::move(pending_);
      pendingIdReported_ = false;
    } else {
      PendingMessageId(result);
    }
    return result;
  }

  // Take moves positions but does not erase bytes, so putting these three values back undoes a
  // partial header read.
  const Position remembered{count_, read_, write_};
  uint8_t header = 0;
  size_t n = 1;
  if (!Take(&header, n)) return result;
  uint8_t checksum = 0;
  n = 1;
  if (!Take(&checksum, n)) {
    LogTrace("message header(checksum) incomplete");
    Restore(remembered);
    return result;
  }
  uint32_t length = 0;
  int groups = 0;
  for (;;) {
    uint8_t byte = 0;
    n = 1;
    if (!Take(&byte, n)) {
      LogTrace("message header(len) incomplete");
      Restore(remembered);
      return result;
    }
    // Seven bits per byte, lowest group first, with the top bit meaning that more follow: 0xAC
    // 0x02 gives 44 + (2 << 7) = 300.
    length |= static_cast<uint32_t>(byte & 0x7F) << (7 * groups);
    ++groups;
    if ((byte & 0x80) == 0) break;
    if (groups == kKmtpMaxLengthBytes) {
      length = kKmtpMaxBodyLength + 1;  // more groups than any frame we accept
      break;
    }
  }

  uint8_t encoded[8];
  // The checksum is the header byte XORed with the length as encoded again here, not with the
  // length bytes received.
  const int encodedSize = KmtpEncodeLength(length, encoded);
  uint8_t computed = header;
  for (int i = 0; i < encodedSize; ++i) computed ^= encoded[i];
  if (computed != checksum || length > kKmtpMaxBodyLength) {
    if (computed != checksum) {
      LogError("invalid checksum:%x,calc_chechsum:%x", checksum, computed);
    } else {
      LogError("frame too large:%u", length);
    }
    // Without a trusted length the start of the next frame is unknown, so all held bytes are
    // dropped.
    count_ = read_ = write_ = 0;
    pending_.reset();
    result.corrupt = true;
    return result;
  }

  auto frame = std::make_unique<KmtpFrame>();
  // Type is in the upper four bits, qos in bits 1 and 2: 0x32 gives type 3, dup 0, qos 1.
  frame->type = header >> 4;
  frame->dup = header & kKmtpDupFlag;
  frame->qos = (header >> 1) & 3;
  frame->length = length;
  if (length == 0) {
    result.frame = std::move(frame);
    return result;
  }
  frame->body.reset(new (std::nothrow) uint8_t[length + 1]);
  if (!frame->body) {
    LogError("pData NULL, malloc error");
    Restore(remembered);
    return result;
  }
  frame->body[length] = 0;
  n = length;
  const bool complete = Take(frame->body.get(), n);
  frame->received = static_cast<uint32_t>(n);
  if (complete) {
    result.frame = std::move(frame);
    return result;
  }
  pending_ = std::move(frame);
  pendingIdReported_ = false;
  PendingMessageId(result);
  return result;
}

uint16_t KmtpReader::ReadUInt16() {
  if (Remaining() < 2) {
    LogTrace("over flow for 2 bytes");
    malformed_ = true;
    return 0;
  }
  const uint16_t value = static_cast<uint16_t>(current_[0] << 8 | current_[1]);
  current_ += 2;
  return value;
}

uint32_t KmtpReader::ReadUInt32() {
  if (Remaining() < 4) {
    LogTrace("over flow for 4 bytes");
    malformed_ = true;
    return 0;
  }
  const uint32_t value = static_cast<uint32_t>(current_[0]) << 24 | static_cast<uint32_t>(current_[1]) << 16 |
                         static_cast<uint32_t>(current_[2]) << 8 | current_[3];
  current_ += 4;
  return value;
}

std::optional<std::string> KmtpReader::ReadString() {
  const uint16_t count = ReadUInt16();
  // Also reached when fewer than two bytes were left; only Malformed() tells that case from a real
  // count of 0.
  if (count == 0) {
    LogTrace("no data left");
    return std::nullopt;
  }
  if (count > Remaining()) {
    LogError("string count %u beyond body", count);
    malformed_ = true;
    current_ += Remaining();
    return std::nullopt;
  }
  std::string text(reinterpret_cast<const char*>(current_), count);
  current_ += count;
  return text;
}

void KmtpReader::Skip(size_t count) {
  if (count > Remaining()) {
    malformed_ = true;
    count = Remaining();
  }
  current_ += count;
}

// The pointer comes back even when `count` was too large, so check Malformed() before reading
// `count` bytes from it.
const uint8_t* KmtpReader::Take(size_t count) {
  const uint8_t* position = current_;
  Skip(count);
  return position;
}

}  // namespace ZephCloud
