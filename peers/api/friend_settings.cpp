/*
 * Answers the two privacy setting functions from a map keyed by (who set it, about whom) and
 * stamps the same settings into other answers. A change passes through answer, which checks the
 * caller and the target before it takes the lock, then through change, which settles the budget
 * before it touches the map and then has the whole file rewritten. keepIn swaps in a map read from
 * a file, together with the entries set aside, and writeKept puts those back into each file it
 * writes. One mutex guards the map, the path and the set-aside entries.
 */
#include "peers/api/friend_settings.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "peers/api/api_answer.h"
#include "peers/api/kept_json.h"
#include "peers/kept_file.h"

namespace tavi {
namespace {

using Json = nlohmann::ordered_json;
using api_answer::fail;
using api_answer::integerIn;
using api_answer::noSuchUser;
using api_answer::ok;
using api_answer::signInFirst;
using api_answer::textIn;

constexpr char kRemarkKey[] = "friendsetting.friend_remark";
constexpr char kSubscribedKey[] = "friendsetting.subscribed";

}  // namespace

FriendSettings::FriendSettings(std::function<bool(int64_t)> isUser, KeepingBudget& records)
    : isUser_(std::move(isUser)), records_(records) {}

size_t FriendSettings::heldBytes(const Setting& setting) {
  return treeNode(sizeof(std::pair<const Key, Setting>)) + heapOf(setting.remark);
}

void FriendSettings::subscribe(int64_t viewer, int64_t user) {
  std::lock_guard lock(mutex_);
  // Creates the entry when there is none, with charged at 0, so a later change gives nothing back
  // for it. A remark already set stays.
  settings_[{viewer, user}].subscribed = true;
}

void FriendSettings::keepIn(const std::string& path, const std::set<int64_t>& leftOut) {
  std::optional<std::map<Key, Setting>> kept;
  std::optional<Json> read = readKeptJson(path, "friend settings", [](const Json& file) {
    return file.value("settings", Json()).is_array();
  });
  // Filled as a local, like the new map, because isUser_ must be asked before the lock is taken;
  // both are moved in under the lock below.
  KeptAside aside(leftOut);
  if (read) {
    // One matching id is enough: with 9 left out, an entry from 5 about 9 goes aside. This has to
    // come before the loop, which drops entries whose users isUser_ does not know, and the next
    // write would lose them.
    aside.entries(*read, "settings", aside.naming({"user_id", "to_user_id"}));
    kept.emplace();
    for (const auto& entry : (*read)["settings"]) {
      if (!entry.is_object()) continue;
      const Key key{integerIn(entry, "user_id", 0), integerIn(entry, "to_user_id", 0)};
      const std::string remark = textIn(entry, "friend_remark");
      const auto on = entry.find("subscribed");
      const bool subscribed = on != entry.end() && on->is_boolean() && on->get<bool>();
      // The same rule as in change: an entry with neither remark nor subscription is not worth a
      // place. Of two entries for the same pair the later one wins.
      if (key.first == key.second || !isUser_(key.first) || !isUser_(key.second) ||
          remark.size() > kMostRemarkBytes || (remark.empty() && !subscribed)) {
        continue;
      }
      (*kept)[key] = Setting{remark, subscribed};
    }
  }
  std::lock_guard lock(mutex_);
  keptPath_ = path;
  aside_ = std::move(aside);
  // The path and the set-aside entries are in place by now, so later changes are written even when
  // nothing could be read.
  if (!kept) return;
  settings_ = std::move(*kept);
  for (auto& [key, setting] : settings_) {
    const size_t bytes = heldBytes(setting);
    // A setting the budget refuses stays in the map with charged at 0, so a full budget does not
    // lose what was kept, and replacing it later gives back nothing.
    if (records_.take(key.first, bytes) == KeepingBudget::Refusal::None) setting.charged = bytes;
  }
}

std::optional<Json> FriendSettings::answer(const std::string& function, const Json& body,
                                           std::optional<int64_t> caller) {
  const bool change = function == "func_user_privacy_setting";
  if (!change && function != "func_query_user_privacy_setting") return std::nullopt;
  if (!caller) return signInFirst();
  const int64_t about = integerIn(body, "to_user_id", 0);
  // Asked before the lock is taken, since isUser_ may take a lock of its caller's own.
  if (about == *caller || !isUser_(about)) return noSuchUser();
  const std::string settingKey = textIn(body, "setting_key");
  std::lock_guard lock(mutex_);
  if (change) return this->change({*caller, about}, settingKey, body);
  auto it = settings_.find({*caller, about});
  // Stands in for a missing entry, so that a query reads defaults and adds nothing to the map.
  const Setting none;
  const Setting& setting = it == settings_.end() ? none : it->second;
  Json list = Json::array();
  // A key of neither kind matches neither test and yields an empty list, where change refuses it.
  if (settingKey.empty() || settingKey == kSubscribedKey) {
    list.push_back(Json{{"setting_key", kSubscribedKey}, {"setting_value", setting.subscribed ? 1 : 0}});
  }
  if ((settingKey.empty() || settingKey == kRemarkKey) && !setting.remark.empty()) {
    list.push_back(Json{{"setting_key", kRemarkKey}, {"setting_value", setting.remark}});
  }
  return ok(Json{{"data_list", list}});
}

// Called with the lock held.
Json FriendSettings::change(const Key& key, const std::string& settingKey, const Json& body) {
  auto it = settings_.find(key);
  // Worked on as a copy, so each refusal below leaves the map as it was.
  Setting changed = it == settings_.end() ? Setting{} : it->second;
  if (settingKey == kRemarkKey) {
    changed.remark = textIn(body, "setting_value");
    // Bytes count here, not characters: 21 characters of three bytes make 63 and pass, 22 make 66
    // and are refused.
    if (changed.remark.size() > kMostRemarkBytes) return fail(1, "备注过长");
  } else if (settingKey == kSubscribedKey) {
    changed.subscribed = integerIn(body, "setting_value", 0) != 0;
  } else {
    return fail(1, "参数错误");
  }
  const bool keep = !changed.remark.empty() || changed.subscribed;
  const size_t bytes = keep ? heldBytes(changed) : 0;
  const size_t before = it == settings_.end() ? 0 : it->second.charged;
  // Old charge and new one are exchanged in one step, so a shorter remark fits even in a full
  // budget. Dropping a setting asks for 0 bytes and cannot be refused. One made by subscribe has
  // nothing charged before and is charged in full at its first change.
  if (auto refusal = records_.replace(key.first, before, bytes); refusal != KeepingBudget::Refusal::None) {
    return keepingRefused(refusal, "内容");
  }
  changed.charged = bytes;
  if (keep) {
    settings_[key] = std::move(changed);
  } else if (it != settings_.end()) {
    settings_.erase(it);
  }
  writeKept();
  return ok();
}

void FriendSettings::fillRecords(Json& answer, int64_t viewer) const {
  auto fill = [&](Json& record) {
    if (!record.is_object() || !record.contains("user_id") || !record.contains("friend_remark")) return;
    auto it = settings_.find({viewer, integerIn(record, "user_id", 0)});
    record["friend_remark"] = it == settings_.end() ? "" : it->second.remark;
    record["user_subscribe_status"] = it != settings_.end() && it->second.subscribed ? "1" : "0";
  };
  // Held over the whole answer, so all its records show the same state of the settings.
  std::lock_guard lock(mutex_);
  fill(answer);
  if (auto list = answer.find("data_list"); list != answer.end() && list->is_array()) {
    for (auto& record : *list) fill(record);
  }
}

bool FriendSettings::subscribed(int64_t viewer, int64_t user) const {
  std::lock_guard lock(mutex_);
  auto it = settings_.find({viewer, user});
  return it != settings_.end() && it->second.subscribed;
}

// Called with the lock held.
void FriendSettings::writeKept() const {
  if (keptPath_.empty()) return;
  Json list = Json::array();
  for (const auto& [key, setting] : settings_) {
    list.push_back(Json{{"user_id", key.first},
                        {"to_user_id", key.second},
                        {"friend_remark", setting.remark},
                        {"subscribed", setting.subscribed}});
  }
  Json kept{{"settings", list}};
  // The file is written whole from the map, which lacks the left-out users' entries; without this
  // step the first change would erase them.
  aside_.putBack(kept);
  if (!peers::keepFile(keptPath_, kept.dump(1))) {
    std::fprintf(stderr, "api_peer: cannot keep the friend settings in %s\n", keptPath_.c_str());
  }
}

}  // namespace tavi
