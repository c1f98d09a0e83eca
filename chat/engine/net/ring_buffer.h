// The receive side of KMTP: the ring a socket puts incoming bytes into, the frames cut out of it and
// the reader that takes a body's fields apart. All of it is used by the network thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ZephCloud {

// One received packet. The body is still scrambled when the cutter hands it out.
struct KmtpFrame {
  uint8_t type = 0;
  uint8_t dup = 0;  // the header's 0x08 bit: 0 or 8
  uint8_t qos = 0;
  uint32_t length = 0;    // declared body length
  uint32_t received = 0;  // body bytes received so far
  std::unique_ptr<uint8_t[]> body;  // length + 1 bytes, the last one 0; none for an empty body

  void Descramble();
};

struct KmtpCutResult {
  std::unique_ptr<KmtpFrame> frame;  // a complete frame, or none
  uint16_t messageId = 0;  // id of a PUBACK or QUERYACK whose body is still arriving (0 when none)
  bool corrupt = false;    // the stream could not be parsed: the ring was emptied
};

class CRingBuffer {
 public:
  static constexpr size_t kCapacity = 20480;

  CRingBuffer();
  CRingBuffer(const CRingBuffer&) = delete;
  CRingBuffer& operator=(const CRingBuffer&) = delete;

  // Stores all `count` bytes, or none ("overflow") when they do not fit.
  [[nodiscard]] bool Put(const uint8_t* bytes, size_t count);
  // Takes `count` bytes into `out` (or only consumes them when `out` is null). With fewer held, takes
  // what there is, sets `count` to it and fails.
  [[nodiscard]] bool Take(uint8_t* out, size_t& count);
  void Clear();
  // Cuts at most one frame from the held bytes. A partial header stays in the ring; a partial body
  // is moved into the pending frame so the ring frees up while a large answer arrives.
  KmtpCutResult Cut();

  size_t Count() const { return count_; }
  size_t Free() const { return kCapacity - count_; }
  bool HasPendingFrame() const { return pending_ != nullptr; }

 private:
  struct Position {
    size_t count, read, write;
  };
  void Restore(const Position& p) { count_ = p.count, read_ = p.read, write_ = p.write; }
  void PendingMessageId(KmtpCutResult& result);

  std::unique_ptr<uint8_t[]> storage_;
  size_t count_ = 0;
  size_t read_ = 0;
  size_t write_ = 0;
  std::unique_ptr<KmtpFrame> pending_;
  bool pendingIdReported_ = false;
};

// Reads fields of a descrambled body. Every read is bounds-checked: a read past the end yields 0 or no
// string, does not move, and marks the reader malformed.
class KmtpReader {
 public:
  KmtpReader(const uint8_t* body, size_t length) : start_(body), current_(body), length_(length) {}

  size_t Remaining() const { return length_ - static_cast<size_t>(current_ - start_); }
  uint16_t ReadUInt16();
  uint32_t ReadUInt32();
  // A 16-bit count, then that many bytes. A count of 0 yields no string (and is not malformed).
  [[nodiscard]] std::optional<std::string> ReadString();
  void Skip(size_t count);
  // The current position; advances by `count` (used to hand out the payload).
  const uint8_t* Take(size_t count);
  bool Malformed() const { return malformed_; }

 private:
  const uint8_t* start_;
  const uint8_t* current_;
  size_t length_;
  bool malformed_ = false;
};

}  // namespace ZephCloud
