// ZephYunManager: the chat manager the start-up chain signs in. For now it only reports its sign-in
// as done: the chat screens that connect through the chat client library take it over.
#pragma once

#include "app/zu_task_status_listener.h"
#include "platform/foundation/class_registry.h"

class ZephYunManager : public tavi::Object, public TaskStatusReporting {
 public:
  static ZephYunManager& shareZYManager();
  // Signs in to chat with the profile's chat token and reports done (no listener waits for it).
  void loginToZCIM();
};
