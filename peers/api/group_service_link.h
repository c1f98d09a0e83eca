// The operator's calls to the chat server's group service: whenever a group is made or its members
// change, the chat server is told the whole member list, so the group's messages reach the members
// the operator knows; and whenever a user signs in, the chat token issued, so that the chat server
// signs in whom the operator signed in. The forms, written here by hand:
//
//   POST <service>/group/members
//   Authorization: Bearer <key>
//   {"group_id":"900001","members":["10086","10087","10088"]}
//
//   POST <service>/user/token
//   Authorization: Bearer <key>
//   {"user_id":"10086","token":"zc-10086.<secret>"}
//
// A call is made on the thread that changed the group and returns once the chat server answered
// (or after a few seconds without an answer): the group's first message cannot overtake it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavi {

// Tells the service at `baseUrl` ("http://127.0.0.1:<port>") about one group; false (and a line on
// standard error) when it did not take the list.
[[nodiscard]] bool postGroupMembers(const std::string& baseUrl, const std::string& key, const std::string& groupId,
                                    const std::vector<int64_t>& members);
// Tells the service the chat token a user was issued; false (and a line on standard error) when it
// did not take it.
[[nodiscard]] bool postChatToken(const std::string& baseUrl, const std::string& key, int64_t userId,
                                 const std::string& token);

}  // namespace tavi
