// The chat server's own side for the operator: the operator's server tells it who is in a group
// whenever a group is made or its members change, so group messages reach the members the operator
// knows. Only the run's chat server has one; tests set the hub's groups directly.
//
//   POST /group/members
//   Authorization: Bearer <the service key>
//   {"group_id": "900001", "members": ["10086", "10087", "10088"]}
//
// answers 200 {"code":200} and from then on routes the group's messages to exactly those members
// (an empty list: nobody). It also tells it the chat token it issued a user at a sign-in:
//
//   POST /user/token
//   Authorization: Bearer <the service key>
//   {"user_id": "10086", "token": "zc-10086.<secret>"}
//
// answers 200 {"code":200}, and from then on that token signs the user in, in place of the one told
// before (ChatHub::SetUserToken). A request without the key gets 401, a body of any other shape 400;
// the routing and the tokens stay as they were.
//
// Threads: answers on the HTTP server's threads; the hub takes calls from any thread.
#pragma once

#include <memory>
#include <string>

namespace tavi {
class HttpPeer;
}

namespace chatpeer {

class ChatHub;

class GroupService {
 public:
  // `hub` must outlive this object. `key` is what a caller has to present; it must not be empty.
  GroupService(ChatHub& hub, std::string key);
  ~GroupService();
  GroupService(const GroupService&) = delete;
  GroupService& operator=(const GroupService&) = delete;

  bool isRunning() const;
  // "http://127.0.0.1:<port>", without a trailing slash.
  std::string baseUrl() const;
  const std::string& key() const { return key_; }

 private:
  ChatHub& hub_;
  const std::string key_;
  std::unique_ptr<tavi::HttpPeer> http_;
};

}  // namespace chatpeer
