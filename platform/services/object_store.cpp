/*
 * Keeps typed objects in an SQLite file, one table per entity of the model and one column per
 * attribute. Changes collect in memory in the context's dirty list, are written inside an open
 * transaction when a fetch or a save needs them, and become lasting only when save commits.
 * Fetches turn predicates and sort descriptors into one SELECT and map each row to a single live
 * object through a table of weak references. A context must be opened before use, and opening
 * fails when the file's tables do not fit the model.
 */
#include "platform/services/object_store.h"

#include <sqlite3.h>
#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/foundation/text.h"

namespace tavi {

namespace {

// Identifiers cannot be bound as parameters, so they are written into the SQL text with inner
// quotes doubled: a"b becomes "a""b".
std::string quoted(const std::string& identifier) {
  std::string out = "\"";
  for (char c : identifier) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// These names both create the columns and are compared with the file's columns in ensureSchema, so
// changing one makes existing stores fail to open. Bool and Int32 share INTEGER, so a change
// between those two passes that check.
const char* columnType(AttributeType type) {
  switch (type) {
    case AttributeType::String: return "TEXT";
    case AttributeType::Double: return "REAL";
    case AttributeType::Bool:
    case AttributeType::Int32: return "INTEGER";
  }
  return "TEXT";
}

void setError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// CONTAINS and CONTAINS[cd] as the phone's predicates judged them: the empty text is never contained.
void containsFunction(sqlite3_context* context, int, sqlite3_value** args) {
  const auto* haystack = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
  const auto* needle = reinterpret_cast<const char*>(sqlite3_value_text(args[1]));
  const unsigned options = static_cast<unsigned>(sqlite3_value_int(args[2]));
  // SQLite hands over a null pointer for NULL, so a column without a value contains nothing,
  // rather than making the result NULL.
  const bool found = haystack && needle && tavi::contains(haystack, needle, options);
  sqlite3_result_int(context, found ? 1 : 0);
}

// The user's collation at secondary strength: letters compare without case, accents still count.
int localizedCaseInsensitive(void*, int lengthA, const void* a, int lengthB, const void* b) {
  // One collator serves the whole process and is built at the first comparison; a later change of
  // the default locale does not reach it.
  static std::once_flag once;
  static std::unique_ptr<icu::Collator> collator;
  std::call_once(once, [] {
    UErrorCode status = U_ZERO_ERROR;
    // The POSIX locale of a bare process sorts in byte order; its users expect the common order.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::strcmp(locale.getVariant(), "POSIX") == 0) locale = icu::Locale::getRoot();
    collator.reset(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status)) collator.reset();
    if (collator) collator->setStrength(icu::Collator::SECONDARY);
  });
  // Without a collator the order falls back to bytes, with the shorter text first when one begins
  // the other: "ab" against "abc" ties on two bytes, then gives 2 - 3 = -1.
  if (!collator) {
    const int n = std::min(lengthA, lengthB);
    const int c = std::memcmp(a, b, static_cast<size_t>(n));
    return c != 0 ? c : lengthA - lengthB;
  }
  UErrorCode status = U_ZERO_ERROR;
  const auto result = collator->compareUTF8(
      icu::StringPiece(static_cast<const char*>(a), lengthA),
      icu::StringPiece(static_cast<const char*>(b), lengthB), status);
  return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

void bindValue(sqlite3_stmt* statement, int index, const AttributeValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    // The length is given, so the text may hold zero bytes, and SQLITE_TRANSIENT makes SQLite take
    // its own copy, so the value need not outlive the call.
    sqlite3_bind_text(statement, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
  } else if (const auto* flag = std::get_if<bool>(&value)) {
    sqlite3_bind_int(statement, index, *flag ? 1 : 0);
  } else if (const auto* number = std::get_if<int32_t>(&value)) {
    sqlite3_bind_int(statement, index, *number);
  } else if (const auto* real = std::get_if<double>(&value)) {
    sqlite3_bind_double(statement, index, *real);
  } else {
    // An empty value is stored as NULL, which readColumn turns back into an empty value.
    sqlite3_bind_null(statement, index);
  }
}

// The model's type, not the type SQLite stored, decides which alternative the value holds; the
// typed getters depend on this because they do not convert.
AttributeValue readColumn(sqlite3_stmt* statement, int column, AttributeType type) {
  if (sqlite3_column_type(statement, column) == SQLITE_NULL) return {};
  switch (type) {
    case AttributeType::String: {
      // The text is asked for before its byte count, so that the count belongs to the UTF-8 form
      // just produced.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      return std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, column)));
    }
    case AttributeType::Bool: return sqlite3_column_int(statement, column) != 0;
    case AttributeType::Int32: return static_cast<int32_t>(sqlite3_column_int(statement, column));
    case AttributeType::Double: return sqlite3_column_double(statement, column);
  }
  return {};
}

// Statements live only for one call: the per-user store is small and fetched rarely.
class Statement {
 public:
  // When the SQL cannot be prepared the pointer stays null, so callers test the object and then
  // read sqlite3_errmsg. Finalizing a null statement does nothing.
  Statement(sqlite3* db, const std::string& sql) { sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr); }
  ~Statement() { sqlite3_finalize(statement_); }
  // A copy would finalize the same statement twice.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return statement_; }
  explicit operator bool() const { return statement_ != nullptr; }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

}  // namespace

const AttributeDescription* EntityDescription::attribute(const std::string& key) const {
  for (const auto& a : attributes) {
    if (a.name == key) return &a;
  }
  return nullptr;
}

// The result points into the entities vector and each ManagedObject keeps it, so that vector must
// not grow or be replaced while objects are alive.
const EntityDescription* ObjectModel::entity(const std::string& entityName) const {
  for (const auto& e : entities) {
    if (e.name == entityName) return &e;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------

ManagedObject::ManagedObject(ObjectContext* context, const EntityDescription* entity)
    : context_(context), entity_(entity), values_(entity->attributes.size()) {}

// values_ runs parallel to the entity's attributes, so the position of the name is the position of
// the value. Null means the entity has no such attribute; an attribute without a value gives a
// pointer to an empty one.
const AttributeValue* ManagedObject::find(const std::string& key) const {
  for (size_t i = 0; i < entity_->attributes.size(); ++i) {
    if (entity_->attributes[i].name == key) return &values_[i];
  }
  return nullptr;
}

// The typed getters share one rule: an unknown key, an empty value or a value of another type
// gives the default (no text, false or 0). Nothing is converted, so int32Value on an attribute
// holding the double 3.0 returns 0.
std::optional<std::string> ManagedObject::stringValue(const std::string& key) const {
  const auto* value = find(key);
  if (!value) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(value)) return *text;
  return std::nullopt;
}

bool ManagedObject::boolValue(const std::string& key) const {
  const auto* value = find(key);
  if (!value) return false;
  if (const auto* flag = std::get_if<bool>(value)) return *flag;
  return false;
}

int32_t ManagedObject::int32Value(const std::string& key) const {
  const auto* value = find(key);
  if (!value) return 0;
  if (const auto* number = std::get_if<int32_t>(value)) return *number;
  return 0;
}

double ManagedObject::doubleValue(const std::string& key) const {
  const auto* value = find(key);
  if (!value) return 0;
  if (const auto* real = std::get_if<double>(value)) return *real;
  return 0;
}

void ManagedObject::set(const std::string& key, AttributeValue value) {
  // Changes to a deleted object are dropped, as are those to a key the entity does not have.
  if (deleted_) return;
  for (size_t i = 0; i < entity_->attributes.size(); ++i) {
    if (entity_->attributes[i].name != key) continue;
    values_[i] = std::move(value);
    // The flag keeps an object in the dirty list at most once, however many attributes change
    // before the next flush. An object whose context is gone still takes the value, but only in
    // memory.
    if (!dirty_ && context_) {
      dirty_ = true;
      // The list holds a strong reference, so a changed object survives until it is written even
      // if the caller lets go of it.
      context_->dirty_.push_back(shared_from_this());
    }
    return;
  }
}

void ManagedObject::setString(const std::string& key, std::optional<std::string> value) {
  set(key, value ? AttributeValue(std::move(*value)) : AttributeValue());
}
void ManagedObject::setBool(const std::string& key, bool value) { set(key, value); }
void ManagedObject::setInt32(const std::string& key, int32_t value) { set(key, value); }
void ManagedObject::setDouble(const std::string& key, double value) { set(key, value); }

// ---------------------------------------------------------------------------------------------

Predicate Predicate::equals(std::string key, AttributeValue value) {
  Predicate p;
  p.terms_.push_back({Term::Equals, std::move(key), std::move(value)});
  return p;
}

Predicate Predicate::contains(std::string key, std::string text, bool foldCaseAndMarks) {
  Predicate p;
  p.terms_.push_back({foldCaseAndMarks ? Term::ContainsFolded : Term::Contains, std::move(key), std::move(text)});
  return p;
}

// Terms are simply joined into one list, and the fetch requires all of them; neither operand is
// changed.
Predicate Predicate::operator&&(const Predicate& other) const {
  Predicate p = *this;
  p.terms_.insert(p.terms_.end(), other.terms_.begin(), other.terms_.end());
  return p;
}

// ---------------------------------------------------------------------------------------------

std::shared_ptr<ObjectContext> ObjectContext::open(const ObjectModel& model, const std::string& path,
                                                   std::string* error) {
  sqlite3* db = nullptr;
  // NOMUTEX leaves out SQLite's own locking of the connection, so one context must not be used
  // from two threads at once.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    // A failed open usually still returns a handle, which carries the message and must be closed;
    // the handle is null only when SQLite could not allocate it.
    setError(error, db ? sqlite3_errmsg(db) : "cannot open the store file");
    sqlite3_close(db);
    return nullptr;
  }
  // The function and the collation belong to this connection, not to the file, so they are
  // registered at each open before a fetch can name them.
  sqlite3_create_function_v2(db, "tavi_contains", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                             containsFunction, nullptr, nullptr, nullptr);
  sqlite3_create_collation_v2(db, "TAVI_LOCALIZED", SQLITE_UTF8, nullptr, localizedCaseInsensitive, nullptr);
  // A cache the server can refill: a save need not wait for the disk twice.
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  // From here the context owns the connection: if the schema check fails, dropping the context
  // closes it.
  std::shared_ptr<ObjectContext> context(new ObjectContext(model, path, db));
  if (!context->ensureSchema(error)) return nullptr;
  return context;
}

ObjectContext::ObjectContext(const ObjectModel& model, std::string path, sqlite3* db)
    : model_(model), path_(std::move(path)), db_(db) {}

ObjectContext::~ObjectContext() {
  // Changes not saved by now are lost, including rows a fetch has already flushed.
  if (inTransaction_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  for (auto& [key, weak] : registered_) {
    // Callers may hold objects longer than the context; clearing the pointer keeps a later set
    // from reaching into a destroyed one.
    if (auto object = weak.lock()) object->context_ = nullptr;
  }
  // New objects that were never flushed have no row id and are not in registered_, so the dirty
  // list is walked as well.
  for (auto& object : dirty_) object->context_ = nullptr;
  sqlite3_close(db_);
}

bool ObjectContext::execute(const std::string& sql, std::string* error) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
  // The message is copied into the string before SQLite's buffer is freed.
  setError(error, message ? message : sqlite3_errmsg(db_));
  sqlite3_free(message);
  return false;
}

// A table per entity with exactly the model's columns; a table with other columns means the file
// was written under another model and is not opened.
bool ObjectContext::ensureSchema(std::string* error) {
  for (const auto& entity : model_.entities) {
    std::vector<std::pair<std::string, std::string>> columns;
    {
      // A table that does not exist gives no rows rather than an error, which is how a new store
      // is recognised below. The enclosing block finalizes the statement before any CREATE TABLE
      // runs.
      Statement info(db_, "PRAGMA table_info(" + quoted(entity.name) + ")");
      if (!info) {
        setError(error, sqlite3_errmsg(db_));
        return false;
      }
      int rc;
      while ((rc = sqlite3_step(info.get())) == SQLITE_ROW) {
        columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 1)),
                             reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 2)));
      }
      if (rc != SQLITE_DONE) {
        setError(error, sqlite3_errmsg(db_));
        return false;
      }
    }
    if (columns.empty()) {
      // As an INTEGER PRIMARY KEY, _pk is SQLite's own row id: it is assigned on insert and can be
      // read back with sqlite3_last_insert_rowid.
      std::string sql = "CREATE TABLE " + quoted(entity.name) + " (\"_pk\" INTEGER PRIMARY KEY";
      for (const auto& a : entity.attributes) sql += ", " + quoted(a.name) + " " + columnType(a.type);
      if (!execute(sql + ")", error)) return false;
      continue;
    }
    // Order counts as well as names and types. For attributes name (String) and age (Int32) the
    // file must have _pk, name TEXT, age INTEGER; with age before name it is refused. The key
    // takes place 0, hence the i + 1 below.
    bool matches = columns.size() == entity.attributes.size() + 1 && columns[0].first == "_pk";
    for (size_t i = 0; matches && i < entity.attributes.size(); ++i) {
      matches = columns[i + 1].first == entity.attributes[i].name &&
                columns[i + 1].second == columnType(entity.attributes[i].type);
    }
    if (!matches) {
      setError(error, "the store was written under another model (entity " + entity.name + ")");
      return false;
    }
  }
  return true;
}

