// The receiving side of the engine: what the server pushes on its own ("s_msg" messages, "s_ntf"
// notices, relays of what this user sent from another device and their confirmations), how a received
// message becomes a stored MessageRecord, how records reach the message listener, and when message and
// chat-room pulls start and start again.
//
// These are the context's receiving operations; they live here, beside the commands that pull, and
// reach the context only through its public operations. What notices and pushes mean for the pulls
// is decided by the context's pull state; the only state of their own, relayed messages held until
// the server confirms them, is process-wide and guarded by one lock that is never held while calling
// out.
//
// Threads: OnDownstream, the pull starts and pull-finished steps and DecodeMessage run on the engine
// thread (the client context's run-loop thread, which runs the channels and the timer's tick), where
// the pull state lives. Store writes go through CStorage::Instance().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "chat/engine/engine_types.h"
#include "chat/engine/net/channel.h"

namespace zcproto {
class DownStreamMessage;
}  // namespace zcproto

namespace ZephCloud {

class CClientContext;

class CDownstream {
 public:
  // Installs the incoming-publish handler and the pull starters (sync, chat-room and account pull
  // commands) with `context`. Call before the context's Init.
  static void Install(CClientContext& context);

  // The incoming-publish handler: "s_msg", "s_ntf", relays ("<prefix>Msg…" topics) and, with an empty
  // topic and the duplicate flag, the confirmation of a relay.
  static void OnDownstream(CClientContext& context, const std::string& topic, const std::string& target, int qos,
                           const uint8_t* payload, size_t length, const NoticeRecord& notice);

  // Fills `record` from a "DownStreamMessage" and stores the message when its flags ask for it.
  // `origin` is the qos of a pushed message, 0 for pulled ones; `history` is set by the server-history
  // command, which pre-fills record.targetId. record.messageId: the local id, 0 when not stored, -1
  // when the store already holds the message or refused it, or when a message that is not stored was
  // delivered before (a pull returning what was pushed meanwhile).
  // `storeFailed` (when given) is set when the store refused to write the message (not a duplicate):
  // it is then not delivered, and a push does not move the sync time past it.
  static void DecodeMessage(CClientContext& context, const zcproto::DownStreamMessage& message, MessageRecord& record,
                            int origin, bool history, bool* storeFailed = nullptr);
  // Hands one record to the message listener (nothing without one).
  static void Deliver(CClientContext& context, const MessageRecord& record, int32_t left, bool offline, bool more,
                      int32_t signalsLeft);

  // Drops every held relay (a reset of the context discards them).
  static void Clear();
};

}  // namespace ZephCloud
