/*
 * Lifts whatever names left-out users out of a parsed file and puts it back into a file about to
 * be written. Each removal is recorded in held_ with its Place, a path of steps from the root that
 * reached walks both when taking out and when putting back. entries, members and ids change the
 * given JSON, so a keeper reading it afterwards sees only the rest. putBack leaves the record as
 * it is and can serve one write after another.
 */
#include "peers/api/kept_aside.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

namespace tavi {
namespace {

using Json = nlohmann::ordered_json;

// An id as the kept files write it: a whole number, or its text (as a key of an object, too).
std::optional<int64_t> idOf(const std::string& text) {
  int64_t id = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, id);
  // The whole text must be the number: "12a" stops short of the end, and a number too large for 64
  // bits sets the error.
  if (text.empty() || error != std::errc() || at != end) return std::nullopt;
  return id;
}
std::optional<int64_t> idOf(const Json& value) {
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_string()) return idOf(value.get_ref<const std::string&>());
  return std::nullopt;
}

// A value as an entry's key is matched by: a text as it is, anything else as written (an id matches
// its text).
std::string matched(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

}  // namespace

// One thing lifted out. Its kind decides how putBack returns it and which container is made when
// its place is gone.
struct KeptAside::Held {
  enum class Kind { Entry, Member, Id };
  Kind kind;
  Place place;
  std::string member;  // a Member's name
  Json value;
};

KeptAside::Place::Place(const char* key) : steps_{{key, false, {}}} {}

KeptAside::Place KeptAside::Place::in(const std::string& key) const {
  Place place = *this;
  place.steps_.push_back({key, false, {}});
  return place;
}

// Adds a step that picks an entry of an array, on a copy, so one Place can be the base of several.
// Place("groups").where("group_id", 900001).in("members") leads to the members of the first group
// whose id is 900001, as number or text.
KeptAside::Place KeptAside::Place::where(const std::string& key, const Json& value) const {
  Place place = *this;
  place.steps_.push_back({key, true, matched(value)});
  return place;
}

namespace {

// The value `steps` lead to in `file`, nullptr when there is none. With `made`, a last member that is
// missing is made as it.
template <typename Steps>
Json* reached(Json& file, const Steps& steps, const Json* made = nullptr) {
  Json* at = &file;
  for (size_t i = 0; i < steps.size(); ++i) {
    const auto& step = steps[i];
    if (step.entry) {
      if (!at->is_array()) return nullptr;
      const auto it = std::find_if(at->begin(), at->end(), [&](const Json& entry) {
        return entry.is_object() && entry.contains(step.key) && matched(entry[step.key]) == step.value;
      });
      if (it == at->end()) return nullptr;
      at = &*it;
      continue;
    }
    if (!at->is_object()) return nullptr;
    auto it = at->find(step.key);
    if (it == at->end()) {
      // Only the last step may be made. A missing parent, or an entry that no longer exists, ends
      // the walk, so nothing is put back under a thing since dropped.
      if (!made || i + 1 != steps.size()) return nullptr;
      (*at)[step.key] = *made;
      it = at->find(step.key);
    }
    at = &*it;
  }
  return at;
}

}  // namespace

// These are defined here because Held is complete only in this file, and copying or destroying
// held_ needs it whole.
KeptAside::KeptAside() = default;
KeptAside::KeptAside(std::set<int64_t> leftOut) : leftOut_(std::move(leftOut)) {}
KeptAside::KeptAside(const KeptAside&) = default;
KeptAside::KeptAside(KeptAside&&) noexcept = default;
KeptAside& KeptAside::operator=(const KeptAside&) = default;
KeptAside& KeptAside::operator=(KeptAside&&) noexcept = default;
KeptAside::~KeptAside() = default;

// A list names a left-out user as soon as one of its ids does.
bool KeptAside::names(const Json& ids) const {
  if (ids.is_array()) return std::any_of(ids.begin(), ids.end(), [this](const Json& id) { return names(id); });
  const std::optional<int64_t> id = idOf(ids);
  return id && leftOut_.count(*id) > 0;
}

KeptAside::Which KeptAside::naming(std::initializer_list<const char*> keys) const {
  // The keys are copied because the initializer list's array ends with the call. The function
  // holds this object's address, so it must not outlive it.
  return [this, keys = std::vector<const char*>(keys)](const Json& entry) {
    return entry.is_object() && std::any_of(keys.begin(), keys.end(), [&](const char* key) {
             const auto it = entry.find(key);
             return it != entry.end() && names(*it);
           });
  };
}

Json KeptAside::entries(Json& file, const Place& list, const Which& which) {
  Json taken = Json::array();
  // With nobody left out the file stays untouched, whatever `which` would say.
  Json* at = leftOut_.empty() ? nullptr : reached(file, list.steps_);
  if (!at || !at->is_array()) return taken;
  Json kept = Json::array();
  for (auto& entry : *at) {
    if (which(entry)) {
      // The record gets a copy because the entry itself moves into the returned array.
      held_.push_back({Held::Kind::Entry, list, {}, entry});
      taken.push_back(std::move(entry));
    } else {
      kept.push_back(std::move(entry));
    }
  }
  *at = std::move(kept);
  return taken;
}

void KeptAside::members(Json& file, const Place& object) {
  Json* at = leftOut_.empty() ? nullptr : reached(file, object.steps_);
  if (!at || !at->is_object()) return;
  for (auto it = at->begin(); it != at->end();) {
    const std::optional<int64_t> id = idOf(it.key());
    if (id && leftOut_.count(*id)) {
      held_.push_back({Held::Kind::Member, object, it.key(), std::move(it.value())});
      // erase returns the next member, so the loop steps on only in the other branch.
      it = at->erase(it);
    } else {
      ++it;
    }
  }
}

void KeptAside::ids(Json& file, const Place& list) {
  Json* at = leftOut_.empty() ? nullptr : reached(file, list.steps_);
  if (!at || !at->is_array()) return;
  Json kept = Json::array();
  for (auto& id : *at) {
    if (names(id)) {
      held_.push_back({Held::Kind::Id, list, {}, id});
    } else {
      kept.push_back(std::move(id));
    }
  }
  *at = std::move(kept);
}

void KeptAside::putBack(Json& file) const {
  const Json list = Json::array(), object = Json::object();
  for (const Held& held : held_) {
    Json* at = reached(file, held.place.steps_, held.kind == Held::Kind::Member ? &object : &list);
    if (!at) continue;
    switch (held.kind) {
      case Held::Kind::Entry:
        // Entries go to the end with no look for duplicates, so the file must be freshly built for
        // each call.
        if (at->is_array()) at->push_back(held.value);
        break;
      case Held::Kind::Member:
        // A member the file already has wins over the one set aside.
        if (at->is_object() && !at->contains(held.member)) (*at)[held.member] = held.value;
        break;
      case Held::Kind::Id:
        // Compared as JSON values, so the number 5 and the text "5" are different ids here.
        if (at->is_array() && std::find(at->begin(), at->end(), held.value) == at->end()) at->push_back(held.value);
        break;
    }
  }
}

}  // namespace tavi
