// ICallback: how the channel answers a request (and the connect). Implemented by the commands, the
// connect callback and the pending entry of a request.
#pragma once

#include <cstdint>

namespace ZephCloud {

// Called on the channel's network thread, or on the caller's thread when a request cannot be handed
// to a live connection. Never called while an engine lock is held.
class ICallback {
 public:
  virtual ~ICallback() = default;
  // The answer's payload; borrowed for the call.
  virtual void OnData(const uint8_t* bytes, int32_t length) = 0;
  // The outcome: status 0 is success and `text` the server time of the answer; otherwise an error text.
  virtual void OnResult(int32_t status, const char* text) = 0;
  // The server's UID of an acknowledged message.
  virtual void OnMessageUId(const char* text) = 0;

  // A connect's answer, as OnData and OnResult, with the turn its connect gave the channel (see
  // CChannel::Create): a callback that outlives its connects tells by it whose answer this is. Others
  // take it as OnData and OnResult.
  virtual void OnConnectData(uint64_t /*turn*/, const uint8_t* bytes, int32_t length) { OnData(bytes, length); }
  virtual void OnConnectResult(uint64_t /*turn*/, int32_t status, const char* text) { OnResult(status, text); }
};

}  // namespace ZephCloud
