// What the chat hub keeps on disk across runs: the messages clients sent that a receiver has not been
// handed yet, and the users' tokens (their form is in chat_hub.h).
//
//   {"next_uid": 12, "quiet": [{"user": "<base64>", "group": false, "target": "<base64>"}, ...],
//    "messages": [{"message": "<base64>", "target": "<base64>", "push": "<base64>",
//                  "waiting": ["<base64>", ...]}, ...]}
//
// "quiet" lists the conversations each user made quiet (do not disturb); a file without it has none.
// "groups" holds each group's members as the operator last told them ({"group": "<base64>",
// "members": ["<base64>", ...]}): the operator tells them again only when a group changes or it starts
// itself, so a chat server started again alone would route a group's messages to nobody without them.
//
// "message" is the serialised downstream message exactly as receivers get it (sender, type, group,
// object name, content, time and UID), "target" what the sender addressed, "push" its push text and
// "waiting" the receivers not yet handed it, oldest message first. Every text is Base64: what a client
// sends need not be UTF-8, and the bytes a receiver gets stay the ones the sender was acknowledged for.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "chat.pb.h"
#include "peers/chat/chat_hub.h"
#include "peers/http/http_peer.h"
#include "peers/kept_file.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/json.h"

namespace chatpeer {
namespace {

using Json = nlohmann::ordered_json;

// The bytes of the Base64 text `object[key]`, or nothing.
std::optional<std::string> bytesIn(const Json& object, std::string_view key) {
  const Json* value = tavi::jsonFind(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return tavi::base64Decode(value->get_ref<const std::string&>());
}


}  // namespace

void ChatHub::LoadKept() {
  const std::string& path = keeping_.file;
  if (path.empty()) return;
  struct stat there {};
  foundKeptFile_ = ::lstat(path.c_str(), &there) == 0;
  // Set aside, not written over at the next change: what was waiting in it may still be wanted. A
  // new file takes its place at the hub's first turn even when nothing is routed, so the next run
  // still knows that one was here before (and seeds nothing again).
  auto unread = [&](const std::string& why) {
    const std::optional<std::string> aside = peers::setAsideKeptFile(path);
    if (aside) {
      std::lock_guard lock(mutex_);
      keptChanged_ = true;
    }
    std::fprintf(stderr, "chat server: the messages kept in %s are not taken up (%s): starting without them, %s%s\n",
                 path.c_str(), why.c_str(), aside ? "the file set aside as " : "the file could not be set aside",
                 aside ? aside->c_str() : "");
  };
  std::string why;
  const std::optional<std::string> text = peers::readKeptFile(path, keeping_.fileBytes, &why);
  if (!text) {
    if (!why.empty()) unread(why);
    return;
  }
  // Counted before parsing: a text of many small values holds far more once parsed.
  if (tavi::parsedJsonBytes(*text) > keeping_.total) return unread("it holds more than the hub keeps");
  const std::optional<Json> kept = tavi::parseJson(*text);
  const Json* messages = kept ? tavi::jsonFind(*kept, "messages") : nullptr;
  if (messages == nullptr || !messages->is_array()) return unread("it is not a list of kept messages");
  std::lock_guard lock(mutex_);
  if (const Json* next = tavi::jsonFind(*kept, "next_uid"); next != nullptr && next->is_number_unsigned()) {
    nextUid_ = std::max(nextUid_, next->get<uint64_t>());
  }
  size_t skipped = 0;
  if (const Json* quiet = tavi::jsonFind(*kept, "quiet"); quiet != nullptr && quiet->is_array()) {
    for (const Json& entry : *quiet) {
      const auto user = bytesIn(entry, "user");
      const auto target = bytesIn(entry, "target");
      const Json* group = tavi::jsonFind(entry, "group");
      if (!user || !target || target->empty() || target->size() > kMostQuietTarget || group == nullptr ||
          !group->is_boolean() || quiet_.size() >= kMostQuiet) {
        ++skipped;
        continue;
      }
      quiet_.emplace(*user, group->get<bool>(), *target);
    }
  }
  if (const Json* groups = tavi::jsonFind(*kept, "groups"); groups != nullptr && groups->is_array()) {
    for (const Json& entry : *groups) {
      const auto group = bytesIn(entry, "group");
      const Json* members = tavi::jsonFind(entry, "members");
      std::vector<std::string> ids;
      bool readable = group && !group->empty() && members != nullptr && members->is_array();
      for (size_t i = 0; readable && i < members->size(); ++i) {
        const Json& element = (*members)[i];
        auto member = element.is_string() ? tavi::base64Decode(element.get_ref<const std::string&>()) : std::nullopt;
        readable = member && !member->empty();
        if (readable) ids.push_back(std::move(*member));
      }
      if (!readable) {
        ++skipped;
        continue;
      }
      groups_[*group] = std::move(ids);
    }
  }
  for (const Json& entry : *messages) {
    const auto body = bytesIn(entry, "message");
    const auto target = bytesIn(entry, "target");
    const auto push = bytesIn(entry, "push");
    const Json* receivers = tavi::jsonFind(entry, "waiting");
    zcproto::DownStreamMessage down;
    std::vector<std::string> waiting;
    bool readable = body && target && push && receivers != nullptr && receivers->is_array() &&
                    down.ParseFromString(*body) && !down.msgid().empty() && down.datatime() > 0 &&
                    (down.type() == 1 || down.type() == 3);
    for (size_t i = 0; readable && i < receivers->size(); ++i) {
      const Json& element = (*receivers)[i];
      auto receiver = element.is_string() ? tavi::base64Decode(element.get_ref<const std::string&>()) : std::nullopt;
      readable = receiver && !receiver->empty();
      if (readable) waiting.push_back(std::move(*receiver));
    }
    if (!readable || waiting.empty()) {
      ++skipped;
      continue;
    }
    HubMessage message;
    message.fromUserId = down.fromuserid();
    message.conversationType = down.type();
    message.targetId = *target;
    message.objectName = down.classname();
    message.content = down.content();
    message.pushText = *push;
    message.uid = down.msgid();
    message.time = down.datatime();
    message.recipients = waiting;
    lastTime_ = std::max(lastTime_, message.time);
    KeepLocked(std::move(message), Bytes(body->begin(), body->end()), std::move(waiting));
  }
  // A pull lists in this order and moves its sync time past what it listed.
  std::stable_sort(kept_.begin(), kept_.end(), [](const Kept& a, const Kept& b) { return a.message.time < b.message.time; });
  keptChanged_ = false;  // the file holds what was taken up
  if (skipped > 0) {
    std::fprintf(stderr, "chat server: %zu of the entries kept in %s cannot be read and are left out\n", skipped,
                 path.c_str());
  }
}

void ChatHub::LoadTokens() {
  const std::string& path = keeping_.tokensFile;
  if (path.empty()) return;
  std::string why;
  const std::optional<std::string> text = peers::readKeptFile(path, keeping_.tokensFileBytes, &why);
  if (!text) {
    if (!why.empty()) {
      // Set aside, not written over at the next sign-in, as every file a server cannot read.
      const std::optional<std::string> aside = peers::setAsideKeptFile(path);
      std::fprintf(stderr, "chat server: the tokens kept in %s are not taken up (%s): the users sign in again, %s%s\n",
                   path.c_str(), why.c_str(), aside ? "the file set aside as " : "the file could not be set aside",
                   aside ? aside->c_str() : "");
    }
    return;
  }
  // A line each: a file cut short or damaged loses only the lines it broke.
  std::lock_guard lock(mutex_);
  size_t skipped = 0;
  for (size_t at = 0; at < text->size();) {
    const size_t end = std::min(text->find('\n', at), text->size());
    const std::string_view line(text->data() + at, end - at);
    at = end + 1;
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    const std::optional<Json> entry = tavi::parseJson(line);
    const Json* user = entry ? tavi::jsonFind(*entry, "user_id") : nullptr;
    const Json* token = entry ? tavi::jsonFind(*entry, "token") : nullptr;
    if (user == nullptr || token == nullptr || !user->is_string() || !token->is_string() ||
        token->get_ref<const std::string&>().empty() ||
        keeping_.tokenUsers.count(user->get_ref<const std::string&>()) == 0) {
      ++skipped;
      continue;
    }
    const std::string& userId = user->get_ref<const std::string&>();
    if (auto it = userTokens_.find(userId); it != userTokens_.end()) tokens_.erase(it->second);
    userTokens_[userId] = token->get_ref<const std::string&>();
    tokens_[userTokens_[userId]] = userId;
  }
  if (skipped > 0) {
    std::fprintf(stderr, "chat server: %zu of the lines kept in %s cannot be read and are left out\n", skipped,
                 path.c_str());
  }
}

void ChatHub::SaveTokens() {
  std::lock_guard writing(tokensFileMutex_);
  std::string text;
  size_t left = 0;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [userId, token] : userTokens_) {
      if (keeping_.tokenUsers.count(userId) == 0) continue;
      const std::string line = tavi::jsonString(Json{{"user_id", userId}, {"token", token}}) + "\n";
      // Past the bound, the next run would read none of them.
      if (text.size() + line.size() > keeping_.tokensFileBytes) {
        ++left;
        continue;
      }
      text += line;
    }
  }
  if (left > 0) {
    std::fprintf(stderr, "chat server: the tokens of %zu users are past the %zu bytes of %s\n", left,
                 keeping_.tokensFileBytes, keeping_.tokensFile.c_str());
  }
  if (!peers::keepFile(keeping_.tokensFile, text)) {
    std::fprintf(stderr, "chat server: cannot keep the users' tokens in %s\n", keeping_.tokensFile.c_str());
  }
}

