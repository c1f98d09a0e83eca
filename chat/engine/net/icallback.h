// ICallback: how the channel answers a request (and the connect). Implemented by the commands, the
// connect callback and the pending entry of a request.
#pragma once

#include <cstdint>
#include <string_view>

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

  // A connect's answer: the outcome as OnResult and the user id its acknowledgement names (empty: none),
  // with the turn its connect gave the channel (see CChannel::Create). A callback that outlives its
  // connects tells by the turn whose answer this is; the id comes in the same call, so that no other
  // channel's answer can come between a connect's id and its outcome. Others take it as OnData (the
  // id, when there is one) and OnResult.
  virtual void OnConnectResult(uint64_t /*turn*/, int32_t status, const char* text, std::string_view userId) {
    if (!userId.empty()) OnData(reinterpret_cast<const uint8_t*>(userId.data()), static_cast<int32_t>(userId.size()));
    OnResult(status, text);
  }
};

}  // namespace ZephCloud
