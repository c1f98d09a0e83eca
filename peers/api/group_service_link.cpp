#include "peers/api/group_service_link.h"

#include <httplib.h>

#include <cstdio>
#include <nlohmann/json.hpp>

namespace tavi {

bool postGroupMembers(const std::string& baseUrl, const std::string& key, const std::string& groupId,
                      const std::vector<int64_t>& members) {
  nlohmann::ordered_json body{{"group_id", groupId}, {"members", nlohmann::ordered_json::array()}};
  // The chat server knows its users by text ids.
  for (int64_t member : members) body["members"].push_back(std::to_string(member));
  httplib::Client client(baseUrl);
  client.set_connection_timeout(2);
  client.set_read_timeout(5);
  auto answer = client.Post("/group/members", httplib::Headers{{"Authorization", "Bearer " + key}}, body.dump(),
                            "application/json");
  if (answer && answer->status == 200) return true;
  std::fprintf(stderr, "api_peer: the chat server did not take the members of group %s (%s)\n", groupId.c_str(),
               answer ? std::to_string(answer->status).c_str() : httplib::to_string(answer.error()).c_str());
  return false;
}

}  // namespace tavi
