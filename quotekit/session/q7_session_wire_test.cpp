// What the session itself puts on the wire, read by a bare socket and compared with bytes written by
// hand; and answers written by hand fed back to it.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/foundation/compression.h"
#include "platform/foundation/crypto.h"
#include "platform/net/loopback_testing.h"
#include "quotekit/session/session_test_support.h"

namespace session_test {
namespace q7_session_wire_test {

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

std::string le32(uint32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  return out;
}

class Q7SessionWireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_ = tavi::listenOnLoopback(4, &port_);
    ASSERT_GE(listener_, 0);
    session_->getSessionSettings().setNetworkAddr(Q7NetworkAddr{"bare", "127.0.0.1", port_});
    session_->getSessionSettings().setAppKey(kAppKey);
    session_->getSessionSettings().setAppSecret(kAppSecret);
    events_->loginOnTemplateCheck = false;
    session_->setDelegate(events_);
  }
  void TearDown() override {
    session_.reset();
    if (server_ >= 0) ::close(server_);
    ::close(listener_);
  }
  std::string read(size_t n) { return tavi::readUpTo(server_, n); }
  // The session may already have closed; what it saw is what the test checks.
  void write(const std::string& data) { tavi::writeAll(server_, data); }
  bool runUntil(const std::function<bool()>& pred) { return tavi::RunLoop::main().runUntil(pred, 30); }

  tavi::ScopedTemporaryHome home_;
  tavi::ScopedManualClock clock_;
  int listener_ = -1;
  int server_ = -1;
  uint16_t port_ = 0;
  std::shared_ptr<EventRecorder> events_ = std::make_shared<EventRecorder>();
  std::shared_ptr<IQ7Session> session_ = IQ7Session::make();
};

TEST_F(Q7SessionWireTest, TheTemplateCheckAndItsAnswersAreByteExact) {
  ASSERT_EQ(session_->initiate(), 0);
  server_ = ::accept(listener_, nullptr, nullptr);
  // 'S', body length 8, version 1, function 1; CRC 0 (nothing cached) and the kit version.
  EXPECT_EQ(read(23), bytes({0x32, 0x30, 0x31, 0x34, 0x53, 0x08, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00,
                             0x00, 0x00, 0x00, 0x00, 0xA1, 0xF0, 0xF5, 0x05}));

  // Nothing new (flag 0, L 0) while no set is held: a failed check, no event; the same request goes
  // out again 3 s later.
  write(bytes({0x32, 0x30, 0x31, 0x34, 'S', 13, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  const double answered = tavi::Clock::current().monotonic();
  ASSERT_TRUE(runUntil([&] {
    pollfd readable{server_, POLLIN, 0};
    return ::poll(&readable, 1, 0) > 0;
  }));
  EXPECT_NEAR(tavi::Clock::current().monotonic() - answered, 3.0, 0.01);
  EXPECT_EQ(read(23), bytes({0x32, 0x30, 0x31, 0x34, 0x53, 0x08, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00,
                             0x00, 0x00, 0x00, 0x00, 0xA1, 0xF0, 0xF5, 0x05}));
  EXPECT_EQ(events_->count(kQ7EventTemplateChecked), 0);
  EXPECT_EQ(session_->sessionStatus(), kQ7StatusConnecting);
  EXPECT_FALSE(session_->createMessageWithBizID(kQ7BusinessId, 3001, 0));
  EXPECT_FALSE(tavi::fileExists(session_->templateFilePath()));

  // A whole set behind a CRC that fits: cached byte for byte, and messages can be made.
  const std::string data = *tavi::deflate(quotepeer::defaultTemplateXml());
  const std::string body = bytes({1}) + le32(tavi::crc32(data)) + le32(0) + le32(static_cast<uint32_t>(data.size())) + data;
  write(bytes({0x32, 0x30, 0x31, 0x34, 'S'}) + le32(static_cast<uint32_t>(body.size())) + bytes({1, 0, 1, 0, 0, 0}) + body);
  ASSERT_TRUE(runUntil([&] { return events_->count(kQ7EventTemplateChecked) == 1; }));
  EXPECT_EQ(tavi::readFile(session_->templateFilePath()), data);
  EXPECT_EQ(session_->templateCRC(), tavi::crc32(data));
  EXPECT_TRUE(session_->createMessageWithBizID(kQ7BusinessId, 3001, 0));

  // A template answer whose data runs past its packet is ignored (no event).
  write(bytes({0x32, 0x30, 0x31, 0x34, 'S', 13, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0}));
  // An 'S' packet of another function is ignored as well.
  write(bytes({0x32, 0x30, 0x31, 0x34, 'S', 13, 0, 0, 0, 1, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  tavi::RunLoop::main().runUntil([] { return false; }, 1);
  EXPECT_EQ(events_->count(kQ7EventTemplateChecked), 1);
}

TEST_F(Q7SessionWireTest, TheLoginIsAHeadWithoutKeyOrSessionAndAnEncipheredBody) {
  ASSERT_EQ(session_->initiate(), 0);
  server_ = ::accept(listener_, nullptr, nullptr);
  read(23);
  const std::string data = *tavi::deflate(quotepeer::defaultTemplateXml());
  const std::string body = bytes({1}) + le32(tavi::crc32(data)) + le32(0) + le32(static_cast<uint32_t>(data.size())) + data;
  write(bytes({0x32, 0x30, 0x31, 0x34, 'S'}) + le32(static_cast<uint32_t>(body.size())) + bytes({1, 0, 1, 0, 0, 0}) + body);
  ASSERT_TRUE(runUntil([&] { return events_->count(kQ7EventTemplateChecked) == 1; }));

  session_->loginWithCvId("cv", "tk");
  const std::string header = read(15);
  ASSERT_EQ(header.size(), 15u);
  EXPECT_EQ(header.substr(0, 5), "2014M");
  EXPECT_EQ(header.substr(9), bytes({1, 0, 0xE9, 0x03, 0, 0}));
  const uint32_t length = static_cast<uint8_t>(header[5]) | static_cast<uint8_t>(header[6]) << 8;
  const std::string message = read(length);
  // Head: map with no optional field set, business 3, function 1001, packet type 0.
  EXPECT_EQ(message.substr(0, 5), bytes({0x80, 0x83, 0x07, 0xE9, 0x80}));
  // Body: map (20123, 20124, 20005), the ciphered JSON as a byte vector, the key in clear, and the
  // kit version 100004001 as the nullable 100004002: 2F 57 61 A2.
  EXPECT_EQ(static_cast<uint8_t>(message[5]), 0xF0);
  size_t at = 6;
  uint64_t jsonLength = 0;
  while (at < message.size()) {
    const uint8_t byte = static_cast<uint8_t>(message[at++]);
    jsonLength = jsonLength << 7 | (byte & 0x7F);
    if (byte & 0x80) break;
  }
  const auto plain = quotepeer::blowfish(message.substr(at, jsonLength), kAppSecret, false);
  ASSERT_TRUE(plain);
  EXPECT_NE(plain->find(R"("auth_id":"cv","token":"tk")"), std::string::npos) << *plain;
  EXPECT_EQ(message.substr(at + jsonLength), bytes({0x80 | 36}) + kAppKey + bytes({0x2F, 0x57, 0x61, 0xA2}));
}

}  // namespace q7_session_wire_test
}  // namespace session_test