void ChatHub::KeptChangedLocked() {
  if (keeping_.file.empty()) return;
  keptChanged_ = true;
  Wake();  // the hub's thread writes it at the end of its turn
}

std::string ChatHub::KeptTextLocked() const {
  std::string text = "{\"next_uid\":" + std::to_string(nextUid_) + ",\"quiet\":[";
  size_t left = 0;
  bool first = true;
  // An entry of a list, when the file still has room for it; else it is said below like a message left out.
  auto append = [&](const std::string& entry) {
    if (text.size() + entry.size() + 32 > keeping_.fileBytes) {
      ++left;
      return;
    }
    text += (first ? "" : ",") + entry;
    first = false;
  };
  // Bounded in number and size (kMostQuiet, kMostQuietTarget), so they come first.
  for (const auto& [user, group, target] : quiet_) {
    append(Json{{"user", tavi::base64Encode(user)}, {"group", group}, {"target", tavi::base64Encode(target)}}.dump());
  }
  text += "],\"groups\":[";
  first = true;
  for (const auto& [group, members] : groups_) {
    Json ids = Json::array();
    for (const auto& member : members) ids.push_back(tavi::base64Encode(member));
    append(Json{{"group", tavi::base64Encode(group)}, {"members", std::move(ids)}}.dump());
  }
  text += "],\"messages\":[";
  std::vector<std::string> entries;  // newest first
  size_t size = text.size() + 3;
  for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
    if (it->waiting.empty()) continue;
    if (size >= keeping_.fileBytes) {
      ++left;
      continue;
    }
    Json waiting = Json::array();
    for (const auto& receiver : it->waiting) waiting.push_back(tavi::base64Encode(receiver));
    const std::string body(it->body.begin(), it->body.end());
    std::string entry = Json{{"message", tavi::base64Encode(body)},
                             {"target", tavi::base64Encode(it->message.targetId)},
                             {"push", tavi::base64Encode(it->message.pushText)},
                             {"waiting", std::move(waiting)}}
                            .dump();
    if (size + entry.size() + 2 > keeping_.fileBytes) {
      ++left;
      size = keeping_.fileBytes;  // the older ones stay out too: the file keeps the newest
      continue;
    }
    size += entry.size() + 2;
    entries.push_back(std::move(entry));
  }
  if (left > 0) {
    std::fprintf(stderr, "chat server: %zu of the entries to keep (quiet choices, groups or the oldest messages waiting) are past the %zu bytes of %s\n",
                 left, keeping_.fileBytes, keeping_.file.c_str());
  }
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    text += it == entries.rbegin() ? "\n" : ",\n";
    text += *it;
  }
  return text + "]}\n";
}

void ChatHub::SaveKept() {
  std::string text;
  {
    std::lock_guard lock(mutex_);
    if (!keptChanged_) return;
    keptChanged_ = false;
    text = KeptTextLocked();
  }
  if (!peers::keepFile(keeping_.file, text)) {
    std::fprintf(stderr, "chat server: cannot keep the messages waiting for a receiver in %s\n",
                 keeping_.file.c_str());
  }
}

}  // namespace chatpeer
