// A small object store over one SQLite file: entities of plain attributes, objects inserted, changed
// and deleted in a context, fetched by a predicate with sorts, and saved together. It plays the part
// the phone's object graph store played for the per-user cache of friends, groups and favourites.
//
// What callers may rely on:
//  - Every value reaches SQLite as a bound parameter; entity and attribute names come only from the
//    model the caller compiled in, never from data.
//  - Changes are visible to the context's own fetches at once (as the phone's pending changes were)
//    and reach the file only on save(); a context dropped without saving loses them.
//  - One row is one object: fetching a row twice gives the same ManagedObject while it is alive.
//  - A file that is not a store of this model (not SQLite, or tables with other columns) does not
//    open: ObjectContext::open returns nullptr and says why.
//  - A context belongs to one thread (the main thread where the application uses it).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

struct sqlite3;

namespace tavi {

enum class AttributeType { String, Bool, Int32, Double };

struct AttributeDescription {
  std::string name;
  AttributeType type = AttributeType::String;
};

struct EntityDescription {
  std::string name;
  std::vector<AttributeDescription> attributes;
  const AttributeDescription* attribute(const std::string& name) const;
};

struct ObjectModel {
  std::vector<EntityDescription> entities;
  const EntityDescription* entity(const std::string& name) const;
};

// nullopt is "no value" (nil); strings, booleans, 32-bit integers and doubles as the attribute's type.
using AttributeValue = std::variant<std::monostate, std::string, bool, int32_t, double>;

class ObjectContext;

class ManagedObject : public std::enable_shared_from_this<ManagedObject> {
 public:
  const std::string& entityName() const { return entity_->name; }

  // Reading an attribute the entity lacks gives no value; writing one is ignored.
  std::optional<std::string> stringValue(const std::string& key) const;
  bool boolValue(const std::string& key) const;
  int32_t int32Value(const std::string& key) const;
  double doubleValue(const std::string& key) const;

  void setString(const std::string& key, std::optional<std::string> value);
  void setBool(const std::string& key, bool value);
  void setInt32(const std::string& key, int32_t value);
  void setDouble(const std::string& key, double value);

  bool isDeleted() const { return deleted_; }

 private:
  friend class ObjectContext;
  ManagedObject(ObjectContext* context, const EntityDescription* entity);
  void set(const std::string& key, AttributeValue value);
  const AttributeValue* find(const std::string& key) const;

  ObjectContext* context_;
  const EntityDescription* entity_;
  std::vector<AttributeValue> values_;  // in the entity's attribute order
  int64_t rowId_ = 0;
  bool dirty_ = false;
  bool deleted_ = false;
};

using ManagedObjectPtr = std::shared_ptr<ManagedObject>;

// What a fetch selects: attribute comparisons joined by AND.
class Predicate {
 public:
  // key = value, exact (text compared byte for byte; booleans and numbers by value).
  static Predicate equals(std::string key, AttributeValue value);
  // The attribute's text contains `text` (the empty text is never contained). `foldCaseAndMarks`
  // is CONTAINS[cd]: case and diacritics ignored; without it the match is exact.
  static Predicate contains(std::string key, std::string text, bool foldCaseAndMarks = false);
  Predicate operator&&(const Predicate& other) const;

 private:
  friend class ObjectContext;
  struct Term {
    enum Kind { Equals, Contains, ContainsFolded } kind;
    std::string key;
    AttributeValue value;
  };
  std::vector<Term> terms_;
};

struct SortDescriptor {
  std::string key;
  bool ascending = true;
  // Text by code point (so "100" sorts before "99"), or the user's collation ignoring case.
  bool localizedCaseInsensitive = false;
};

struct FetchRequest {
  std::string entityName;
  std::optional<Predicate> predicate;
  std::vector<SortDescriptor> sortDescriptors;
};

class ObjectContext {
 public:
  // Opens or creates the store file at `path` for `model` (which must outlive the context); nullptr
  // with `error` set when it cannot be opened as a store of this model.
  [[nodiscard]] static std::shared_ptr<ObjectContext> open(const ObjectModel& model, const std::string& path,
                                             std::string* error = nullptr);
  ~ObjectContext();
  ObjectContext(const ObjectContext&) = delete;
  ObjectContext& operator=(const ObjectContext&) = delete;

  const ObjectModel& model() const { return model_; }
  const std::string& path() const { return path_; }

  // A new object of the entity, all attributes without value; nullptr for an unknown entity.
  ManagedObjectPtr insertNewObject(const std::string& entityName);
  void deleteObject(const ManagedObjectPtr& object);
  // Objects in the order asked (unsorted: the order of insertion). A failing fetch gives nothing and
  // sets `error`.
  std::vector<ManagedObjectPtr> executeFetchRequest(const FetchRequest& request, std::string* error = nullptr);

  bool hasChanges() const;
  // Writes every change to the file in one transaction. On failure the transaction is rolled back,
  // the file keeps its previous content and `error` says why.
  [[nodiscard]] bool save(std::string* error = nullptr);

 private:
  friend class ManagedObject;
  ObjectContext(const ObjectModel& model, std::string path, sqlite3* db);
  [[nodiscard]] bool ensureSchema(std::string* error);
  [[nodiscard]] bool execute(const std::string& sql, std::string* error);
  [[nodiscard]] bool beginIfNeeded(std::string* error);
  [[nodiscard]] bool flushDirty(std::string* error);
  [[nodiscard]] bool writeRow(ManagedObject& object, std::string* error);
  ManagedObjectPtr objectForRow(const EntityDescription& entity, int64_t rowId, void* statement);

  const ObjectModel& model_;
  std::string path_;
  sqlite3* db_;
  bool inTransaction_ = false;
  bool changed_ = false;
  std::map<std::pair<std::string, int64_t>, std::weak_ptr<ManagedObject>> registered_;
  std::vector<ManagedObjectPtr> dirty_;  // kept alive until flushed
};

}  // namespace tavi
