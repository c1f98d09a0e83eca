/*
 * Turns the client context's store calls into work on one shared CStorage and cuts its detailed
 * statuses down to a bool, a log line or a zero time. Upgrade and HasSession take a directory and
 * use a local CDatabase, so they leave the shared storage alone. The other calls go to the shared
 * storage, which Open points at a user's directory and Close shuts.
 */
#include "chat/engine/store_context.h"

#include "chat/engine/net/protocol_log.h"

#include "chat/engine/store.h"
#include "chat/engine/store_format.h"
#include "chat/engine/store_upgrade.h"

namespace ZephCloud {

namespace {

// Both "/db/u" and "/db/u/" give "/db/u/storage". The empty() test comes first because back() on
// an empty string is undefined.
std::string FileIn(const std::string& directory) {
  if (!directory.empty() && directory.back() == '/') return directory + store_format::kFileName;
  return directory + "/" + store_format::kFileName;
}

}  // namespace

CContextStore::CContextStore(CStorage& storage) : storage_(storage) {}

CContextStore& CContextStore::Instance() {
  static CContextStore store(CStorage::Instance());
  return store;
}

void CContextStore::Upgrade(const std::string& directory) {
  CDatabase probe;
  // A file that does not open is passed over silently; only a failed upgrade is logged.
  if (probe.Open(FileIn(directory)) && !probe.Upgrade(store_format::kCurrentVersion)) {
    LogError("store upgrade of %s failed", directory.c_str());
  }
}

bool CContextStore::HasSession(const std::string& directory, const std::string& sessionId) {
  CDatabase probe;
  return probe.Open(FileIn(directory)) && probe.HasSession(sessionId);
}

void CContextStore::Close() { storage_.Close(); }

bool CContextStore::Open(const std::string& directory, const std::string& userId) {
  const StoreStatus status = storage_.Open(directory, userId);
  // A partial open is logged, yet the result still follows IsOpen().
  if (status.code() == StoreCode::kPartial) LogError("store opened with failures: %s", status.what().c_str());
  return storage_.IsOpen();
}

bool CContextStore::RecordSession(const std::string& sessionId) { return storage_.RecordSession(sessionId).ok(); }

void CContextStore::FailSendingMessages() {
  if (!storage_.MarkSendingAsFailed().ok()) LogError("sending messages not marked failed");
}

int64_t CContextStore::NewestChatroomSendTime(const std::string& roomId) {
  int64_t time = 0;
  (void)storage_.GetLatestSentTime(4, roomId, true, time);  // unreadable reads 0, logged by the store
  return time;
}

int64_t CContextStore::SyncTime() {
  int64_t time = 0;
  (void)storage_.GetSyncTime(time);  // unreadable reads 0 (a newer notice then pulls), logged by the store
  return time;
}

}  // namespace ZephCloud