bool ObjectContext::beginIfNeeded(std::string* error) {
  // One transaction gathers all flushes and deletes between two saves, so they are committed or
  // rolled back together.
  if (inTransaction_) return true;
  if (!execute("BEGIN", error)) return false;
  inTransaction_ = true;
  return true;
}

ManagedObjectPtr ObjectContext::insertNewObject(const std::string& entityName) {
  const auto* entity = model_.entity(entityName);
  if (!entity) return nullptr;
  ManagedObjectPtr object(new ManagedObject(this, entity));
  // Marked and queued at once, so an object that never gets a value is still stored and a later
  // set does not queue it twice. Its row id stays 0 until the first flush.
  object->dirty_ = true;
  dirty_.push_back(object);
  return object;
}

bool ObjectContext::writeRow(ManagedObject& object, std::string* error) {
  const auto& entity = *object.entity_;
  std::string sql;
  // Row id 0 means not stored yet. For attributes a and b the insert lists ("a", "b") VALUES (?,
  // ?), while the update sets "a" = ?, "b" = ? and adds the row id as a last mark.
  if (object.rowId_ == 0) {
    sql = "INSERT INTO " + quoted(entity.name) + " (";
    std::string marks;
    for (size_t i = 0; i < entity.attributes.size(); ++i) {
      sql += (i ? ", " : "") + quoted(entity.attributes[i].name);
      marks += i ? ", ?" : "?";
    }
    // An entity without attributes has no column to name, so NULL is given for the key and SQLite
    // picks the id.
    sql += entity.attributes.empty() ? "\"_pk\") VALUES (NULL)" : ") VALUES (" + marks + ")";
  } else {
    sql = "UPDATE " + quoted(entity.name) + " SET ";
    for (size_t i = 0; i < entity.attributes.size(); ++i) {
      sql += (i ? ", " : "") + quoted(entity.attributes[i].name) + " = ?";
    }
    sql += " WHERE \"_pk\" = ?";
  }
  Statement statement(db_, sql);
  if (!statement) {
    setError(error, sqlite3_errmsg(db_));
    return false;
  }
  int index = 1;
  // Values are bound in attribute order, the order in which the marks were written. With two
  // attributes they take places 1 and 2, leaving index at 3 for the row id of an update.
  for (const auto& value : object.values_) bindValue(statement.get(), index++, value);
  if (object.rowId_ != 0) sqlite3_bind_int64(statement.get(), index, object.rowId_);
  if (sqlite3_step(statement.get()) != SQLITE_DONE) {
    setError(error, sqlite3_errmsg(db_));
    return false;
  }
  // Read straight after the insert, since another insert on this connection would replace it.
  if (object.rowId_ == 0) object.rowId_ = sqlite3_last_insert_rowid(db_);
  return true;
}

