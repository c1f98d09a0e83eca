// What each user of the local API server sets about another: the remark shown for them and whether
// the user subscribes to their trade dynamics. It answers, for the caller its access token names:
//   func_user_privacy_setting {"to_user_id", "setting_key", "setting_value"}: with the key
//     "friendsetting.friend_remark" the remark (a text of at most kMostRemarkBytes; "" drops it), with
//     "friendsetting.subscribed" the subscription (a number or its text: 0 off, anything else on);
//   func_query_user_privacy_setting {"to_user_id"} and optionally {"setting_key"}: "data_list" of
//     {"setting_key", "setting_value"}: the subscription (1 or 0) always, the remark when one is set;
//     only the named key's when the body names one;
// and it writes the caller's remark and subscription into the user records of the other answers
// ("friend_remark", "user_subscribe_status" "1" or "0"). A refusal carries error_no: 1006 no caller,
// 1 a key of neither kind or a remark too long, 10001 no such user (the caller included).
//
// What the users set is charged to a keeping budget (keeping_budget.h) and, after keepIn, written to a
// file after every change and read again at the next start.
//
// Thread-safe. Its lock is taken last: a caller may hold its own lock while it asks, and the
// function that tells known users (`isUser`) is called without this object's lock held.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "peers/api/keeping_budget.h"
#include "peers/api/kept_aside.h"

namespace tavi {

class FriendSettings {
 public:
  // The longest remark kept: the client's sixteen characters in UTF-8, with room to spare.
  static constexpr size_t kMostRemarkBytes = 64;

  // `isUser` tells whether an id names a user of the server now; `records` is charged with what the
  // users set (each to the user who set it) and must outlive this object.
  FriendSettings(std::function<bool(int64_t userId)> isUser, KeepingBudget& records);
  FriendSettings(const FriendSettings&) = delete;
  FriendSettings& operator=(const FriendSettings&) = delete;

  // `viewer` subscribes to `user`'s trades from the start (the content's follows), uncharged.
  void subscribe(int64_t viewer, int64_t user);
  // The settings an earlier run kept in the file at `path` replace those set so far (those about or
  // by users the server no longer has are left out), and from now on every change is written there,
  // the owner's alone. An unreadable file is set aside (readKeptJson) and leaves those set so far.
  // Those by or about the users `leftOut` (of the run) are set aside, and are in every file written
  // (kept_aside.h).
  void keepIn(const std::string& path, const std::set<int64_t>& leftOut = {});

  // The answer of `function` for `body` from `caller`; nothing when it is not one of the two.
  std::optional<nlohmann::ordered_json> answer(const std::string& function, const nlohmann::ordered_json& body,
                                               std::optional<int64_t> caller);
  // Writes `viewer`'s remark and subscription into every user record of `answer` (the object itself
  // or the entries of its "data_list") that carries "user_id" and "friend_remark".
  void fillRecords(nlohmann::ordered_json& answer, int64_t viewer) const;
  bool subscribed(int64_t viewer, int64_t user) const;

 private:
  struct Setting {
    std::string remark;
    bool subscribed = false;
    size_t charged = 0;  // what the budget holds for it (nothing for the content's follows)
  };
  using Key = std::pair<int64_t, int64_t>;  // (who set it, about whom)

  // What a setting holds on the heap: its node in the map and its remark.
  static size_t heldBytes(const Setting& setting);
  nlohmann::ordered_json change(const Key& key, const std::string& settingKey, const nlohmann::ordered_json& body);
  void writeKept() const;

  std::function<bool(int64_t)> isUser_;
  KeepingBudget& records_;
  mutable std::mutex mutex_;
  std::map<Key, Setting> settings_;
  std::string keptPath_;  // "" while nothing is kept
  KeptAside aside_;       // what the kept file holds by or about the users left out of the run
};

}  // namespace tavi
