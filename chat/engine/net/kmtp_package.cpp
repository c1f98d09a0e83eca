/*
 * Turns message fields into finished frames inside one buffer. The base constructor sets the
 * header byte and reserves front room, a derived constructor appends its body, and Finish
 * scrambles that body and fills in the front. Only after Finish do Data and Size describe the
 * packet. Appending later would leave unscrambled bytes that the length does not count.
 */
#include "chat/engine/net/kmtp_package.h"

#include <cstring>

#include "chat/engine/net/protocol_log.h"
#include "platform/foundation/crypto.h"

namespace ZephCloud {

CKmtpPackage::CKmtpPackage(uint8_t type, int qos) : buffer_(2048) {
  header_ = static_cast<uint8_t>(type << 4);
  if (qos >= 0 && qos <= 3) header_ |= static_cast<uint8_t>(qos << 1);
  // Seven placeholder bytes move the end of the buffer to where the body starts, so body writes
  // are plain appends.
  static const uint8_t kRoom[kBodyOffset] = {};
  buffer_.WriteBytes(kRoom, kBodyOffset);
}

void CKmtpPackage::Finish() {
  // Must run once per packet: a second pass would XOR the body back to plain bytes.
  KmtpScramble(Body(), BodySize());
  uint8_t length[8];
  const int lengthSize = KmtpEncodeLength(static_cast<uint32_t>(BodySize()), length);
  uint8_t checksum = header_;
  for (int i = 0; i < lengthSize; ++i) checksum ^= length[i];
  // The front is packed against the body, so unused room lies before the packet: a 36-byte body
  // takes one length byte and starts at 7 - 2 - 1 = 4, a 128-byte body takes two and starts at 3.
  start_ = kBodyOffset - 2 - static_cast<size_t>(lengthSize);
  uint8_t* front = buffer_.MutableData() + start_;
  front[0] = header_;
  front[1] = checksum;
  std::memcpy(front + 2, length, static_cast<size_t>(lengthSize));
}

std::string KmtpVersionText(const std::string& deviceText) {
  std::string version = "iOS-" + deviceText + "-" + kKmtpClientVersion;
  LogTrace("verstr:%s", version.c_str());
  return version;
}

CKmtpConnect::CKmtpConnect(std::string_view willTopic, std::string_view clientId, std::string_view userName,
                           std::string_view password, int qos, bool willRetain, const std::string& deviceText)
    : CKmtpPackage(KMTP_CONNECT, qos) {
  // The token is a credential: the log keeps only whether one was given.
  LogTrace("appKey:%.*s,token:%s", static_cast<int>(userName.size()), userName.data(),
           password.empty() ? "" : "***");
  // The bits for user name and password must agree with the strings written below, since an empty
  // one is left out entirely, without a zero count.
  uint8_t flags = 0;
  if (!userName.empty()) flags |= 0x80;
  if (!password.empty()) flags |= 0x40;
  if (willRetain) flags |= 0x20;
  if (qos != 0) flags |= static_cast<uint8_t>(qos << 1);
  if (!willTopic.empty()) flags |= 0x04;

  CKmtpBuffer& body = buffer_;
  body.WriteString(kKmtpProtocolName);
  body.WriteByte(kKmtpProtocolVersion);
  body.WriteByte(flags);
  body.WriteUInt16Host(kKmtpKeepAlive);
  body.WriteString(clientId);
  if (!willTopic.empty()) {
    body.WriteString(willTopic);
    body.WriteString(KmtpVersionText(deviceText));
  }
  if (!userName.empty()) body.WriteString(userName);
  if (!password.empty()) body.WriteString(password);
  Finish();
}

CKmtpRequest::CKmtpRequest(uint8_t type, uint16_t messageId, const uint8_t* payload, size_t length,
                           std::string_view topic, std::string_view target, int qos, ICallback* command)
    : CKmtpPackage(type, qos), command_(command) {
  CKmtpBuffer& body = buffer_;
  static const uint8_t kZeros[kKmtpSignatureSize] = {};
  body.WriteBytes(kZeros, sizeof kZeros);
  body.WriteString(topic);
  body.WriteString(target);
  body.WriteUInt16(messageId);
  if (payload != nullptr && length != 0) body.WriteBytes(payload, length);
  // The signature covers the body as built, zeroed signature included, except its last 8 bytes.
  if (BodySize() >= kKmtpSignatureSize) {
    char hex[32];
    tavi::md5HexLower(Body(), BodySize() - kKmtpSignatureSize, hex);
    // The body was sized above to hold the signature: this cannot overflow (Overwrite logs if it did).
    (void)body.Overwrite(kBodyOffset, hex + 16, kKmtpSignatureSize);
  }
  Finish();
}

CKmtpPublishAck::CKmtpPublishAck(uint16_t messageId) : CKmtpPackage(KMTP_PUBACK, 0) {
  buffer_.WriteUInt16(messageId);
  Finish();
}

}  // namespace ZephCloud
