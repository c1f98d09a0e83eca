#include "peers/chat/group_service.h"

#include <nlohmann/json.hpp>

#include <vector>

#include "peers/chat/chat_hub.h"
#include "peers/http/http_peer.h"

namespace chatpeer {
namespace {

using Json = nlohmann::ordered_json;

tavi::PeerAnswer refused(int status, const char* why) {
  return tavi::PeerAnswer::json(Json{{"code", status}, {"error", why}}, status);
}

}  // namespace

GroupService::GroupService(ChatHub& hub, std::string key)
    : hub_(hub), key_(std::move(key)), http_(std::make_unique<tavi::HttpPeer>()) {
  http_->on("POST", "/group/members", [this](const tavi::PeerRequest& request) {
    // Anyone on the machine can reach the port: only the operator, who was given the key, may
    // change whom a group's messages reach.
    if (key_.empty() || request.header("Authorization") != "Bearer " + key_) return refused(401, "not the operator");
    tavi::BodyRefusal refusal;
    const Json body = request.json(&refusal);
    if (body.is_discarded()) return refused(refusal.status, refusal.why.c_str());
    if (!body.is_object() || !body.contains("group_id") || !body["group_id"].is_string() ||
        body["group_id"].get<std::string>().empty() || !body.contains("members") || !body["members"].is_array()) {
      return refused(400, "expected {\"group_id\": text, \"members\": [texts]}");
    }
    std::vector<std::string> members;
    for (const auto& member : body["members"]) {
      if (!member.is_string() || member.get<std::string>().empty()) return refused(400, "a member is not a user id");
      members.push_back(member.get<std::string>());
    }
    hub_.SetGroupMembers(body["group_id"].get<std::string>(), std::move(members));
    return tavi::PeerAnswer::json(Json{{"code", 200}});
  });
  http_->on("POST", "/user/token", [this](const tavi::PeerRequest& request) {
    // Only the operator, who issued the token at a sign-in, may say whom it signs in.
    if (key_.empty() || request.header("Authorization") != "Bearer " + key_) return refused(401, "not the operator");
    const Json body = request.json();
    auto text = [&](const char* key) {
      auto it = body.is_object() ? body.find(key) : body.end();
      return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    if (text("user_id").empty() || text("token").empty()) return refused(400, "expected {\"user_id\": text, \"token\": text}");
    hub_.SetUserToken(text("user_id"), text("token"));
    return tavi::PeerAnswer::json(Json{{"code", 200}});
  });
}

GroupService::~GroupService() {
  // Stopped before the members go: a request being answered reads them.
  http_->stop();
}

bool GroupService::isRunning() const { return http_->isRunning(); }
std::string GroupService::baseUrl() const { return http_->baseUrl(); }

}  // namespace chatpeer
