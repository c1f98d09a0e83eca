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

// The body is built in the packet's own buffer behind room for the largest header, and the header,
// checksum and length are then written right in front of it, so a packet costs one allocation and
// no copy of its body.
class CKmtpPackage {
 public:
  CKmtpPackage(uint8_t type, int qos);
  virtual ~CKmtpPackage() = default;
  CKmtpPackage(const CKmtpPackage&) = delete;
  CKmtpPackage& operator=(const CKmtpPackage&) = delete;

  virtual size_t Size() const { return buffer_.Size() - start_; }
  virtual const uint8_t* Data() const { return buffer_.Data() + start_; }
  // The whole buffer; the packet starts StartOffset() bytes into it.
  virtual CKmtpBuffer& Buffer() { return buffer_; }
  // The request command the packet carries (not owned); none for everything but PUBLISH and QUERY.
  virtual ICallback* Command() const { return nullptr; }
  size_t StartOffset() const { return start_; }

 protected:
  static constexpr size_t kBodyOffset = 2 + 5;  // header, checksum, up to five length bytes
  size_t BodySize() const { return buffer_.Size() - kBodyOffset; }
  uint8_t* Body() { return buffer_.MutableData() + kBodyOffset; }
  // Scrambles the body written so far and puts header, checksum and length in front of it.
  void Finish();

  CKmtpBuffer buffer_;
  uint8_t header_;
  size_t start_ = 0;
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
    buffer_.WriteUInt16(value);
    Finish();
  }
};

using CKmtpQueryCon = CKmtpSimpleAck<KMTP_QUERYCON>;
using CKmtpDisconnect = CKmtpSimpleAck<KMTP_DISCONNECT>;

// PINGREQ is sent as these bytes, unscrambled.
inline constexpr uint8_t kKmtpPingReq[3] = {0xC0, 0xC0, 0x00};

}  // namespace ZephCloud
