#include "peers/quote/quote_peer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/foundation/compression.h"
#include "platform/foundation/crypto.h"

namespace quotepeer {
namespace {

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// A plain client socket speaking to the peer with hand-written bytes.
class RawClient {
 public:
  explicit RawClient(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() { ::close(fd_); }
  bool connected() const { return connected_; }
  void write(const std::string& data) { ASSERT_EQ(::send(fd_, data.data(), data.size(), 0), static_cast<ssize_t>(data.size())); }
  std::string read(size_t n) {
    std::string out(n, '\0');
    size_t got = 0;
    while (got < n) {
      const ssize_t r = ::recv(fd_, out.data() + got, n - got, 0);
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    out.resize(got);
    return out;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

std::string le32(uint32_t v) {
  return bytes({static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF),
                static_cast<int>(v >> 24)});
}

TEST(QuotePeerTest, TheTemplateAnswerCarriesTheCompressedSetOrNothingNew) {
  QuotePeer peer({"", "secret", ""});
  ASSERT_TRUE(peer.start());
  RawClient client(peer.port());
  ASSERT_TRUE(client.connected());

  // The client's synchronisation request with no cached set: CRC 0, kit version 100004001.
  client.write(bytes({0x32, 0x30, 0x31, 0x34, 'S', 8, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xA1, 0xF0, 0xF5, 0x05}));
  const std::string data = peer.templateData();
  const std::string header = client.read(15);
  EXPECT_EQ(header, bytes({0x32, 0x30, 0x31, 0x34, 'S'}) + le32(static_cast<uint32_t>(13 + data.size())) +
                        bytes({1, 0, 1, 0, 0, 0}));
  const std::string body = client.read(13 + data.size());
  EXPECT_EQ(body.substr(0, 13), bytes({1}) + le32(peer.templateCrc()) + le32(0) + le32(static_cast<uint32_t>(data.size())));
  EXPECT_EQ(body.substr(13), data);
  EXPECT_EQ(tavi::crc32(data), peer.templateCrc());
  EXPECT_EQ(tavi::inflate(data), defaultTemplateXml());

  // With the current CRC: flag 0 and no data.
  client.write(bytes({0x32, 0x30, 0x31, 0x34, 'S', 8, 0, 0, 0, 1, 0, 1, 0, 0, 0}) + le32(peer.templateCrc()) +
               bytes({0xA1, 0xF0, 0xF5, 0x05}));
  EXPECT_EQ(client.read(28).substr(15), bytes({0}) + le32(peer.templateCrc()) + le32(0) + le32(0));
  EXPECT_EQ(peer.syncCrcs(), (std::vector<uint32_t>{0, peer.templateCrc()}));
}

TEST(QuotePeerTest, RequestsWithoutTheSessionOfTheConnectionGetHeadError2) {
  QuotePeer peer({"", "secret", ""});
  ASSERT_TRUE(peer.start());
  RawClient client(peer.port());
  // A heartbeat head alone: map (user key, session id), 3, 1003, 0, key 01 02 03 04, session "X".
  client.write(packet('M', 1003, bytes({0xE0, 0x83, 0x07, 0xEB, 0x80, 0x84, 1, 2, 3, 4, 0x81, 'X'})));
  // Answer head: map (user key, error number, error text), 3, 1003, 1, the key, 2 as nullable 3,
  // "session expired".
  const std::string text = "session expired";
  const std::string head = bytes({0xD8, 0x83, 0x07, 0xEB, 0x81, 0x84, 1, 2, 3, 4, 0x83, 0x80 | static_cast<int>(text.size())}) + text;
  EXPECT_EQ(client.read(15 + head.size()), packet('M', 1003, head));
}

}  // namespace
}  // namespace quotepeer
