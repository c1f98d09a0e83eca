// ZCIMClient: customer-service conversations (hand-shake, robot and human modes, skill groups,
// end and update notices, evaluations, suspend on leaving).
//
// The sessions are shared by the caller's thread, the receive queue and the main queue: they live
// behind one lock, and callbacks are read under it and called outside it.
#include <map>
#include <mutex>

#include "chat/client/util/zc_local_configuration.h"
#include "chat/client/util/zc_logger.h"
#include "chat/client/zc_im_client.h"
#include "chat/messages/zc_customer_service_messages.h"
#include "chat/messages/zc_media_contents.h"
#include "chat/messages/zc_notification_contents.h"
#include "chat/messages/zc_user_models.h"
#include "platform/foundation/dispatch.h"

namespace {

// Conversation type used for sending, for the stored notices and welcome texts, and as the filter
// on incoming messages.
constexpr uint64_t kCustomerService = 5;

// Customer-service state keyed by the conversation's target id. The mutex is not recursive, so
// code holding it must not call customerServiceSession, onMain's lookup or stopCustomerService,
// which lock it again. Entries are not erased: stopping clears the callbacks and sets isQuited,
// while the ids, type and group list remain until the next hand-shake answer overwrites them.
struct Sessions {
  std::mutex mutex;
  std::map<std::string, ZCCustomerServiceSession> byId;
};

// A function-local static is built on first use, and the language makes that first use
// thread-safe.
Sessions& sessions() {
  static Sessions table;
  return table;
}

// Runs `call` with the session's callback of that member on the main queue, read when it runs.
template <class Member, class... Args>
void onMain(const std::string& id, Member member, Args... args) {
  // The id, the member pointer and the arguments are copied into the block, so nothing of the
  // caller's has to outlive this call. Because the callback is looked up when the block runs, one
  // cleared by stopCustomerService in the meantime is not called.
  tavi::dispatchMain([id, member, args...] {
    // Applying the member pointer yields a reference type. Stripping the reference leaves the
    // plain std::function type, which can be default-constructed here and filled under the lock.
    typename std::remove_reference_t<decltype(std::declval<ZCCustomerServiceSession>().*member)> callback;
    {
      std::lock_guard<std::mutex> lock(sessions().mutex);
      auto it = sessions().byId.find(id);
      if (it == sessions().byId.end()) return;
      callback = it->second.*member;
    }
    // The lock is already released here, so the callback may itself start, stop or query a session
    // without deadlocking.
    if (callback) callback(args...);
  });
}

// Publishes without push content, push data or a success callback. Only the hand-shake passes an
// error callback; for the other messages a failed send goes unreported to the caller.
void send(const std::string& id, const std::shared_ptr<ZCMessageContent>& content,
          ZCIMClient::SendError error = nullptr) {
  ZCIMClient::sharedZCIMClient().sendMessage(kCustomerService, id, content, std::nullopt, std::nullopt, nullptr,
                                             std::move(error));
}

}  // namespace

// Returns a copy, so callers read it without the lock, but it is a snapshot that another thread
// may already have outdated. An id that was never started gives nullopt.
std::optional<ZCCustomerServiceSession> ZCIMClient::customerServiceSession(const std::string& id) const {
  std::lock_guard<std::mutex> lock(sessions().mutex);
  auto it = sessions().byId.find(id);
  if (it == sessions().byId.end()) return std::nullopt;
  return it->second;
}

void ZCIMClient::startCustomerService(const std::string& id, const ZCCustomerServiceInfo& info,
                                      std::function<void(const ZCCustomerServiceConfig&)> onSuccess,
                                      std::function<void(int32_t, const std::string&)> onError,
                                      std::function<void(int32_t)> onModeType,
                                      std::function<void(const std::string&)> onPullEvaluation,
                                      std::function<void(const std::vector<ZCCustomerServiceGroupItem>&)> onSelectGroup,
                                      std::function<void(const std::string&)> onQuit) {
  {
    std::lock_guard<std::mutex> lock(sessions().mutex);
    // A restarted id reuses its entry: just the callbacks are replaced, and cid, uid, pid and type
    // keep their old values until the answer arrives. Registering before the hand-shake is sent
    // means that even a very quick answer finds its callbacks.
    auto& session = sessions().byId[id];
    session.successBlock = std::move(onSuccess);
    // Copied rather than moved, because the failure handler below needs onError as well.
    session.errorBlock = onError;
    session.modeTypeBlock = std::move(onModeType);
    session.pullEvaluationBlock = std::move(onPullEvaluation);
    session.selectGroupBlock = std::move(onSelectGroup);
    session.quitBlock = std::move(onQuit);
  }
  auto handShake = std::make_shared<ZCCSHandShakeMessage>();
  handShake->info = info;
  // A hand-shake that cannot be sent is reported through the captured onError, not the stored one,
  // so it is heard even if the session has been stopped by then. The stop follows the report and
  // clears the stored callbacks.
  send(id, handShake, [id, onError](int32_t code, int64_t) {
    tavi::dispatchMain([id, onError, code] {
      if (onError) onError(code, "连接客服失败!");
      ZCIMClient::sharedZCIMClient().stopCustomerService(id);
    });
  });
}

