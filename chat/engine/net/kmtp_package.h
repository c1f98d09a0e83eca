// Outgoing KMTP packets. Each is built complete (header, checksum, length, scrambled body) by its
// constructor, sent, and destroyed; built on whichever thread sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "chat/engine/net/kmtp_buffer.h"
#include "chat/engine/net/kmtp_format.h"

namespace ZephCloud {

class ICallback;

class CKmtpPackage {
 public:
  CKmtpPackage(uint8_t type, int qos);
  virtual ~CKmtpPackage() = default;
  CKmtpPackage(const CKmtpPackage&) = delete;
  CKmtpPackage& operator=(const CKmtpPackage&) = delete;

  virtual size_t Size() const { return buffer_.Size(); }
  virtual const uint8_t* Data() const { return buffer_.Data(); }
  virtual CKmtpBuffer& Buffer() { return buffer_; }
  // The request command the packet carries (not owned); none for everything but PUBLISH and QUERY.
  virtual ICallback* Command() const { return nullptr; }

 protected:
  // Scrambles `body` and appends checksum, length field and body to the packet.
  void Finish(CKmtpBuffer& body);

  CKmtpBuffer buffer_;
};

// The version text sent with CONNECT: "iOS-<device text>-2.7.2".
std::string KmtpVersionText(const std::string& deviceText);

class CKmtpConnect : public CKmtpPackage {
 public:
  // Logs the app key, never the token.
  CKmtpConnect(std::string_view willTopic, std::string_view clientId, std::string_view userName,
               std::string_view password, int qos, bool willRetain, const std::string& deviceText);
};

// PUBLISH and QUERY share the request body: signature, topic, target, message id, payload.
class CKmtpRequest : public CKmtpPackage {
 public:
  CKmtpRequest(uint8_t type, uint16_t messageId, const uint8_t* payload, size_t length, std::string_view topic,
               std::string_view target, int qos, ICallback* command);
  ICallback* Command() const override { return command_; }

 private:
  ICallback* command_;
};

class CKmtpPublish : public CKmtpRequest {
 public:
  CKmtpPublish(uint16_t messageId, const uint8_t* payload, size_t length, std::string_view topic,
               std::string_view target, int qos, ICallback* command)
      : CKmtpRequest(KMTP_PUBLISH, messageId, payload, length, topic, target, qos, command) {}
};

class CKmtpQuery : public CKmtpRequest {
 public:
  CKmtpQuery(uint16_t messageId, const uint8_t* payload, size_t length, std::string_view topic,
             std::string_view target, int qos, ICallback* command)
      : CKmtpRequest(KMTP_QUERY, messageId, payload, length, topic, target, qos, command) {}
};

class CKmtpPublishAck : public CKmtpPackage {
 public:
  explicit CKmtpPublishAck(uint16_t messageId);
};

// A packet whose body is one 16-bit value: QUERYCON (message id) and DISCONNECT (reason).
template <uint8_t Type>
class CKmtpSimpleAck : public CKmtpPackage {
 public:
  explicit CKmtpSimpleAck(uint16_t value) : CKmtpPackage(Type, 0) {
    CKmtpBuffer body(2048);
    body.WriteUInt16(value);
    Finish(body);
  }
};

using CKmtpQueryCon = CKmtpSimpleAck<KMTP_QUERYCON>;
using CKmtpDisconnect = CKmtpSimpleAck<KMTP_DISCONNECT>;

// PINGREQ is sent as these bytes, unscrambled.
inline constexpr uint8_t kKmtpPingReq[3] = {0xC0, 0xC0, 0x00};

}  // namespace ZephCloud
