// What a file the API server kept holds for the users a run leaves out: registered in an earlier
// run, their entry not taken at this start (its number another user's, say, after a hand edit) and
// kept as it is until it fits again (api_peer_registered.cpp). The server holds nothing of theirs this
// run, so nothing of theirs shows to anyone; but each kept file is written from what the server
// holds, so the next save of each would drop their friendships, accounts, groups and the rest for
// good. So each file's reader sets aside, before it reads, whatever of the file names such a user,
// and its writer puts that back, unchanged, into every save of the run: the start that takes the user
// again reads it as it was. What is set aside is what the file held, read within its bound; it does
// not grow while the server runs.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <nlohmann/json_fwd.hpp>
#include <set>
#include <string>
#include <vector>

namespace tavi {

class KeptAside {
 public:
  // Where a list or an object is in a kept file: a member of the file's object, then, step by step, a
  // member of the object reached (in) or the entry of the list reached whose `key` has a value
  // (where; an id as a number or as its text alike).
  class Place {
   public:
    Place(const char* key);  // NOLINT: a member of the file, named as the file names it
    Place in(const std::string& key) const;
    Place where(const std::string& key, const nlohmann::ordered_json& value) const;

   private:
    friend class KeptAside;
    struct Step {
      std::string key;
      bool entry = false;  // the entry of a list whose `key` has `value`, not a member
      std::string value;
    };
    std::vector<Step> steps_;
  };
  using Which = std::function<bool(const nlohmann::ordered_json& entry)>;

  KeptAside();  // nobody left out
  explicit KeptAside(std::set<int64_t> leftOut);
  KeptAside(const KeptAside&);
  KeptAside(KeptAside&&) noexcept;
  KeptAside& operator=(const KeptAside&);
  KeptAside& operator=(KeptAside&&) noexcept;
  ~KeptAside();

  // Whether `ids`, an id (a whole number or its text) or a list of them, names a left-out user.
  bool names(const nlohmann::ordered_json& ids) const;
  // The entries that name a left-out user under one of `keys`.
  Which naming(std::initializer_list<const char*> keys) const;

  // Each takes out of `file` what it sets aside; a place the file does not have, or of another kind,
  // sets nothing aside.
  // The entries of the list at `list` that `which` takes, which it answers as a list.
  nlohmann::ordered_json entries(nlohmann::ordered_json& file, const Place& list, const Which& which);
  // The members of the object at `object` named by a left-out user's id.
  void members(nlohmann::ordered_json& file, const Place& object);
  // The left-out users' ids in the list of ids at `list`.
  void ids(nlohmann::ordered_json& file, const Place& list);

  // What was set aside, back into `file` as a writer made it: each entry at the end of its list, each
  // member into its object (unless the writer wrote one of its name), each id at the end of its list
  // (unless there already). A list or object the file lacks is made; what sat in an entry the file no
  // longer has (a group, an inquiry deleted since) has no place, and is left out.
  void putBack(nlohmann::ordered_json& file) const;

 private:
  struct Held;

  std::set<int64_t> leftOut_;
  std::vector<Held> held_;
};

}  // namespace tavi
