// The chat connection's receive side: bytes put into the ring in pieces, frames cut out of it,
// descrambled and read field by field, as the channel does with every frame.
#include "chat/engine/net/ring_buffer.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const size_t piece = 1 + input.byte() % 200;
  const uint8_t fields = input.byte();
  const std::string_view stream = input.rest();
  ZephCloud::CRingBuffer ring;
  for (size_t at = 0; at < stream.size(); at += piece) {
    const std::string_view chunk = stream.substr(at, piece);
    if (!ring.Put(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size())) ring.Clear();
    for (;;) {
      ZephCloud::KmtpCutResult cut = ring.Cut();
      if (!cut.frame) break;
      cut.frame->Descramble();
      ZephCloud::KmtpReader reader(cut.frame->body.get(), cut.frame->length);
      for (int i = 0; i < 8; ++i) {
        switch ((fields >> i) & 1 ? i % 3 : 3) {
          case 0: (void)reader.ReadUInt16(); break;  // surviving the call is the check
          case 1: (void)reader.ReadUInt32(); break;  // surviving the call is the check
          case 2: (void)reader.ReadString(); break;  // surviving the call is the check
          default: (void)reader.Take(reader.Remaining() / 2); break;  // surviving the call is the check
        }
      }
    }
  }
  return 0;
}
