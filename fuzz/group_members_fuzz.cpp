// The chat server's group service: what the operator's server posts to it (a group and its members,
// with the service's key), or anything else a caller on the machine sends. Whatever comes, it
// answers, and goes on.
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/peer_request_support.h"
#include "peers/chat/chat_hub.h"
#include "peers/chat/group_service.h"

namespace {

constexpr char kKey[] = "fuzz-key";

chatpeer::GroupService& service() {
  static chatpeer::ChatHub* hub = new chatpeer::ChatHub(chatpeer::ScrambleKey{1, 2, 3, 4, 5, 6, 7, 8});
  static chatpeer::GroupService* made = new chatpeer::GroupService(*hub, kKey);
  return *made;
}

int portOf(const std::string& baseUrl) { return std::stoi(baseUrl.substr(baseUrl.rfind(':') + 1)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const uint8_t how = input.byte();
  const std::string_view rest = input.rest();
  const int port = portOf(service().baseUrl());
  if ((how & 3) == 3) {
    (void)fuzz::exchange(port, rest);  // raw bytes: whether it is answered depends on what it says
    return 0;
  }
  const std::string key = (how & 3) == 0 ? "" : std::string("Authorization: Bearer ") + kKey + "\r\n";
  fuzz::expectAnswered(fuzz::exchange(port, fuzz::post("/group/members", rest, key)));
  return 0;
}
