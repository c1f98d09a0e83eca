/*
 * Checks the class registry with a small hierarchy registered under names starting with "RT". The
 * registry is shared by the whole process and has no call to remove a class, so tests register the
 * common classes once and use separate names for their own. The depth() values tell which C++
 * class a factory really made.
 */
#include "platform/foundation/class_registry.h"

#include <gtest/gtest.h>

#include <thread>

namespace tavi {
namespace {

// A small hierarchy like the screens': an abstract root, a base screen, two screens, and a screen
// subclass that nobody registered.
class RegistryTestResponder : public Object {
 public:
  // Pure virtual, so the class is abstract and factoryOf() gives it an empty factory.
  virtual int depth() const = 0;
};
class RegistryTestBaseScreen : public RegistryTestResponder {
 public:
  int depth() const override { return 1; }
};
class RegistryTestLogin : public RegistryTestBaseScreen {
 public:
  int depth() const override { return 2; }
};
class RegistryTestNeedsArgument : public RegistryTestBaseScreen {
 public:
  // The only constructor takes an argument, so this class too is registered without a factory.
  explicit RegistryTestNeedsArgument(int) {}
};
// Left unregistered on purpose; its C++ base is registered, which must not lend it a name or a
// kind.
class RegistryTestUnregistered : public RegistryTestLogin {};
class RegistryTestOther : public Object {};

void registerTestClasses() {
  // The static initializer runs once per process, so each test can call this first and does not
  // depend on which tests ran before it.
  [[maybe_unused]] static bool once = [] {
    // Subclasses first: a chain may name a superclass that registers later.
    registerClass<RegistryTestLogin>("RTLoginViewController", "RTBaseViewController");
    registerClass<RegistryTestNeedsArgument>("RTNeedsArgument", "RTBaseViewController");
    registerClass<RegistryTestBaseScreen>("RTBaseViewController", "RTResponder");
    registerClass<RegistryTestResponder>("RTResponder");
    registerClass<RegistryTestOther>("RTOther");
    return true;
  }();
}

TEST(ClassRegistryTest, CreatesByNameAndAnswersNamesAndKinds) {
  registerTestClasses();
  // The template argument is the base screen, while the object made is a RegistryTestLogin;
  // depth() 2 below proves it.
  auto login = createObject<RegistryTestBaseScreen>("RTLoginViewController");
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(login->depth(), 2);
  EXPECT_EQ(login->className(), "RTLoginViewController");
  EXPECT_TRUE(login->isKindOfClass("RTLoginViewController"));
  EXPECT_TRUE(login->isKindOfClass("RTBaseViewController"));
  EXPECT_TRUE(login->isKindOfClass("RTResponder"));
  EXPECT_FALSE(login->isKindOfClass("RTOther"));
  EXPECT_TRUE(login->isMemberOfClass("RTLoginViewController"));
  EXPECT_FALSE(login->isMemberOfClass("RTBaseViewController"));

  auto& registry = ClassRegistry::shared();
  EXPECT_EQ(registry.superclassName("RTLoginViewController"), "RTBaseViewController");
  EXPECT_EQ(registry.superclassName("RTResponder"), "");
  EXPECT_EQ(registry.superclassName("RTMissing"), std::nullopt);
  // The chain goes from RTNeedsArgument through RTBaseViewController to RTResponder, although the
  // superclasses were registered later.
  EXPECT_TRUE(registry.isSubclassOf("RTNeedsArgument", "RTResponder"));
  EXPECT_FALSE(registry.isSubclassOf("RTResponder", "RTLoginViewController"));
}

TEST(ClassRegistryTest, RefusesWhatCannotBeMade) {
  registerTestClasses();
  auto& registry = ClassRegistry::shared();
  EXPECT_TRUE(registry.containsClass("RTResponder"));
  EXPECT_EQ(registry.createObject("RTResponder"), nullptr);      // abstract
  EXPECT_EQ(registry.createObject("RTNeedsArgument"), nullptr);  // no default constructor
  EXPECT_EQ(registry.createObject("RTMissing"), nullptr);
  EXPECT_EQ(registry.createObject(""), nullptr);
  EXPECT_EQ(createObject<RegistryTestBaseScreen>("RTOther"), nullptr);  // wrong kind
  EXPECT_NE(createObject<Object>("RTOther"), nullptr);
}

TEST(ClassRegistryTest, TheFirstRegistrationOfANameWins) {
  registerTestClasses();
  // The first call is refused for a taken name, the second for an empty one. The checks after them
  // show that the former superclass and factory are still in place.
  EXPECT_FALSE(registerClass<RegistryTestOther>("RTLoginViewController", "RTOther"));
  EXPECT_FALSE(registerClass<RegistryTestOther>(""));
  EXPECT_EQ(ClassRegistry::shared().superclassName("RTLoginViewController"), "RTBaseViewController");
  EXPECT_NE(createObject<RegistryTestLogin>("RTLoginViewController"), nullptr);
}

// A test's stand-in over a registered screen lasts as long as its override; stand-ins over one
// name end in reverse, and one over an unknown name leaves it unknown again.
TEST(ClassRegistryTest, AnOverrideHoldsANameForAWhileAndThenGivesTheFormerBack) {
  registerTestClasses();
  class StandIn : public RegistryTestBaseScreen {
   public:
    int depth() const override { return 7; }
  };
  // Inherits depth() 1 from the base screen, which sets it apart from StandIn with 7 and the real
  // login screen with 2.
  class SecondStandIn : public RegistryTestBaseScreen {};
  auto& registry = ClassRegistry::shared();
  {
    auto first = overrideClass<StandIn>("RTLoginViewController", "RTBaseViewController");
    auto standIn = createObject<RegistryTestBaseScreen>("RTLoginViewController");
    ASSERT_NE(standIn, nullptr);
    EXPECT_EQ(standIn->depth(), 7);
    EXPECT_EQ(standIn->className(), "RTLoginViewController");
    {
      auto second = overrideClass<SecondStandIn>("RTLoginViewController", "RTBaseViewController");
      EXPECT_EQ(createObject<RegistryTestBaseScreen>("RTLoginViewController")->depth(), 1);
    }
    EXPECT_EQ(createObject<RegistryTestBaseScreen>("RTLoginViewController")->depth(), 7);
    // Declared after `first`, so it is destroyed before it. StandIn answers to this name
    // meanwhile, and then to RTLoginViewController again until `first` ends too.
    auto unknown = overrideClass<StandIn>("RTOverriddenOnly", "RTBaseViewController");
    EXPECT_TRUE(registry.containsClass("RTOverriddenOnly"));
  }
  EXPECT_FALSE(registry.containsClass("RTOverriddenOnly"));
  auto login = createObject<RegistryTestBaseScreen>("RTLoginViewController");
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(login->depth(), 2);
  EXPECT_EQ(login->className(), "RTLoginViewController");
  EXPECT_EQ(registry.superclassName("RTLoginViewController"), "RTBaseViewController");
}

TEST(ClassRegistryTest, UnregisteredClassesAnswerTheirTypeName) {
  registerTestClasses();
  RegistryTestUnregistered object;
  std::string name = object.className();
  // Only a part of the name is compared, because the demangled form also carries the enclosing
  // namespaces.
  EXPECT_NE(name.find("RegistryTestUnregistered"), std::string::npos) << name;
  // Kinds follow registered names alone: the type name has no entry, so the walk stops at once
  // despite the C++ base class.
  EXPECT_FALSE(object.isKindOfClass("RTLoginViewController"));
}

TEST(ClassRegistryTest, CycleInChainsDoesNotHang) {
  class A : public Object {};
  class B : public Object {};
  // Each class names the other as its superclass. Registration accepts this, so the walk itself
  // has to end.
  registerClass<A>("RTCycleA", "RTCycleB");
  registerClass<B>("RTCycleB", "RTCycleA");
  EXPECT_TRUE(ClassRegistry::shared().isSubclassOf("RTCycleA", "RTCycleB"));
  // The name is not in the cycle, so the walk goes round until its step limit, the number of
  // registered classes, and then answers false.
  EXPECT_FALSE(ClassRegistry::shared().isSubclassOf("RTCycleA", "RTNowhere"));
}

TEST(ClassRegistryTest, RegistersAndCreatesFromManyThreads) {
  registerTestClasses();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      // Local is one C++ type for all four threads, registered under four names. Which name its
      // objects would answer depends on the thread that came first, so only the names are checked.
      class Local : public Object {};
      registerClass<Local>("RTThread" + std::to_string(t), "RTOther");
      // With four threads this makes 200 objects while other threads may be registering, so
      // lookups and insertions can meet.
      for (int i = 0; i < 50; ++i) {
        auto login = createObject<RegistryTestLogin>("RTLoginViewController");
        EXPECT_EQ(login->className(), "RTLoginViewController");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Checked after all joins, so each registration is complete.
  for (int t = 0; t < 4; ++t) EXPECT_TRUE(ClassRegistry::shared().isSubclassOf("RTThread" + std::to_string(t), "RTOther"));
}

}  // namespace
}  // namespace tavi
