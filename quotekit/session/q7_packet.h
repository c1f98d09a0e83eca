// The quote connection's packet: a fixed 15-byte header, little-endian throughout, then the body.
//
//   offset 0  4 bytes  magic "2014" (written, never checked on receipt)
//   offset 4  1 byte   kind: 'S' template synchronisation, 'M' message
//   offset 5  4 bytes  body length, u32 (read back as signed; must be at least 1)
//   offset 9  2 bytes  header version, u16 (the client writes 1)
//   offset 11 4 bytes  function, u32 ('M': the message's function id; 'S': 1)
//   offset 15          body
//
// The header functions are plain and thread-safe. Q7PacketReader cuts whole packets from a byte
// stream fed in pieces; it belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

inline constexpr int32_t kQ7PacketHeaderSize = 15;
inline constexpr uint8_t kQ7PacketKindSync = 'S';
inline constexpr uint8_t kQ7PacketKindMessage = 'M';
inline constexpr uint16_t kQ7PacketHeaderVersion = 1;
// The function field of a template synchronisation packet.
inline constexpr uint32_t kQ7SyncFunction = 1;
// Largest body the client accepts. The format allows 2 GiB; a template set or an answer is a few
// megabytes at most, and a corrupt length must not make the client buffer without end.
inline constexpr int32_t kQ7MaxPacketBodyLength = 32 << 20;

// Writes the 15 header bytes into `buffer`, which must hold at least 15 bytes.
void Q7WritePacketHeader(uint8_t* buffer, uint8_t kind, uint32_t bodyLength, uint32_t version, uint32_t function);
// Header and body as one string, ready for the connection.
std::string Q7MakePacket(uint8_t kind, uint32_t function, std::string_view body);

// Readers of a received header; each expects at least 15 readable bytes.
[[nodiscard]] bool Q7PacketHeaderIsValid(const uint8_t* bytes);
uint8_t Q7PacketKind(const uint8_t* bytes);
int32_t Q7PacketBodyLength(const uint8_t* bytes);
int32_t Q7PacketFunction(const uint8_t* bytes);

// Cuts a received byte stream into whole packets. The buffer always starts at a packet header.
// A header of another kind than 'S' or 'M', or with a body length below 1 or above
// kQ7MaxPacketBodyLength, discards everything buffered (no resynchronisation: the next byte fed
// is taken as the start of a header).
class Q7PacketReader {
 public:
  // `packet` points at the header; the body of `bodyLength` bytes follows it. Valid only during the call.
  using PacketHandler = std::function<void(const uint8_t* packet, int32_t bodyLength)>;

  Q7PacketReader() = default;
  Q7PacketReader(const Q7PacketReader&) = delete;
  Q7PacketReader& operator=(const Q7PacketReader&) = delete;

  // Appends bytes and hands every packet that is now whole to `handler`, in order. The handler may
  // call reset(); the rest of the buffer is then gone.
  void feed(const uint8_t* bytes, size_t length, const PacketHandler& handler);
  // Forgets what was buffered (a new connection).
  void reset();
  size_t bufferedBytes() const { return buffer_.size() - start_; }

 private:
  std::string buffer_;
  size_t start_ = 0;  // bytes at the front already handed out
  int32_t expectPacketSize_ = 0;
  uint64_t generation_ = 0;
};
