/*
 * Sends a group's member list or a user's chat token to the chat server as a JSON POST. Both
 * functions only build the body and the words for the error line; post makes a new client for each
 * call, blocks until it ends and does not retry.
 */
#include "peers/api/group_service_link.h"

#include <httplib.h>

#include <cstdio>
#include <nlohmann/json.hpp>

namespace tavi {

namespace {

// One call to the service: true once it answered 200; otherwise a line naming `what` on standard
// error.
bool post(const std::string& baseUrl, const std::string& key, const std::string& path, const nlohmann::ordered_json& body,
          const std::string& what) {
  httplib::Client client(baseUrl);
  // In seconds: 2 to connect, then 5 for a wait on data.
  client.set_connection_timeout(2);
  client.set_read_timeout(5);
  auto answer = client.Post(path, httplib::Headers{{"Authorization", "Bearer " + key}}, body.dump(), "application/json");
  // Without a response there is an error but no status, hence the first test. Another success
  // status, such as 204, counts as not taken.
  if (answer && answer->status == 200) return true;
  std::fprintf(stderr, "api_peer: the chat server did not take %s (%s)\n", what.c_str(),
               answer ? std::to_string(answer->status).c_str() : httplib::to_string(answer.error()).c_str());
  return false;
}

}  // namespace

bool postGroupMembers(const std::string& baseUrl, const std::string& key, const std::string& groupId,
                      const std::vector<int64_t>& members) {
  // The explicit array keeps an empty member list as [] in the body.
  nlohmann::ordered_json body{{"group_id", groupId}, {"members", nlohmann::ordered_json::array()}};
  // The chat server knows its users by text ids.
  for (int64_t member : members) body["members"].push_back(std::to_string(member));
  return post(baseUrl, key, "/group/members", body, "the members of group " + groupId);
}

bool postChatToken(const std::string& baseUrl, const std::string& key, int64_t userId, const std::string& token) {
  return post(baseUrl, key, "/user/token", nlohmann::ordered_json{{"user_id", std::to_string(userId)}, {"token", token}},
              "the chat token of user " + std::to_string(userId));
}

}  // namespace tavi
