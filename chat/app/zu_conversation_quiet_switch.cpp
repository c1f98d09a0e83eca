/*
 * Ties one conversation's do-not-disturb switch to the chat client. The constructor gives
 * ZUServerSwitch the function that sends a turn and reports whether it was taken; fetch() feeds a
 * queried status into the same switch.
 */
#include "chat/app/zu_conversation_quiet_switch.h"

#include <utility>

#include "chat/client/zc_im_client.h"
#include "platform/foundation/dispatch.h"

namespace {

// The chat client's status: 0 do not disturb, 1 notify.
constexpr int32_t kQuietStatus = 0;

}  // namespace

// targetId_ has to be initialised before switch_: the sending function copies the member, since
// the parameter has already been moved from.
ZUConversationQuietSwitch::ZUConversationQuietSwitch(uint64_t conversationType, std::string targetId,
                                                     std::function<void(bool quiet)> show)
    : type_(conversationType),
      targetId_(std::move(targetId)),
      switch_(
          false,
          [type = conversationType, target = targetId_](bool quiet, std::function<void(bool)> done) {
            if (target.empty()) {
              done(false);  // the chat client ignores it and would never answer
              return;
            }
            // Either answer may come on the chat engine's thread.
            ZCIMClient::sharedZCIMClient().setConversationNotificationStatus(
                type, target, quiet, [done](int32_t) { tavi::dispatchMain([done] { done(true); }); },
                [done](int32_t) { tavi::dispatchMain([done] { done(false); }); });
          },
          std::move(show)) {}

void ZUConversationQuietSwitch::fetch() {
  if (targetId_.empty()) return;
  // Taken before the query goes out, so fetched() can tell whether a turn came in between. The
  // answer holds a copy of the switch, not `this`.
  const uint64_t mark = switch_.fetchMark();
  ZUServerSwitch shared = switch_;
  ZCIMClient::sharedZCIMClient().getConversationNotificationStatus(
      type_, targetId_,
      [shared = std::move(shared), mark](int32_t status) {
        tavi::dispatchMain([shared, mark, status]() mutable { shared.fetched(mark, status == kQuietStatus); });
      },
      nullptr);
}