// Ends the session locally at once, without waiting for an answer. The ids go into the suspend
// message under the lock, and the message is sent after the lock is released.
void ZCIMClient::stopCustomerService(const std::string& id) {
  auto suspend = std::make_shared<ZCCSSuspendMessage>();
  {
    std::lock_guard<std::mutex> lock(sessions().mutex);
    auto it = sessions().byId.find(id);
    if (it != sessions().byId.end()) {
      auto& session = it->second;
      suspend->cid = session.cid;
      suspend->uid = session.uid;
      suspend->pid = session.pid;
      session.modeTypeBlock = nullptr;
      session.successBlock = nullptr;
      session.errorBlock = nullptr;
      session.pullEvaluationBlock = nullptr;
      session.selectGroupBlock = nullptr;
      session.quitBlock = nullptr;
      // From here on a late terminate message for this id is ignored. The next successful
      // hand-shake answer resets the flag.
      session.isQuited = true;
    }
  }
  // The setting decides only whether the other side is told; the callbacks above are cleared in
  // either case.
  if (ZCLocalConfiguration::sharedInstance().csSuspendWhenLeave) send(id, suspend);
}

// Asks for a change of mode, using the ids of the current session. A groupId of nullopt sends the
// request without a chosen group.
void ZCIMClient::sendChangeModelMessage(const std::string& id, const std::optional<std::string>& groupId) {
  auto change = std::make_shared<ZCCSChangeModeMessage>();
  if (auto session = customerServiceSession(id)) {
    change->cid = session->cid;
    change->uid = session->uid;
    change->pid = session->pid;
  }
  change->groupid = groupId;
  send(id, change);
}

void ZCIMClient::selectCustomerServiceGroup(const std::string& id, const std::optional<std::string>& groupId) {
  sendChangeModelMessage(id, groupId);
}

void ZCIMClient::switchToHumanMode(const std::string& id) {
  std::vector<ZCCustomerServiceGroupItem> groups;
  if (auto session = customerServiceSession(id)) groups = session->groupList;
  // With skill groups on record nothing is sent yet: the application gets the list through
  // selectGroupBlock and answers with selectCustomerServiceGroup, which sends the request. Without
  // groups the request goes out at once.
  if (!groups.empty()) {
    onMain(id, &ZCCustomerServiceSession::selectGroupBlock, groups);
    return;
  }
  sendChangeModelMessage(id, std::nullopt);
}

namespace {

std::shared_ptr<ZCCSEvaluateMessage> evaluation(const std::string& id, const std::optional<std::string>& evaluationId) {
  auto message = std::make_shared<ZCCSEvaluateMessage>();
  // An explicit id takes the place of the session's cid and leaves uid and pid unset; the session
  // is consulted only when no id is given.
  if (evaluationId) {
    message->cid = evaluationId;
  } else if (auto session = ZCIMClient::sharedZCIMClient().customerServiceSession(id)) {
    message->cid = session->cid;
    message->uid = session->uid;
    message->pid = session->pid;
  }
  return message;
}

}  // namespace

void ZCIMClient::evaluateCustomerServiceRobot(const std::string& id, const std::optional<std::string>& knownledgeId,
                                              bool robotValue, const std::optional<std::string>& suggest) {
  auto message = evaluation(id, knownledgeId);
  message->isRobotResolved = robotValue;
  // Type 0 marks a robot evaluation, whose verdict travels in isRobotResolved. The human one is
  // type 1 and carries its value in source.
  message->type = 0;
  message->suggest = suggest;
  send(id, message);
}

void ZCIMClient::evaluateCustomerServiceHuman(const std::string& id, const std::optional<std::string>& dialogId,
                                              int32_t humanValue, const std::optional<std::string>& suggest) {
  auto message = evaluation(id, dialogId);
  message->source = humanValue;
  message->type = 1;
  message->suggest = suggest;
  send(id, message);
}

