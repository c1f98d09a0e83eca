// Typing status of private conversations: sends "ZC:TypSts" at most once per updateSeconds to a
// conversation (a stored message sent there opens it again), lists who is typing what from the
// statuses that arrive, ends each listing updateSeconds after its last status or at the user's next
// stored message, and tells one delegate of every change on the main queue.
//
// Threads: both tables change only on the serial queue "dez.ivizedude.revoveDarodoRizuv"; public
// operations return at once. End timers run on the main run loop. getCurrentTypingStatus may be
// called from any thread (it hops onto the service queue).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chat/messages/zc_typing_status_message.h"

class ZCMessage;
class ZCMessageContent;
namespace tavi {
class SerialQueue;
class Timer;
}  // namespace tavi

class ZCTypingStatusDelegate {
 public:
  virtual ~ZCTypingStatusDelegate() = default;
  // Main queue; `status` is nullopt when nobody types any more.
  virtual void onTypingStatusChanged(uint64_t type, const std::string& targetId,
                                     const std::optional<std::vector<ZCUserTypingStatus>>& status) = 0;
};

class ZCTypingStatusService {
 public:
  using Sender = std::function<void(uint64_t type, const std::string& targetId,
                                    const std::shared_ptr<ZCTypingStatusMessage>& status)>;

  static ZCTypingStatusService& sharedService();
  ZCTypingStatusService(const ZCTypingStatusService&) = delete;
  ZCTypingStatusService& operator=(const ZCTypingStatusService&) = delete;

  static bool isTypingStatusEnabled(uint64_t type, const std::string& /*targetId*/) { return type == 1; }
  // "<type>;;;<target>".
  static std::string getConversationKey(uint64_t type, const std::string& targetId);

  void setDelegate(const std::shared_ptr<ZCTypingStatusDelegate>& delegate);
  void sendTypingStatus(uint64_t type, const std::string& targetId, const std::string& objectName);
  void updateForSendOutMessage(uint64_t type, const std::string& targetId,
                               const std::shared_ptr<ZCMessageContent>& content);
  void insertOrUpdateTypingStatus(const std::shared_ptr<ZCMessage>& message);
  void updateForReceiveMessage(const std::shared_ptr<ZCMessage>& message);
  void removeTypingStatus(uint64_t type, const std::string& targetId, const std::string& userId);
  std::optional<std::vector<ZCUserTypingStatus>> getCurrentTypingStatus(uint64_t type, const std::string& targetId);

  int32_t updateSeconds = 6;
  // How statuses go out: the client's ordinary send by default.
  Sender sender;

  // Tests: waits for queued work, and forgets everything.
  void drain();
  void reset();

 private:
  struct Event {
    std::string objectName;
    std::shared_ptr<tavi::Timer> endTimer;
  };
  ZCTypingStatusService();
  // On the service queue.
  std::optional<std::vector<ZCUserTypingStatus>> currentLocked(const std::string& key) const;
  void postTypingStatusChanged(uint64_t type, const std::string& targetId);

  std::unique_ptr<tavi::SerialQueue> typingStatusQueue_;
  std::weak_ptr<ZCTypingStatusDelegate> delegate_;
  std::map<std::string, std::map<std::string, Event>> receivedTypingStatusDic_;
  std::map<std::string, double> sendTypingStatusDic_;
};
