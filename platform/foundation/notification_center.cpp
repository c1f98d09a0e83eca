#include "platform/foundation/notification_center.h"

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

namespace tavi {

Notification::Notification(std::string name, const void* sender, std::any object, const nlohmann::ordered_json* userInfo)
    : name_(std::move(name)),
      sender_(sender),
      object_(std::move(object)),
      userInfo_(userInfo ? std::make_shared<const nlohmann::ordered_json>(*userInfo) : nullptr) {}

const nlohmann::ordered_json& Notification::userInfo() const {
  static const nlohmann::ordered_json* none = new nlohmann::ordered_json();
  return userInfo_ ? *userInfo_ : *none;
}

struct NotificationCenter::Impl {
  struct Entry {
    uint64_t id;
    const void* observer;
    std::string name;
    const void* sender;
    Block block;
    std::atomic<bool> alive{true};
  };

  std::mutex mutex;
  uint64_t nextId = 1;
  std::vector<std::shared_ptr<Entry>> entries;  // in order of registration

  Token add(const void* observer, std::string name, const void* sender, Block block) {
    auto entry = std::make_shared<Entry>();
    entry->observer = observer;
    entry->name = std::move(name);
    entry->sender = sender;
    entry->block = std::move(block);
    std::lock_guard lock(mutex);
    entry->id = nextId++;
    entries.push_back(entry);
    return Token{entry->id};
  }

  // Entries leave the list and are marked dead under the lock, so a delivery that already took a
  // snapshot skips them; the entry (and its block) lives on until that delivery lets go of it.
  template <typename Match>
  void remove(Match match) {
    std::vector<std::shared_ptr<Entry>> removed;
    {
      std::lock_guard lock(mutex);
      for (auto it = entries.begin(); it != entries.end();) {
        if (match(**it)) {
          (*it)->alive = false;
          removed.push_back(std::move(*it));
          it = entries.erase(it);
        } else {
          ++it;
        }
      }
    }
    // `removed` goes here, outside the lock: a block's captures may post or remove in turn.
  }
};

NotificationCenter& NotificationCenter::defaultCenter() {
  static auto* center = new NotificationCenter;
  return *center;
}

NotificationCenter::NotificationCenter() : impl_(std::make_unique<Impl>()) {}
NotificationCenter::~NotificationCenter() = default;

NotificationCenter::Token NotificationCenter::addObserver(const void* observer, std::string name, const void* sender,
                                                          Block block) {
  return impl_->add(observer, std::move(name), sender, std::move(block));
}

NotificationCenter::Token NotificationCenter::addObserverForName(std::string name, const void* sender, Block block) {
  return impl_->add(nullptr, std::move(name), sender, std::move(block));
}

void NotificationCenter::removeObserver(Token token) {
  if (!token) return;
  impl_->remove([&](const Impl::Entry& e) { return e.id == token.id; });
}

void NotificationCenter::removeObserver(const void* observer, const std::string& name, const void* sender) {
  if (!observer) return;
  impl_->remove([&](const Impl::Entry& e) {
    return e.observer == observer && (name.empty() || e.name == name) && (!sender || e.sender == sender);
  });
}

void NotificationCenter::post(std::string name, const void* sender, std::any object) {
  post(Notification(std::move(name), sender, std::move(object), nullptr));
}

void NotificationCenter::post(std::string name, const void* sender, std::any object,
                              const nlohmann::ordered_json& userInfo) {
  post(Notification(std::move(name), sender, std::move(object), &userInfo));
}

void NotificationCenter::post(const Notification& notification) {
  std::vector<std::shared_ptr<Impl::Entry>> matching;
  {
    std::lock_guard lock(impl_->mutex);
    for (auto& e : impl_->entries) {
      if ((e->name.empty() || e->name == notification.name()) && (!e->sender || e->sender == notification.sender())) {
        matching.push_back(e);
      }
    }
  }
  for (auto& e : matching) {
    if (e->alive && e->block) e->block(notification);
  }
}

}  // namespace tavi
