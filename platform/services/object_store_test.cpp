/*
 * Exercises the object store through its public interface against real SQLite files in a temporary
 * home. Each test opens a context on one path, inserts or changes objects, and checks what later
 * fetches give. Where persistence matters the first context is closed before another is opened, so
 * the second can only know what reached the file. One table of requests covers predicates and
 * sorts, and the last test offers files that must be refused.
 */
#include "platform/services/object_store.h"

#include <gtest/gtest.h>

#include "platform/foundation/files.h"

namespace tavi {
namespace {

// The context keeps a reference to the model, so it is a function-local static: it outlives every
// context the tests open.
const ObjectModel& testModel() {
  static const ObjectModel model{{
      {"Person",
       {{"id", AttributeType::String},
        {"name", AttributeType::String},
        {"age", AttributeType::Int32},
        {"score", AttributeType::Double},
        {"muted", AttributeType::Bool}}},
      {"Stock", {{"code", AttributeType::String}, {"type", AttributeType::String}}},
  }};
  return model;
}

// The temporary home is a fixture member, so it exists before a test body runs and goes away only
// after the body's own contexts are destroyed.
class ObjectStoreTest : public ::testing::Test {
 protected:
  std::string path() const { return joinPath(documentsDirectory(), "store"); }
  // Records a failed open with its reason and still returns the null pointer, because gtest's
  // ASSERT macros cannot be used in a function that returns a value.
  std::shared_ptr<ObjectContext> open() {
    std::string error;
    auto context = ObjectContext::open(testModel(), path(), &error);
    EXPECT_TRUE(context) << error;
    return context;
  }
  // The new object's pointer is dropped on return without a save; the tests rely on the context
  // keeping the pending object. Age, score and muted stay without value.
  void addPerson(ObjectContext& context, const std::string& id, const std::string& name) {
    auto person = context.insertNewObject("Person");
    person->setString("id", id);
    person->setString("name", name);
  }
  // Reduces fetched objects to one attribute in fetch order, so a single comparison checks content
  // and sorting. A missing value becomes "<nil>", which keeps it distinct from an empty text.
  std::vector<std::string> ids(const std::vector<ManagedObjectPtr>& objects, const std::string& key = "id") {
    std::vector<std::string> out;
    for (const auto& o : objects) out.push_back(o->stringValue(key).value_or("<nil>"));
    return out;
  }

  ScopedTemporaryHome home_;
};

TEST_F(ObjectStoreTest, SavedValuesSurviveAReopenWithTheirTypes) {
  {
    auto context = open();
    auto person = context->insertNewObject("Person");
    person->setString("id", "10086");
    person->setInt32("age", -7);
    person->setDouble("score", 1.5);
    person->setBool("muted", true);
    EXPECT_TRUE(context->hasChanges());
    ASSERT_TRUE(context->save());
    EXPECT_FALSE(context->hasChanges());
  }
  auto context = open();
  // The explicit std::string matters: a bare literal is a pointer, which some standard libraries'
  // variant would convert to bool instead of text.
  auto found = context->executeFetchRequest({"Person", Predicate::equals("id", std::string("10086")), {}});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->int32Value("age"), -7);
  EXPECT_EQ(found[0]->doubleValue("score"), 1.5);
  EXPECT_TRUE(found[0]->boolValue("muted"));
  EXPECT_EQ(found[0]->stringValue("name"), std::nullopt);  // never set: no value, not ""
}

TEST_F(ObjectStoreTest, FetchesSeePendingChangesThatADroppedContextLoses) {
  {
    auto context = open();
    addPerson(*context, "1", "a");
    EXPECT_EQ(context->executeFetchRequest({"Person", {}, {}}).size(), 1u);
    auto found = context->executeFetchRequest({"Person", {}, {}});
    found[0]->setString("name", "b");
    // Nothing has been saved, so this match on the new name shows that predicates see the pending
    // value and not only the inserted one.
    auto again = context->executeFetchRequest({"Person", Predicate::equals("name", std::string("b")), {}});
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0], found[0]);  // one row, one object
  }
  auto context = open();
  EXPECT_TRUE(context->executeFetchRequest({"Person", {}, {}}).empty());
}