void ZCIMClient::notifyCustomerService(const std::string& id, const std::string& warning, bool saveToDB) {
  auto notice = ZCInformationNotificationMessage::notificationWithMessage(warning, std::nullopt);
  std::shared_ptr<ZCMessage> message;
  if (saveToDB) {
    message = std::make_shared<ZCMessage>(kCustomerService, id, MessageDirection_RECEIVE, 0, notice);
    message->receivedStatus = ReceivedStatus_READ;
  } else {
    message = insertIncomingMessage(kCustomerService, id, id, ReceivedStatus_READ, notice);
  }
  if (message) postReceivedMessage(message);
}

namespace {

// Stores the robot's welcome text as a read incoming message and hands it to the receive delegate.
void deliverWelcome(const std::string& id, const std::string& senderId, const ZCCustomerServiceSession& session) {
  if (!session.robotHelloWord || session.robotHelloWord->empty()) return;
  auto text = ZCTextMessage::messageWithContent(*session.robotHelloWord);
  // Sender details are attached if either the name or the logo is non-empty; with neither, the
  // text goes out without them.
  if ((session.robotName && !session.robotName->empty()) || (session.robotLogo && !session.robotLogo->empty())) {
    text->senderUserInfo = std::make_shared<ZCUserInfo>(senderId, session.robotName, session.robotLogo);
  }
  auto& client = ZCIMClient::sharedZCIMClient();
  if (auto stored = client.insertIncomingMessage(kCustomerService, id, id, ReceivedStatus_READ, text)) {
    client.postReceivedMessage(stored);
  }
}

}  // namespace

