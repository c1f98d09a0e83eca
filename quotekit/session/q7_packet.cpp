/*
 * Builds packets with a 15-byte little-endian header and cuts a received byte stream back into
 * them. The reader appends each chunk to its buffer, learns the body length from the header at
 * start_, and hands a packet to the handler once all of it is there. A partial packet stays
 * buffered for the next feed, while a bad header discards the whole buffer.
 */
#include "quotekit/session/q7_packet.h"

#include <cstring>

namespace {

// Low byte first whatever the host's order: 0x01020304 is stored as 04 03 02 01.
void putU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t getU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

// Layout: 4 tag bytes, kind at 4, body length at 5, version at 9, function at 11, which makes 15
// bytes. Only the low 16 bits of the version are written.
void Q7WritePacketHeader(uint8_t* buffer, uint8_t kind, uint32_t bodyLength, uint32_t version, uint32_t function) {
  std::memcpy(buffer, "2014", 4);
  buffer[4] = kind;
  putU32(buffer + 5, bodyLength);
  buffer[9] = static_cast<uint8_t>(version);
  buffer[10] = static_cast<uint8_t>(version >> 8);
  putU32(buffer + 11, function);
}

std::string Q7MakePacket(uint8_t kind, uint32_t function, std::string_view body) {
  std::string packet(kQ7PacketHeaderSize + body.size(), '\0');
  Q7WritePacketHeader(reinterpret_cast<uint8_t*>(packet.data()), kind, static_cast<uint32_t>(body.size()),
                      kQ7PacketHeaderVersion, function);
  if (!body.empty()) std::memcpy(packet.data() + kQ7PacketHeaderSize, body.data(), body.size());
  return packet;
}

bool Q7PacketHeaderIsValid(const uint8_t* bytes) {
  return bytes[4] == kQ7PacketKindSync || bytes[4] == kQ7PacketKindMessage;
}

uint8_t Q7PacketKind(const uint8_t* bytes) { return bytes[4]; }

// A length of 2^31 or more comes out negative, which feed refuses along with zero.
int32_t Q7PacketBodyLength(const uint8_t* bytes) { return static_cast<int32_t>(getU32(bytes + 5)); }

int32_t Q7PacketFunction(const uint8_t* bytes) { return static_cast<int32_t>(getU32(bytes + 11)); }

void Q7PacketReader::reset() {
  buffer_.clear();
  start_ = 0;
  expectPacketSize_ = 0;
  // Tells a feed further up the call stack that its buffer was reset from inside the handler.
  ++generation_;
}

void Q7PacketReader::feed(const uint8_t* bytes, size_t length, const PacketHandler& handler) {
  buffer_.append(reinterpret_cast<const char*>(bytes), length);
  const uint64_t generation = generation_;
  // A header is examined only once at least one body byte is there too (more than 15 bytes).
  while (buffer_.size() - start_ > static_cast<size_t>(kQ7PacketHeaderSize) &&
         buffer_.size() - start_ - kQ7PacketHeaderSize >= static_cast<size_t>(expectPacketSize_)) {
    const uint8_t* front = reinterpret_cast<const uint8_t*>(buffer_.data()) + start_;
    if (expectPacketSize_ == 0) {
      const int32_t bodyLength = Q7PacketBodyLength(front);
      if (!Q7PacketHeaderIsValid(front) || bodyLength <= 0 || bodyLength > kQ7MaxPacketBodyLength) {
        reset();
        return;
      }
      // Remembered across calls, so a packet arriving in pieces has its header checked once.
      expectPacketSize_ = bodyLength;
    }
    const size_t whole = static_cast<size_t>(kQ7PacketHeaderSize) + static_cast<size_t>(expectPacketSize_);
    if (buffer_.size() - start_ < whole) break;
    const int32_t bodyLength = expectPacketSize_;
    expectPacketSize_ = 0;
    // Moved past the packet before the handler runs, so a reset made there is not overwritten
    // afterwards; `front` still points at the packet because erasing waits until the loop ends.
    start_ += whole;
    handler(front, bodyLength);
    if (generation != generation_) return;  // the handler reset the stream
  }
  // Compact once the handed-out prefix dominates, so the buffer does not creep forward forever.
  if (start_ > 0 && (start_ == buffer_.size() || start_ >= 64 * 1024)) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
}