bool ObjectContext::flushDirty(std::string* error) {
  if (dirty_.empty()) return true;
  if (!beginIfNeeded(error)) return false;
  auto pending = std::move(dirty_);
  dirty_.clear();
  for (size_t i = 0; i < pending.size(); ++i) {
    auto& object = pending[i];
    if (!object || object->deleted_) continue;
    if (!writeRow(*object, error)) {
      // The object that failed and those after it go back to the list: if the second of three
      // fails, the second and third stay dirty, while the first is already written in the open
      // transaction.
      dirty_.assign(pending.begin() + static_cast<std::ptrdiff_t>(i), pending.end());
      return false;
    }
    object->dirty_ = false;
    // Registered under entity and row id, because ids are unique only within a table; a later
    // fetch of this row then returns this same object.
    registered_[{object->entity_->name, object->rowId_}] = object;
    changed_ = true;
  }
  return true;
}

void ObjectContext::deleteObject(const ManagedObjectPtr& object) {
  if (!object || object->context_ != this || object->deleted_) return;
  object->deleted_ = true;
  // An object that was never written needs no SQL; leaving the dirty list is enough to keep it
  // from being inserted.
  if (object->rowId_ == 0) {
    std::erase(dirty_, object);
    return;
  }
  std::string ignored;
  // The delete joins the open transaction, so it becomes lasting only when save commits.
  if (!beginIfNeeded(&ignored)) return;
  Statement statement(db_, "DELETE FROM " + quoted(object->entity_->name) + " WHERE \"_pk\" = ?");
  if (!statement) return;
  sqlite3_bind_int64(statement.get(), 1, object->rowId_);
  if (sqlite3_step(statement.get()) == SQLITE_DONE) changed_ = true;
  registered_.erase({object->entity_->name, object->rowId_});
  std::erase(dirty_, object);
}

