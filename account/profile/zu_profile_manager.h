// ZUProfileManager: who is signed in. Every read goes to the store at each call and nothing is
// cached in the object, so two readers never disagree and the profile survives restarts.
// Safe from any thread.
#pragma once

#include <optional>
#include <string>

class ZUProfileManager {
 public:
  // The shared profile, created once on first use.
  static ZUProfileManager& manager();

  // The signed-in user's id as decimal text; nothing when none is stored.
  std::optional<std::string> userId() const;
  // The id pair that signs the quote session in.
  std::optional<std::string> authID() const;
  std::optional<std::string> userToken() const;

  ZUProfileManager(const ZUProfileManager&) = delete;
  ZUProfileManager& operator=(const ZUProfileManager&) = delete;

 private:
  ZUProfileManager() = default;
};
