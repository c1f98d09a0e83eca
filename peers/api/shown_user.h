// How a user of the world shows to everyone now: the nickname, avatar address and signature they
// chose, else the world's. The parts of the API server that list users (matching, the ranking, the
// discover tab) ask the server for it instead of reading the world, so a change a user saved shows
// wherever the user does.
#pragma once

#include <functional>
#include <string>

namespace demo {
struct User;
}

namespace tavi {

struct ShownUser {
  std::string nick;
  std::string avatar;   // the picture's address; "" for none
  std::string profile;  // the signature
};

using ShowUser = std::function<ShownUser(const demo::User& user)>;

}  // namespace tavi
