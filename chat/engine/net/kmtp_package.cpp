#include "chat/engine/net/kmtp_package.h"

#include <cstring>

#include "chat/engine/md5.h"
#include "chat/engine/net/protocol_log.h"

namespace ZephCloud {

CKmtpPackage::CKmtpPackage(uint8_t type, int qos) : buffer_(2048) {
  uint8_t header = static_cast<uint8_t>(type << 4);
  if (qos >= 0 && qos <= 3) header |= static_cast<uint8_t>(qos << 1);
  buffer_.WriteByte(header);
}

void CKmtpPackage::Finish(CKmtpBuffer& body) {
  body.Scramble();
  uint8_t length[8];
  const int lengthSize = KmtpEncodeLength(static_cast<uint32_t>(body.Size()), length);
  uint8_t checksum = buffer_.Data()[0];
  for (int i = 0; i < lengthSize; ++i) checksum ^= length[i];
  buffer_.WriteByte(checksum);
  buffer_.WriteBytes(length, static_cast<size_t>(lengthSize));
  buffer_.WriteBytes(body.Data(), body.Size());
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
  uint8_t flags = 0;
  if (!userName.empty()) flags |= 0x80;
  if (!password.empty()) flags |= 0x40;
  if (willRetain) flags |= 0x20;
  if (qos != 0) flags |= static_cast<uint8_t>(qos << 1);
  if (!willTopic.empty()) flags |= 0x04;

  CKmtpBuffer body(2048);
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
  Finish(body);
}

CKmtpRequest::CKmtpRequest(uint8_t type, uint16_t messageId, const uint8_t* payload, size_t length,
                           std::string_view topic, std::string_view target, int qos, ICallback* command)
    : CKmtpPackage(type, qos), command_(command) {
  CKmtpBuffer body(2048);
  static const uint8_t kZeros[kKmtpSignatureSize] = {};
  body.WriteBytes(kZeros, sizeof kZeros);
  body.WriteString(topic);
  body.WriteString(target);
  body.WriteUInt16(messageId);
  if (payload != nullptr && length != 0) body.WriteBytes(payload, length);
  // The signature covers the body as built, zeroed signature included, except its last 8 bytes.
  if (body.Size() >= kKmtpSignatureSize) {
    char hex[32];
    Md5HexLower(body.Data(), body.Size() - kKmtpSignatureSize, hex);
    body.Overwrite(0, hex + 16, kKmtpSignatureSize);
  }
  Finish(body);
}

CKmtpPublishAck::CKmtpPublishAck(uint16_t messageId) : CKmtpPackage(KMTP_PUBACK, 0) {
  CKmtpBuffer body(2048);
  body.WriteUInt16(messageId);
  Finish(body);
}

}  // namespace ZephCloud