TEST_F(ObjectStoreTest, DeletedObjectsLeaveFetchesAndTheFile) {
  auto context = open();
  addPerson(*context, "1", "a");
  addPerson(*context, "2", "b");
  ASSERT_TRUE(context->save());
  auto found = context->executeFetchRequest({"Person", Predicate::equals("id", std::string("1")), {}});
  context->deleteObject(found[0]);
  EXPECT_TRUE(found[0]->isDeleted());
  EXPECT_TRUE(context->hasChanges());
  ASSERT_TRUE(context->save());
  // Closes the first context, so the fetch below reads the file and not objects still held in
  // memory.
  context.reset();
  EXPECT_EQ(ids(open()->executeFetchRequest({"Person", {}, {}})), std::vector<std::string>{"2"});
}

TEST_F(ObjectStoreTest, PredicatesAndSorts) {
  auto context = open();
  // The ids separate text order from numeric order, the accented name tests folding, and the
  // quoted name would match every row if it were pasted into the SQL.
  for (auto [id, name] : std::vector<std::pair<std::string, std::string>>{
           {"99", "bob"}, {"100", "Émile"}, {"7", "alice"}, {"8", "Carl"}, {"9", "x' OR 1=1 --"}}) {
    addPerson(*context, id, name);
  }
  auto stock = context->insertNewObject("Stock");
  stock->setString("code", "600000");
  stock->setString("type", "XSHG.ESA");
  ASSERT_TRUE(context->save());

  // The key names the attribute compared with the expected list. Stock has no id, so its cases use
  // code; with the default they would read "<nil>".
  struct Case {
    const char* what;
    FetchRequest request;
    std::vector<std::string> expected;
    std::string key = "id";
  };
  // In text order "100" comes before "7" because '1' is less than '7', and "9" comes before "99"
  // as its prefix. "EMI" finds "Émile" only through folding, while "Bob" misses "bob" because the
  // plain match is exact. Equality with "XSHG" fails on "XSHG.ESA", where contains would succeed.
  const std::vector<Case> cases = {
      {"ids sort as text", {"Person", {}, {{"id"}}}, {"100", "7", "8", "9", "99"}},
      {"descending", {"Person", {}, {{"id", false}}}, {"99", "9", "8", "7", "100"}},
      {"names by the user's collation, case ignored",
       {"Person", {}, {{"name", true, true}}},
       {"alice", "bob", "Carl", "Émile", "x' OR 1=1 --"},
       "name"},
      {"contains is exact", {"Person", Predicate::contains("name", "Bob"), {}}, {}},
      {"contains[cd] folds case and marks", {"Person", Predicate::contains("name", "EMI", true), {}}, {"100"}},
      {"the empty text is never contained", {"Person", Predicate::contains("name", ""), {}}, {}},
      {"quotes are data", {"Person", Predicate::equals("name", std::string("x' OR 1=1 --")), {}}, {"9"}},
      {"and",
       {"Stock",
        Predicate::equals("code", std::string("600000")) && Predicate::contains("type", "xshg", true),
        {}},
       {"600000"},
       "code"},
      {"and with an exact type",
       {"Stock", Predicate::equals("code", std::string("600000")) && Predicate::equals("type", std::string("XSHG")), {}},
       {},
       "code"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(ids(context->executeFetchRequest(c.request, &error), c.key), c.expected) << c.what;
    // Several cases expect an empty list, which a failed fetch would also give; the empty error
    // tells the two apart.
    EXPECT_EQ(error, "") << c.what;
  }
  std::string error;
  // An attribute the entity lacks must be reported as an error, not treated as a condition that
  // matches nothing.
  EXPECT_TRUE(context->executeFetchRequest({"Person", Predicate::equals("nope", 1), {}}, &error).empty());
  EXPECT_NE(error, "");
}

TEST_F(ObjectStoreTest, FilesThatAreNotAStoreOfThisModelDoNotOpen) {
  // SQLite does not look at a file's content until it is first used, so refusing this one takes
  // more than a successful sqlite3_open.
  ASSERT_TRUE(writeFileAtomically(path(), "this is not a database, just some text padding it out a little"));
  std::string error;
  EXPECT_EQ(ObjectContext::open(testModel(), path(), &error), nullptr);
  EXPECT_NE(error, "");

  ASSERT_TRUE(removeItem(path()));
  static const ObjectModel other{{{"Person", {{"id", AttributeType::Int32}}}}};
  // The context is a temporary, closed at the end of this statement. It leaves a valid SQLite file
  // whose Person table has one integer id, unlike the five attributes of the test model.
  ASSERT_TRUE(ObjectContext::open(other, path()));
  error.clear();
  EXPECT_EQ(ObjectContext::open(testModel(), path(), &error), nullptr);
  // The message has to name the entity that does not fit, not merely be non-empty.
  EXPECT_NE(error.find("Person"), std::string::npos);
}

}  // namespace
}  // namespace tavi
