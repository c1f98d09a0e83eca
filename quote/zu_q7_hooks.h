// What the quote data manager needs from parts of the application built above it: who is signed in
// (for the session's logins) and where its start-up report goes. The application shell installs
// them at launch; tests install their own. An empty slot answers "" or does nothing.
//
// Slots are called from the quote session's network thread (the profile reads) and the main thread
// (the start-up report); install before the manager starts. install() and current() are safe from
// any thread.
#pragma once

#include <functional>
#include <string>

struct ZUQ7Hooks {
  // The signed-in user's id, sent as the user name once the templates are checked.
  std::function<std::string()> userId;
  // The auth id and user token the session signs in again with after a refused login.
  std::function<std::string()> authID;
  std::function<std::string()> userToken;
  // The start-up task is done: after each market-information result, success or not.
  std::function<void()> startupDone;

  // Replaces every slot.
  static void install(ZUQ7Hooks hooks);
  // A copy of the installed slots.
  [[nodiscard]] static ZUQ7Hooks current();

  // The slot's text, or "" for an empty slot.
  [[nodiscard]] static std::string text(const std::function<std::string()>& slot) {
    return slot ? slot() : std::string();
  }
};
