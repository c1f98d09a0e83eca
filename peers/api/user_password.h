// A user's sign-in password as the local API server holds it. The client sends the password's MD5
// digest, never the password; the server compares digests. A password the server started with (the
// world's) is held as that digest. One a person chose (a change, a reset) is also held, for keeping
// over a restart, as a salted PBKDF2 of the digest: an unsalted MD5 of a password a person may use
// elsewhere too is no secret once the file is read, whereas the salted, slow form gives away nothing
// a guesser could use.
//
// A plain value: copy it, compare with it from any thread that holds the owner's lock.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace tavi {

class UserPassword {
 public:
  UserPassword() = default;
  // The password the server started with: nothing of it is kept.
  static UserPassword given(std::string digest);
  // A password a person chose now: its keeping form is made at once (a fresh salt).
  static UserPassword chosen(std::string digest);
  // A chosen password as kept() wrote it; nothing when the value is not that form.
  [[nodiscard]] static std::optional<UserPassword> read(const nlohmann::ordered_json& kept);

  // Whether `digest` (as the client sends it) is this password's. Compared in constant time.
  [[nodiscard]] bool is(const std::string& digest) const;
  // Whether a person chose it: only such a password is kept.
  bool isChosen() const { return !hash_.empty(); }
  // {"salt", "pbkdf2_sha256", "iterations"}: the keeping form of a chosen password, without its digest.
  nlohmann::ordered_json kept() const;

 private:
  std::string digest_;  // "" for a chosen password read back: its digest is not known
  std::string salt_;    // hex
  std::string hash_;    // hex
  int iterations_ = 0;
};

}  // namespace tavi
