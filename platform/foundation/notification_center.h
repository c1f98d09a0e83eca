// Named notifications within the process. Delivery is synchronous, on the posting thread, in the
// order observers were added; a subscriber that touches views posts itself to the main queue.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace tavi {

// One posted notification: its name, the sender (compared by identity, never dereferenced here),
// an optional payload object and a user-info dictionary (null when none was given).
class Notification {
 public:
  Notification(std::string name, const void* sender, std::any object, const nlohmann::ordered_json* userInfo);

  const std::string& name() const { return name_; }
  const void* sender() const { return sender_; }
  const std::any& object() const { return object_; }
  const nlohmann::ordered_json& userInfo() const;

 private:
  std::string name_;
  const void* sender_;
  std::any object_;
  std::shared_ptr<const nlohmann::ordered_json> userInfo_;
};

// Thread-safe. Observers are called without any lock held, so a block may add or remove observers
// and post again. An observer removed before or during a delivery is not called from then on, not
// even later in that same delivery (from another thread, a call already under way may finish).
class NotificationCenter {
 public:
  using Block = std::function<void(const Notification&)>;
  // Identifies one registration; 0 is never valid.
  struct Token {
    uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
  };

  // The process-wide centre.
  static NotificationCenter& defaultCenter();

  NotificationCenter();
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // Calls `block` for every notification named `name` (every name when empty) whose sender is
  // `sender` (any sender when null). `observer` files the registration for removeObserver(observer,…);
  // it is an identity, never dereferenced.
  Token addObserver(const void* observer, std::string name, const void* sender, Block block);
  // The same without an owner: removed only through the token.
  Token addObserverForName(std::string name, const void* sender, Block block);

  void removeObserver(Token token);
  // Removes the observer's registrations for `name` (all names when empty) and, when `sender` is
  // given, only those made for that sender.
  void removeObserver(const void* observer, const std::string& name = {}, const void* sender = nullptr);

  void post(std::string name, const void* sender = nullptr, std::any object = {});
  void post(std::string name, const void* sender, std::any object, const nlohmann::ordered_json& userInfo);
  void post(const Notification& notification);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavi
