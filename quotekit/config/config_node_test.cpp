/*
 * Builds small trees through the two faces of a node and checks lookup, order, replacement,
 * removal and reference counts. Most tests hold their tree through one owned reference in a scoped
 * holder; child pointers are borrowed from the parent, which keeps the children alive, so they are
 * not released. The last test counts by hand, because it destroys the root halfway and goes on
 * with a child it has referenced itself.
 */
#include "quotekit/config/config_node.h"

#include <gtest/gtest.h>

#include <string>

namespace tcore2 {
namespace config_node_test {

// Owns one reference to a root for the length of a test.
struct Root {
  // A new node has a count of 0, so AddRef brings it to 1 and the matching Release in the
  // destructor takes it back to 0, which destroys the tree.
  Root() : node(CConfigNode::New()) {
    node->SetName("root");
    node->AddRef();
  }
  ~Root() {
    if (node != nullptr) node->Release();
  }
  CConfigNode* node;
};

// Makes a null text comparable and printable, and keeps it distinct from an empty one. Building a
// std::string straight from null would be undefined behaviour.
std::string str(const char* text) { return text != nullptr ? text : "<none>"; }

TEST(ConfigNodeTest, QueryInterfaceAnswersBothFacesAndNothingElse) {
  Root root;
  // Starts from a non-null marker, so the checks for null below prove that a miss overwrites the
  // output rather than leaving it alone.
  void* face = reinterpret_cast<void*>(1);
  EXPECT_EQ(root.node->QueryInterface("com.corvane.tcore.rcfgobj", &face), 1);
  // The two faces are separate base subobjects with different addresses. A void* carries no type,
  // so the query must give exactly the address of the face asked for.
  EXPECT_EQ(face, static_cast<IRCfgObj*>(root.node));
  EXPECT_EQ(root.node->QueryInterface("com.corvane.tcore.wcfgobj", &face), 1);
  EXPECT_EQ(face, static_cast<IWCfgObj*>(root.node));
  // Near misses: another object's id, a change of case, an empty id and the bare last part. An id
  // has to match as a whole and in case.
  for (const char* other : {"com.corvane.tcore.config", "com.corvane.tcore.RCFGOBJ", "", "rcfgobj"}) {
    face = reinterpret_cast<void*>(1);
    EXPECT_EQ(root.node->QueryInterface(other, &face), 0) << other;
    EXPECT_EQ(face, nullptr) << other;
  }
  // Neither a hit nor a miss touched the count: one more reference and one release reach 1.
  EXPECT_EQ(root.node->AddRef(), 2);
  EXPECT_EQ(root.node->Release(), 1);
}

TEST(ConfigNodeTest, AttributesKeepInsertionOrderAndReplaceInPlace) {
  Root root;
  // Both pointers view the same node, so what is written through w can be read through r at once.
  IWCfgObj* w = root.node;
  IRCfgObj* r = root.node;
  EXPECT_EQ(w->SetAttr("a", "1"), 0);
  EXPECT_EQ(w->SetAttr("b", "2"), 0);
  // Replacing keeps the position: the list goes from a=1, b=2 to a=3, b=2, and index 2 stays past
  // the end.
  EXPECT_EQ(w->SetAttr("a", "3"), 0);
  EXPECT_EQ(str(r->GetAttrName(0)), "a");
  EXPECT_EQ(str(r->GetAttrName(1)), "b");
  EXPECT_EQ(r->GetAttrName(2), nullptr);
  EXPECT_EQ(str(r->GetAttr("a")), "3");
  EXPECT_EQ(r->GetAttr("A"), nullptr);
  EXPECT_EQ(r->GetAttr(""), nullptr);
  EXPECT_EQ(r->GetAttr(nullptr), nullptr);

  struct Refused {
    const char* name;
    const char* value;
  };
  // An empty, blank or null name and a null value are each refused with -1. The index check after
  // the loop shows that none of them left an entry behind.
  for (Refused bad : {Refused{"", "x"}, Refused{"   ", "x"}, Refused{nullptr, "x"}, Refused{"c", nullptr}}) {
    EXPECT_EQ(w->SetAttr(bad.name, bad.value), -1) << str(bad.name);
  }
  EXPECT_EQ(r->GetAttrName(2), nullptr);

  // An unknown name gives 1, a harmless miss, while a blank or empty name gives -1 as a bad
  // argument.
  EXPECT_EQ(w->RemoveAttr("zz"), 1);
  EXPECT_EQ(w->RemoveAttr("  "), -1);
  EXPECT_EQ(w->RemoveAttr(""), -1);
  EXPECT_EQ(w->RemoveAttr("b"), 0);  // the last one
  // With b gone, c is appended at index 1. Removing a afterwards moves c down to index 0, so an
  // index is valid only until the next removal before it.
  EXPECT_EQ(w->SetAttr("c", "4"), 0);
  EXPECT_EQ(str(r->GetAttrName(0)), "a");
  EXPECT_EQ(str(r->GetAttrName(1)), "c");
  EXPECT_EQ(w->RemoveAttr("a"), 0);  // the first one
  EXPECT_EQ(str(r->GetAttrName(0)), "c");
  EXPECT_EQ(r->GetAttrName(1), nullptr);
}

TEST(ConfigNodeTest, SetTextTakesLengthAndDropsBlankText) {
  struct Case {
    const char* text;
    int32_t length;
    const char* expected;
  };
  // A length of 0 means up to the terminator; a positive length is an upper limit in bytes. Text
  // that is blank within that range is stored as no text, but blanks around other characters stay.
  const Case cases[] = {
      {"abc", 0, "abc"},
      {"abc", 2, "ab"},
      {" \t\r\n", 0, nullptr},
      {"  x", 2, nullptr},  // only the first two bytes count, and they are blank
      {" x ", 0, " x "},
      {nullptr, 0, nullptr},
      {"ab", 10, "ab"},  // a length past the terminator stops at it
  };
  for (const Case& c : cases) {
    Root root;
    // Sets a text first, so the rows that expect null show that blank or null input clears the old
    // text instead of being ignored. The call still returns 0 for them.
    root.node->SetText("old", 0);
    EXPECT_EQ(root.node->SetText(c.text, c.length), 0);
    EXPECT_EQ(str(root.node->GetText()), str(c.expected)) << str(c.text) << "/" << c.length;
  }
}

TEST(ConfigNodeTest, ChildrenComeInOrderAndPathsBacktrack) {
  Root root;
  // The tree is root with a(x), a(b) and c. Two siblings share a name, so a lookup of "a/b" has to
  // go on to the second a after the first one fails.
  IWCfgObj* a1 = root.node->AddChild("a");
  IWCfgObj* a2 = root.node->AddChild("a");
  root.node->AddChild("c");
  a1->AddChild("x");  // dead end for "a/b"
  IWCfgObj* b = a2->AddChild("b");
  b->SetText("found", 0);

  std::string order;
  for (IRCfgObj* child = root.node->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
    order += child->GetName();
  }
  EXPECT_EQ(order, "aac");

  struct Case {
    const char* path;
    const char* expectedName;  // null: no node
  };
  // One slash at the start and one at the end are accepted, and an empty path or "/" names the
  // node itself. A doubled slash leaves an empty step that matches no child, so "a//b" and "//a"
  // find nothing. Names are case-sensitive.
  const Case cases[] = {
      {"", "root"},      {"/", "root"},    {"a/b", "b"},   {"/a/b", "b"},   {"a/b/", "b"},
      {"a//b", nullptr}, {"a/x", "x"},     {"c", "c"},     {"d", nullptr},  {"a/b/c", nullptr},
      {"//a", nullptr},  {"A", nullptr},
  };
  for (const Case& c : cases) {
    IRCfgObj* found = root.node->GetNode(c.path);
    EXPECT_EQ(str(found != nullptr ? found->GetName() : nullptr), str(c.expectedName)) << c.path;
  }
  EXPECT_EQ(str(root.node->GetNode("a/b")->GetText()), "found");

  Root leaf;
  EXPECT_EQ(leaf.node->GetNode(""), leaf.node);
  EXPECT_EQ(leaf.node->GetNode("a"), nullptr);
}

TEST(ConfigNodeTest, RemoveChildKeepsFollowingSiblings) {
  Root root;
  root.node->AddChild("a");
  IWCfgObj* b = root.node->AddChild("b");
  root.node->AddChild("c");
  IRCfgObj* bRead = nullptr;
  // AddChild returns the write face but RemoveChild takes the read face. The query converts
  // between them without adding a reference, so there is nothing to release here.
  b->QueryInterface("com.corvane.tcore.rcfgobj", reinterpret_cast<void**>(&bRead));

  Root other;
  // Removal is refused for a node that has no parent, for a child of a different tree and for
  // null.
  EXPECT_EQ(root.node->RemoveChild(other.node), -1);
  EXPECT_EQ(other.node->RemoveChild(bRead), -1);
  EXPECT_EQ(other.node->RemoveChild(nullptr), -1);

  // The test holds no reference of its own on b, so bRead is not used after this removal.
  EXPECT_EQ(root.node->RemoveChild(bRead), 0);
  std::string order;
  for (IRCfgObj* child = root.node->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
    order += child->GetName();
  }
  EXPECT_EQ(order, "ac");
  // The last pointer still works after removals at either end.
  root.node->RemoveChild(root.node->GetNode("c"));
  root.node->AddChild("d");
  EXPECT_EQ(str(root.node->GetFirstChild()->GetNextSibling()->GetName()), "d");
}

TEST(ConfigNodeTest, ReleasingTheRootFreesTheTreeAndOrphansHeldChildren) {
  CConfigNode* root = CConfigNode::New();
  root->SetName("root");
  EXPECT_EQ(root->AddRef(), 1);
  IWCfgObj* kept = root->AddChild("kept");
  // AddChild returns the new child's write face, which lets calls be chained to go one level
  // deeper.
  kept->AddChild("grandchild")->SetAttr("k", "v");
  root->AddChild("dropped")->AddChild("deep");
  IRCfgObj* keptRead = root->GetNode("kept");
  // GetNode only lends its result, but GetWriter adds a reference. The child now has two: its
  // parent's and this one.
  IWCfgObj* keptWriter = keptRead->GetWriter();  // the caller's own reference
  EXPECT_EQ(keptWriter, kept);

  EXPECT_EQ(root->Release(), 0);  // the rest of the tree goes with it (the sanitizer build sees leaks)
  // The held child survives as a root of its own, with its subtree intact.
  EXPECT_EQ(str(keptRead->GetNode("grandchild")->GetAttr("k")), "v");
  // The sibling "dropped" was destroyed with the root, so the surviving child must no longer point
  // to it.
  EXPECT_EQ(keptRead->GetNextSibling(), nullptr);
  // This was the last reference, so the count reaches 0 and the grandchild goes too.
  EXPECT_EQ(keptWriter->Release(), 0);
}

}  // namespace config_node_test
}  // namespace tcore2