ManagedObjectPtr ObjectContext::objectForRow(const EntityDescription& entity, int64_t rowId, void* raw) {
  auto* statement = static_cast<sqlite3_stmt*>(raw);
  auto& slot = registered_[{entity.name, rowId}];
  // While someone holds the object for a row, each fetch returns that object with the values it
  // has in memory, and the row's columns are not read again. Once it is released the weak
  // reference expires and a new object is built.
  if (auto existing = slot.lock()) return existing;
  ManagedObjectPtr object(new ManagedObject(this, &entity));
  object->rowId_ = rowId;
  for (size_t i = 0; i < entity.attributes.size(); ++i) {
    // Column 0 of the SELECT is _pk, so attribute i is in column i + 1.
    object->values_[i] = readColumn(statement, static_cast<int>(i) + 1, entity.attributes[i].type);
  }
  slot = object;
  return object;
}

std::vector<ManagedObjectPtr> ObjectContext::executeFetchRequest(const FetchRequest& request, std::string* error) {
  std::vector<ManagedObjectPtr> result;
  const auto* entity = model_.entity(request.entityName);
  if (!entity) {
    // Errors give an empty result, the same as a fetch that matches nothing; only the error text
    // tells them apart.
    setError(error, "unknown entity " + request.entityName);
    return result;
  }
  // Pending changes first, so the fetch sees them as the phone's store did.
  if (!flushDirty(error)) return result;

  // objectForRow reads by position, so the key must come first and the attributes must follow in
  // the model's order.
  std::string sql = "SELECT \"_pk\"";
  for (const auto& a : entity->attributes) sql += ", " + quoted(a.name);
  sql += " FROM " + quoted(entity->name);
  // Holds one value for each question mark, in the order in which the marks appear in the text.
  std::vector<AttributeValue> bound;
  if (request.predicate) {
    std::string where;
    for (const auto& term : request.predicate->terms_) {
      // The name goes into the SQL itself, and SQLite can take an unknown name in double quotes
      // for a text literal, so it is checked against the model first.
      if (!entity->attribute(term.key)) {
        setError(error, "unknown attribute " + term.key);
        return result;
      }
      where += where.empty() ? " WHERE " : " AND ";
      const std::string column = quoted(term.key);
      if (term.kind == Predicate::Term::Equals) {
        // In SQL a comparison with = NULL is never true, so an empty value needs IS NULL. That
        // form has no mark, and the continue keeps a value from being added to bound.
        if (std::holds_alternative<std::monostate>(term.value)) {
          where += column + " IS NULL";
          continue;
        }
        where += column + " = ?";
      } else {
        const unsigned options = term.kind == Predicate::Term::ContainsFolded
                                     ? (kCaseInsensitive | kDiacriticInsensitive)
                                     : kLiteralCompare;
        where += "tavi_contains(" + column + ", ?, " + std::to_string(options) + ")";
      }
      bound.push_back(term.value);
    }
    sql += where;
  }
  std::string order;
  for (const auto& sort : request.sortDescriptors) {
    if (!entity->attribute(sort.key)) {
      setError(error, "unknown sort key " + sort.key);
      return result;
    }
    order += order.empty() ? " ORDER BY " : ", ";
    // A localized sort on name gives ORDER BY "name" COLLATE TAVI_LOCALIZED ASC, "_pk" ASC;
    // without the flag the text is compared byte by byte.
    order += quoted(sort.key) + (sort.localizedCaseInsensitive ? " COLLATE TAVI_LOCALIZED" : " COLLATE BINARY") +
             (sort.ascending ? " ASC" : " DESC");
  }
  // Ties keep the order of insertion.
  sql += (order.empty() ? " ORDER BY " : order + ", ") + std::string("\"_pk\" ASC");

  Statement statement(db_, sql);
  if (!statement) {
    setError(error, sqlite3_errmsg(db_));
    return result;
  }
  // SQLite counts parameters from 1, the vector from 0.
  for (size_t i = 0; i < bound.size(); ++i) bindValue(statement.get(), static_cast<int>(i) + 1, bound[i]);
  int rc;
  while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    result.push_back(objectForRow(*entity, sqlite3_column_int64(statement.get(), 0), statement.get()));
  }
  // A failure partway drops the rows already gathered, so callers never get part of a result.
  if (rc != SQLITE_DONE) {
    setError(error, sqlite3_errmsg(db_));
    result.clear();
  }
  return result;
}

// changed_ stands for rows already written or deleted in the open transaction, dirty_ for objects
// still waiting to be written; either one needs a save.
bool ObjectContext::hasChanges() const { return changed_ || !dirty_.empty(); }

bool ObjectContext::save(std::string* error) {
  if (!hasChanges()) return true;
  // COMMIT is tried only after every pending object has been written.
  if (!flushDirty(error) || !execute("COMMIT", error)) {
    // The rollback undoes everything since the last successful save, including what earlier
    // fetches flushed.
    if (inTransaction_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    inTransaction_ = false;
    changed_ = false;
    // What the rolled-back rows held must not be mistaken for stored objects.
    for (auto& [key, weak] : registered_) {
      if (auto object = weak.lock()) object->context_ = nullptr;
    }
    // With the table empty, the next fetch builds new objects from the stored rows. Objects handed
    // out before, even those only fetched, are cut off from the context, so callers must fetch
    // again.
    registered_.clear();
    return false;
  }
  inTransaction_ = false;
  changed_ = false;
  return true;
}

}  // namespace tavi
