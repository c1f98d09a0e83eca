// The tokens the local API server proves a sign-in by (the access token, the user token, the auth id
// and the long token), and what it keeps of each user's sign-ins to judge them long after.
//
// Each token names its user and its sign-in's generation (a user's first sign-in is generation 1,
// every later one the next) and carries a keyed digest of both under the server's own key. So the
// server tells a token of a sign-in that a newer one of the same user replaced, however many came
// since, from what it keeps per user (SignInGenerations), not per sign-in; and a token it never gave
// cannot be made to look like one of its own without the key.
//
// A token's text: "<kind><user id>.<generation>.<32 random hex digits>.<32 hex digits of the digest>",
// its kind "at-", "ut-", "auth-" or "lt-" (the digest covers the kind too: one kind's token is no
// other's). The random part tells a renewal's tokens from the ones it renewed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavi {

// The server's key and what it signs with it. A plain value: copy it, call it from any thread.
class SignInTokens {
 public:
  // A new key from the system's secure source (the server cannot run without it).
  static SignInTokens withNewKey();
  // The key keyText() gave; nothing for any other text.
  static std::optional<SignInTokens> withKey(std::string_view keyText);
  // The key as 64 lower-case hex digits, for keeping (readable by the server's owner alone).
  std::string keyText() const;

  // A new token of `kind` for the sign-in of `generation` of user `userId`.
  std::string issue(std::string_view kind, int64_t userId, uint64_t generation) const;
  // Whose sign-in, of which generation, `token` is, when it is of `kind` and was signed with this key;
  // nothing for any other text. Compares the digest in constant time.
  struct Signed {
    int64_t userId = 0;
    uint64_t generation = 0;
  };
  std::optional<Signed> read(std::string_view kind, std::string_view token) const;

 private:
  explicit SignInTokens(std::string key) : key_(std::move(key)) {}
  std::string digestOf(std::string_view signedPart) const;

  std::string key_;  // the raw bytes
};

// What the server keeps of one user's sign-ins: the latest generation issued, and of the generations
// before it, which ended in a sign-out rather than in a newer sign-in. Its size does not grow with
// the sign-ins: a user who signs out again and again has the latest kSignOutsKept sign-outs kept, and
// a token of one signed out before those is taken for one a newer sign-in replaced (its phone dropped
// it as it signed out, so no person meets that).
struct SignInGenerations {
  static constexpr size_t kSignOutsKept = 16;

  uint64_t latest = 0;
  std::vector<uint64_t> signedOut;  // ascending, below or at `latest`

  // Whether the sign-in of `generation` was replaced by a newer one of the same user.
  bool replaced(uint64_t generation) const;
  // The sign-in of `generation` ended in a sign-out.
  void signOut(uint64_t generation);
};

}  // namespace tavi