// Returns true when the message has been dealt with here, even if it was ignored, for example
// because the id has no session. Other conversation types, unknown content and evaluation requests
// return false. Callbacks are queued on the main queue, so they may run after this method has
// returned.
bool ZCIMClient::onCustomerServiceMessageReceived(const std::shared_ptr<ZCMessage>& message) {
  if (!message || message->conversationType != kCustomerService) return false;
  const std::string id = message->targetId;
  const auto& content = message->content;
  auto session = customerServiceSession(id);
  using S = ZCCustomerServiceSession;

  if (auto answer = std::dynamic_pointer_cast<ZCCSChangeModeResponseMessage>(content)) {
    if (!session) return true;
    switch (answer->result) {
      case 1:
      case 4: onMain(id, &S::modeTypeBlock, int32_t{2}); break;
      case 2:
        // Result 2 sends a human-first session back to the robot. Its type becomes robot-first
        // before the welcome text is delivered, so once that block has run a second result 2
        // matches neither branch and changes nothing.
        if (session->type == ZCCSServiceTypeHumanFirst) {
          std::string sender = message->senderUserId;
          tavi::dispatchMain([id, sender] {
            std::optional<ZCCustomerServiceSession> now;
            {
              std::lock_guard<std::mutex> lock(sessions().mutex);
              auto it = sessions().byId.find(id);
              if (it == sessions().byId.end()) return;
              it->second.type = ZCCSServiceTypeRobotFirst;
              // Copied so that deliverWelcome, which stores a message and calls the receive
              // delegate, runs without the lock.
              now = it->second;
            }
            deliverWelcome(id, sender, *now);
          });
          onMain(id, &S::modeTypeBlock, int32_t{ZCCSModeRobotFirst});
        } else if (session->type == ZCCSServiceTypeHumanOnly) {
          onMain(id, &S::modeTypeBlock, int32_t{ZCCSModeNone});
        }
        break;
      case 3:
        notifyCustomerService(id, answer->errMsg && !answer->errMsg->empty() ? *answer->errMsg : "你已被拉黑", true);
        break;
      default: break;
    }
    return true;
  }

  if (auto end = std::dynamic_pointer_cast<ZCCSTerminateMessage>(content)) {
    if (!session || session->isQuited) return true;
    // An end notice naming another conversation is dropped: cid "a" is ignored while the session
    // holds "b". A notice without a cid is accepted.
    if (end->cid && *end->cid != session->cid.value_or("")) return true;
    std::string text = end->msg.value_or("");
    if (!text.empty()) notifyCustomerService(id, text, true);
    // Code 0 ends the session, code 1 returns it to the robot with its callbacks intact, and other
    // codes do no more than show the text.
    if (end->code == 0) {
      tavi::dispatchMain([id, text] {
        std::function<void(const std::string&)> quit;
        {
          std::lock_guard<std::mutex> lock(sessions().mutex);
          auto it = sessions().byId.find(id);
          // The quit callback has to be taken before stopCustomerService runs, since that clears
          // it.
          if (it != sessions().byId.end()) quit = it->second.quitBlock;
        }
        if (quit) quit(text.empty() ? "客服会话已结束!" : text);
        ZCIMClient::sharedZCIMClient().stopCustomerService(id);
      });
    } else if (end->code == 1) {
      onMain(id, &S::modeTypeBlock, int32_t{ZCCSModeRobotFirst});
    }
    return true;
  }

  if (auto answer = std::dynamic_pointer_cast<ZCCSHandShakeResponseMessage>(content)) {
    if (!session) return true;
    // Code 0 means refusal here, whereas in the end notice it means a normal end. Both refusals
    // return before the stored session is touched.
    if (answer->code == 0) {
      std::string text = answer->msg && !answer->msg->empty() ? *answer->msg : "连接客服失败!";
      onMain(id, &S::errorBlock, answer->code, text);
      return true;
    }
    if (answer->isBlack) {
      onMain(id, &S::errorBlock, answer->code, std::string("你已被加入黑名单"));
      return true;
    }
    ZCCustomerServiceConfig config;
    config.companyName = answer->companyName;
    config.isBlack = answer->isBlack;
    config.robotSessionNoEva = answer->robotSessionNoEva;
    config.humanSessionNoEva = answer->humanSessionNoEva;
    config.humanEvaluateItems = answer->humanEvaluationItems;
    ZCCustomerServiceSession now;
    {
      std::lock_guard<std::mutex> lock(sessions().mutex);
      auto& s = sessions().byId[id];
      s.uid = answer->uid;
      s.cid = answer->cid;
      s.pid = answer->pid;
      s.type = answer->type;
      s.robotHelloWord = answer->robotHelloWord;
      s.robotName = answer->robotName;
      s.robotLogo = answer->robotLogo;
      // A missing list becomes an empty one, so groups from an earlier hand-shake do not linger
      // and switchToHumanMode sends its request directly.
      s.groupList = answer->groupList.value_or(std::vector<ZCCustomerServiceGroupItem>{});
      s.isQuited = false;
      now = s;
    }
    onMain(id, &S::successBlock, config);
    if (answer->type == ZCCSServiceTypeRobotOnly || answer->type == ZCCSServiceTypeRobotFirst) {
      deliverWelcome(id, message->senderUserId, now);
    } else if (answer->requiredChangMode) {
      // Has to follow the update above, because switchToHumanMode reads the group list that was
      // just stored.
      switchToHumanMode(id);
    }
    // Type 1 gives robot-only, type 3 robot-first and any other value human mode.
    int32_t mode = answer->type == 1 ? ZCCSModeRobotOnly : answer->type == 3 ? ZCCSModeRobotFirst : ZCCSModeHuman;
    onMain(id, &S::modeTypeBlock, mode);
    return true;
  }

  if (auto update = std::dynamic_pointer_cast<ZCCSUpdateMessage>(content)) {
    int32_t type = 0;
    {
      std::lock_guard<std::mutex> lock(sessions().mutex);
      auto it = sessions().byId.find(id);
      if (it != sessions().byId.end()) {
        if (update->cid) it->second.cid = update->cid;
        type = it->second.type;
      }
    }
    // -1 means nothing to report, so the mode constants must not be negative. Status 1 with type 3
    // reports robot-first, status 1 with type 1 reports robot-only, and status 7 leaves -1 and
    // calls nothing.
    int32_t mode = -1;
    if (update->serviceStatus == 2) mode = ZCCSModeHuman;
    if (update->serviceStatus == 1) mode = (type == 3 || type == 4) ? ZCCSModeRobotFirst : ZCCSModeRobotOnly;
    if (update->serviceStatus == 3) mode = ZCCSModeNone;
    if (mode >= 0) onMain(id, &S::modeTypeBlock, mode);
    return true;
  }

  if (auto pull = std::dynamic_pointer_cast<ZCCSPullEvaluateMessage>(content)) {
    if (pull->evaluateId) onMain(id, &S::pullEvaluationBlock, *pull->evaluateId);
    // Unlike the branches above this returns false, so the caller still treats the message as not
    // handled, although the callback has been queued.
    return false;
  }
  return false;
}
