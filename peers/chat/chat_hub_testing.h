// A chat hub's client written byte by byte, for the tests of the hub and of what is seeded into it.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "chat.pb.h"
#include "peers/chat/chat_peer.h"
#include "platform/net/loopback_testing.h"

namespace chatpeer::chat_hub_testing {

inline Bytes Str(const std::string& s) {
  Bytes out = {static_cast<uint8_t>(s.size() >> 8), static_cast<uint8_t>(s.size())};
  out.insert(out.end(), s.begin(), s.end());
  return out;
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A raw client: frames in, frames out, body unscrambled on reading. A read gives up after 15 s: a
// hub that sends nothing fails the test instead of hanging it.
class Raw {
 public:
  // What Read gives when the stream ended, and when nothing came within the read limit.
  static inline const std::pair<uint8_t, Bytes> kEnded = {0, {}};
  static inline const std::pair<uint8_t, Bytes> kNothingCame = {0, {0xFF}};

  Raw(uint16_t port, const ScrambleKey& key) : key_(key), client_(port, 15) {}
  void Send(uint8_t header, const Bytes& body) {
    const Bytes frame = ChatServerPeer::Encode(header, body, key_);
    ASSERT_TRUE(client_.write(std::string_view(reinterpret_cast<const char*>(frame.data()), frame.size())));
  }
  // The next frame: its header and plain body; kEnded or kNothingCame when none came whole.
  std::pair<uint8_t, Bytes> Read() {
    const std::string head = client_.read(2);
    if (head.size() < 2) return Short();
    size_t length = 0;
    for (int shift = 0;; shift += 7) {
      const std::string byte = client_.read(1);
      if (byte.empty()) return Short();
      length |= static_cast<size_t>(byte[0] & 0x7F) << shift;
      if ((byte[0] & 0x80) == 0) break;
    }
    const std::string raw = client_.read(length);
    if (raw.size() < length) return Short();
    Bytes body(raw.begin(), raw.end());
    for (size_t i = 0; i < body.size(); ++i) body[i] ^= key_[i % 8];
    return {static_cast<uint8_t>(head[0]), body};
  }
  // CONNECT: name "ZCloud", version 3, flags C0 (user name and password), keep-alive, client id,
  // the application key and the token.
  void Connect(const std::string& token) {
    Send(0x10, Cat({Str("ZCloud"), {0x03, 0xC0, 0x3C, 0x00}, Str("client"), Str("app-key"), Str(token)}));
  }
  // PUBLISH with a signature of eight bytes, topic, target, message id 1 and an upstream body
  // written by hand: classname (1), content (3), push text (4).
  void Publish(const std::string& topic, const std::string& target, const std::string& object,
               const std::string& content, const std::string& push) {
    auto field = [](uint8_t tag, const std::string& text) {
      Bytes out = {tag, static_cast<uint8_t>(text.size())};
      out.insert(out.end(), text.begin(), text.end());
      return out;
    };
    Send(0x32, Cat({Bytes(8, 'x'), Str(topic), Str(target), {0x00, 0x01}, field(0x0A, object), field(0x1A, content),
                    field(0x22, push)}));
  }

 private:
  std::pair<uint8_t, Bytes> Short() const { return client_.ended() ? kEnded : kNothingCame; }

  ScrambleKey key_;
  tavi::LoopbackClient client_;
};

// A pull from `syncTime` on a signed-in client, and its answer.
inline zcproto::HistoryMessagesO Pull(Raw& client, int64_t syncTime) {
  zcproto::SyncRequestMsg pull;
  pull.set_synctime(syncTime);
  const std::string request = pull.SerializeAsString();
  client.Send(0x52, Cat({Bytes(8, 'x'), Str("pullMsg"), Str(""), {0x00, 0x07}, Bytes(request.begin(), request.end())}));
  auto [header, answer] = client.Read();
  zcproto::HistoryMessagesO pulled;
  if (header == 0x62 && answer.size() >= 8) pulled.ParseFromArray(answer.data() + 8, static_cast<int>(answer.size() - 8));
  return pulled;
}

}  // namespace chatpeer::chat_hub_testing
