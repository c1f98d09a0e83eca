// The store as the client context sees it: the context's store interface implemented over a CStorage
// (the process's store unless another is given) and over CDatabase probes for the files of other users.
// Install it with CClientContext::SetStore before the context's Init. Threads: as CStorage.
#pragma once

#include "chat/engine/client_context.h"

namespace ZephCloud {

class CStorage;

class CContextStore final : public IContextStore {
 public:
  // `storage` must outlive this object.
  explicit CContextStore(CStorage& storage);
  // Over CStorage::Instance(); lives for the process.
  static CContextStore& Instance();

  void Upgrade(const std::string& directory) override;
  bool HasSession(const std::string& directory, const std::string& sessionId) override;
  [[nodiscard]] bool Open(const std::string& directory, const std::string& userId) override;
  void Close() override;
  [[nodiscard]] bool RecordSession(const std::string& sessionId) override;
  void FailSendingMessages() override;
  int64_t NewestChatroomSendTime(const std::string& roomId) override;
  int64_t SyncTime() override;

 private:
  CStorage& storage_;
};

}  // namespace ZephCloud
