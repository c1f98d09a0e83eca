// Location sharing on the manual clock: the session's states and transitions as a table, the delayed
// observer calls, own positions and the refresh timer with the scriptable location source, the
// participant time-out, and the service's checks, receive hook and removal of idle sessions.
#include "chat/client/zc_real_time_location.h"

#include <gtest/gtest.h>

#include "chat/client/zc_real_time_location_service.h"
#include "chat/messages/zc_location_sharing_messages.h"
#include "chat/messages/zc_media_contents.h"
#include "chat/messages/zc_message.h"
#include "chat/messages/zc_user_models.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"

namespace zc_real_time_location_test {

using tavi::CLLocation;

// The chat client as the sessions see it: it records what goes out.
struct FakeClient {
  // The recording calls can come from a session's machine queue. Tests read the lists without this
  // lock, after settle() has drained the queues.
  std::mutex mutex;
  // An empty optional plays the part of nobody being signed in.
  std::optional<std::string> me = "me";
  std::vector<std::string> sent;  // "<object name>" or "ZC:RL <lat>,<lon>"
  std::vector<std::string> pushTexts;
  std::vector<std::string> inserted;
  std::vector<int64_t> deleted;
  std::vector<std::shared_ptr<ZCMessage>> posted;
  std::vector<std::string> registered;
  // The error callback of the latest send, kept so that a test can report a failure at the moment
  // it chooses. The success callback is dropped, so no send is ever confirmed.
  ZCLocationShareClient::SendError lastError;
  // The first message sent gets id 100, the next 101; clear() does not restart the count.
  int64_t nextId = 100;
  std::map<std::string, std::vector<std::string>> discussions;  // id -> members; absent: error 30001
  std::function<bool(const ZCMessage&)> member = [](const ZCMessage&) { return true; };

  // The functions capture this fake by pointer, so it has to outlive the sessions using them. In
  // the fixture it is declared before the service and thus destroyed after it.
  std::shared_ptr<ZCLocationShareClient> make() {
    auto c = std::make_shared<ZCLocationShareClient>();
    c->ownUserId = [this] {
      std::lock_guard<std::mutex> lock(mutex);
      return me;
    };
    c->send = [this](uint64_t type, const std::string& target, const std::shared_ptr<ZCMessageContent>& content,
                     const std::optional<std::string>& push, ZCLocationShareClient::SendSuccess,
                     ZCLocationShareClient::SendError error) {
      std::lock_guard<std::mutex> lock(mutex);
      std::string name = content->messageClass().objectName;
      // Positions carry their coordinates in the recorded text, so 31.25 and 121.5 become "ZC:RL
      // 31.25,121.5" and a test can tell which position went out. Other contents are recorded by
      // object name.
      if (auto* status = dynamic_cast<ZCRealTimeLocationStatusMessage*>(content.get())) {
        name += " " + tavi::format("%g,%g", status->location->coordinate.latitude,
                                   status->location->coordinate.longitude);
      }
      sent.push_back(name);
      // "-" stands for a send without push text, which keeps this list in step with `sent`.
      pushTexts.push_back(push.value_or("-"));
      lastError = std::move(error);
      auto message = std::make_shared<ZCMessage>(type, target, 1, nextId++, content);
      return message;
    };
    c->insertOutgoing = [this](uint64_t type, const std::string& target, uint64_t status,
                               const std::shared_ptr<ZCMessageContent>& content) {
      std::lock_guard<std::mutex> lock(mutex);
      // Name and status are joined, so an end notice inserted with status 30 reads "ZC:RLEnd 30"
      // in the expectations.
      inserted.push_back(content->messageClass().objectName + " " + std::to_string(status));
      auto message = std::make_shared<ZCMessage>(type, target, 1, 0, content);
      message->sentStatus = status;
      return message;
    };
    c->deleteMessages = [this](const std::vector<int64_t>& ids) {
      std::lock_guard<std::mutex> lock(mutex);
      deleted.insert(deleted.end(), ids.begin(), ids.end());
    };
    c->postReceived = [this](const std::shared_ptr<ZCMessage>& message) {
      std::lock_guard<std::mutex> lock(mutex);
      posted.push_back(message);
    };
    // Answers before it returns, so a test can check the outcome of a discussion request right
    // after making it.
    c->getDiscussion = [this](const std::string& id,
                              std::function<void(const std::shared_ptr<ZCDiscussion>&)> success,
                              std::function<void(int32_t)> error) {
      auto found = discussions.find(id);
      if (found == discussions.end()) return error(30001);
      auto discussion = std::make_shared<ZCDiscussion>();
      discussion->memberIdList = found->second;
      success(discussion);
    };
    c->registerMessageType = [this](const ZCContentClass& contentClass) {
      registered.push_back(contentClass.objectName);
    };
    c->isMember = [this](const ZCMessage& message) { return member(message); };
    return c;
  }

  // Leaves the registered names, the last error callback and the id counter alone. Tests call it
  // after the preparation, so that later expectations cover just the step under test.
  void clear() {
    std::lock_guard<std::mutex> lock(mutex);
    sent.clear(), pushTexts.clear(), inserted.clear(), deleted.clear(), posted.clear();
  }
};

// Turns each observer call into one line of text, so a test compares calls, arguments and order in
// a single list. Calls arrive on the work queue while the test thread reads, hence the lock.
class Recorder : public ZCRealTimeLocationObserver {
 public:
  void onRealTimeLocationStatusChange(int64_t status) override { add("status " + std::to_string(status)); }
  void onReceiveLocation(const CLLocation& location, const std::string& userId) override {
    add(tavi::format("location %@ %g", userId, location.coordinate.latitude));
  }
  void onParticipantsJoin(const std::string& userId) override { add("join " + userId); }
  void onParticipantsQuit(const std::string& userId) override { add("quit " + userId); }
  void onUpdateLocationFailed(const std::string& description) override { add("failed " + description); }
  void onStartRealTimeLocationFailed(int64_t messageId) override { add("start failed " + std::to_string(messageId)); }

  // Empties the list as it returns it, so the next take() shows just what came after this one.
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(calls_, {});
  }

 private:
  void add(std::string call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// The conversation is private with "u2" whoever the sender is. Handing the result straight to a
// session skips the service's membership check, which is how "u3" can act as a third participant
// there.
std::shared_ptr<ZCMessage> received(const std::string& from, std::shared_ptr<ZCMessageContent> content,
                                    uint64_t type = 1, const std::string& target = "u2", int64_t id = 7) {
  auto message = std::make_shared<ZCMessage>(type, target, 2, id, std::move(content));
  message->senderUserId = from;
  return message;
}

// The id can be chosen because a start received during a running sharing is deleted by id, and the
// tests look for that id.
std::shared_ptr<ZCMessage> start(const std::string& from, int64_t id = 7) {
  return received(from, ZCRealTimeLocationStartMessage::messageWithExtra(std::nullopt), 1, "u2", id);
}
std::shared_ptr<ZCMessage> join(const std::string& from) {
  return received(from, ZCRealTimeLocationJoinMessage::messageWithExtra(std::nullopt));
}
std::shared_ptr<ZCMessage> quit(const std::string& from) {
  return received(from, ZCRealTimeLocationQuitMessage::messageWithExtra(std::nullopt));
}
// The longitude is fixed, so the latitude alone identifies a position in the expectations.
std::shared_ptr<ZCMessage> position(const std::string& from, double latitude) {
  return received(from, ZCRealTimeLocationStatusMessage::messageWithLocation(CLLocation::withCoordinate(latitude, 121.5)));
}

// Runs a service of its own against the fake client on manual time. The main run loop and the
// location source are shared by the whole process, so both are emptied before and after each test.
class LocationShareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tavi::RunLoop::main().discardPending();
    tavi::LocationSource::shared().reset();
    tavi::LocationSource::shared().setAuthorizationStatus(tavi::CLAuthorizationStatus::AuthorizedWhenInUse);
    service = ZCRealTimeLocationService::make(fake.make());
    service->configure(true, {1, 2}, 5, 5.0, 50.0);
    // The configure call above has already registered the message types; clearing lets a test see
    // one round of registrations from its own call.
    fake.registered.clear();
  }
  void TearDown() override {
    // The order matters: waiting session events run first, then the service lets its sessions go,
    // then the main loop runs what is due, and what is still scheduled for later is thrown away
    // before the next test.
    for (auto& weak : made) {
      if (auto session = weak.lock()) session->machineQueue().drain();
    }
    service.reset();
    tavi::RunLoop::main().runPending();
    tavi::RunLoop::main().discardPending();
    tavi::LocationSource::shared().reset();
  }

  // Uses the form without configuration checks. Remembering the session weakly lets settle() drain
  // its queue without adding to the use count, which the sweep of idle sessions requires to be 1.
  std::shared_ptr<ZCRealTimeLocation> session(uint64_t type = 1, const std::string& target = "u2") {
    auto s = service->getRealTimeLocation(type, target);
    made.push_back(s);
    return s;
  }
  // Lets the machine queues, the work queue and the main loop run what they have, without moving time.
  void settle() {
    // One round is not enough, because work moves between the queues: an event on a machine queue
    // can leave work for the main loop, which can raise a further event. Four rounds let such
    // chains finish.
    for (int i = 0; i < 4; ++i) {
      for (auto& weak : made) {
        if (auto s = weak.lock()) s->machineQueue().drain();
      }
      service->workQueue().drain();
      tavi::RunLoop::main().runPending();
    }
  }
  void wait(double seconds) {
    // Events already queued have to be handled before time moves, so that the timers they start
    // count from now. The second settle handles what those timers raised.
    settle();
    tavi::RunLoop::main().runFor(seconds);
    settle();
  }
  void deliver(double latitude) {
    // The source is shared, so the position goes to whichever session is taking updates, not to a
    // named one.
    tavi::LocationSource::shared().deliver(CLLocation::withCoordinate(latitude, 121.5));
    settle();
  }

  // Declared first, so manual time is in force before the service is made and lasts until the
  // other members are gone.
  tavi::ScopedManualClock clock_;
  FakeClient fake;
  std::shared_ptr<ZCRealTimeLocationService> service;
  std::vector<std::weak_ptr<ZCRealTimeLocation>> made;
};

TEST_F(LocationShareTest, TransitionsOfEveryStateFollowTheTable) {
  using Step = std::function<void(ZCRealTimeLocation&)>;
  Step doStart = [](ZCRealTimeLocation& s) { s.startRealTimeLocation(); };
  Step doJoin = [](ZCRealTimeLocation& s) { s.joinRealTimeLocation(); };
  Step doQuit = [](ZCRealTimeLocation& s) { s.quitRealTimeLocation(); };
  // The step keeps its own reference to the message, so it can be stored in the tables and run
  // later.
  auto got = [](std::shared_ptr<ZCMessage> m) { return Step([m](ZCRealTimeLocation& s) { s.onReveiveLocationShareMessage(m); }); };
  Step shutDown = [](ZCRealTimeLocation& s) { s.shutDownRealTimeLocation(std::string("bye")); };

  // How each starting state is reached in the private conversation with u2.
  std::map<std::string, std::vector<Step>> reach = {
      {"idleState", {}},
      {"onGoingState", {doStart}},
      {"connectedState", {doStart, got(join("u2"))}},
      {"incommingState", {got(start("u2"))}},
  };
  // The expected values cover the single step after the starting state was reached. Participants
  // are compared in order of joining: {"me", "u2"} when the own user started, {"u2", "me"} when
  // joining the sharing of u2.
  struct Case {
    std::string from;
    std::string what;
    Step step;
    std::string state;
    std::vector<std::string> sent;
    std::vector<std::string> participants;
    std::vector<std::string> inserted;
    std::vector<int64_t> deleted;
    size_t posted;
  };
  // Just the first start of a sharing is shown to the application. With the own user already
  // sharing, a received start with id 42 still makes u2 a participant and leads to connectedState,
  // but the message is deleted, giving {42} and nothing posted. An end notice is inserted and
  // posted when the last participant leaves, not when a connected user quits while others go on.
  std::vector<Case> cases = {
      {"idleState", "start", doStart, "onGoingState", {"ZC:RLStart"}, {"me"}, {}, {}, 1},
      {"idleState", "join behaves as start", doJoin, "onGoingState", {"ZC:RLStart"}, {"me"}, {}, {}, 1},
      {"idleState", "received start is shown", got(start("u2")), "incommingState", {}, {"u2"}, {}, {}, 1},
      {"idleState", "received join", got(join("u2")), "incommingState", {}, {"u2"}, {}, {}, 0},
      {"idleState", "received position", got(position("u2", 31.2)), "incommingState", {}, {"u2"}, {}, {}, 0},
      {"idleState", "quit is unhandled", doQuit, "idleState", {}, {}, {}, {}, 0},
      {"idleState", "received quit is unhandled", got(quit("u2")), "idleState", {}, {}, {}, {}, 0},
      {"idleState", "shut down changes nothing", shutDown, "idleState", {}, {}, {}, {}, 0},
      {"onGoingState", "second start sends nothing", doStart, "onGoingState", {}, {"me"}, {}, {}, 0},
      {"onGoingState", "quit ends", doQuit, "endState", {"ZC:RLQuit"}, {}, {"ZC:RLEnd 30"}, {}, 1},
      {"onGoingState", "received start is deleted", got(start("u2", 42)), "connectedState", {}, {"me", "u2"}, {}, {42}, 0},
      {"onGoingState", "received join", got(join("u2")), "connectedState", {}, {"me", "u2"}, {}, {}, 0},
      {"onGoingState", "received position", got(position("u2", 1)), "connectedState", {}, {"me", "u2"}, {}, {}, 0},
      {"onGoingState", "received quit is unhandled", got(quit("u2")), "onGoingState", {}, {"me"}, {}, {}, 0},
      {"onGoingState", "shut down changes nothing", shutDown, "onGoingState", {}, {"me"}, {}, {}, 0},
      {"connectedState", "start: already started", doStart, "connectedState", {}, {"me", "u2"}, {}, {}, 0},
      {"connectedState", "join is unhandled", doJoin, "connectedState", {}, {"me", "u2"}, {}, {}, 0},
      {"connectedState", "quit", doQuit, "incommingState", {"ZC:RLQuit"}, {"u2"}, {}, {}, 0},
      {"connectedState", "last other quits: back to sharing alone", got(quit("u2")), "onGoingState", {}, {"me"}, {}, {}, 0},
      {"connectedState", "a third joins", got(join("u3")), "connectedState", {}, {"me", "u2", "u3"}, {}, {}, 0},
      {"connectedState", "received start is deleted", got(start("u3", 43)), "connectedState", {}, {"me", "u2", "u3"}, {}, {43}, 0},
      {"incommingState", "start joins", doStart, "connectedState", {"ZC:RLJoin"}, {"u2", "me"}, {}, {}, 0},
      {"incommingState", "join", doJoin, "connectedState", {"ZC:RLJoin"}, {"u2", "me"}, {}, {}, 0},
      {"incommingState", "quit is unhandled", doQuit, "incommingState", {}, {"u2"}, {}, {}, 0},
      {"incommingState", "second start is deleted", got(start("u3", 44)), "incommingState", {}, {"u2", "u3"}, {}, {44}, 0},
      {"incommingState", "last one quits: end notice", got(quit("u2")), "endState", {}, {}, {"ZC:RLEnd 30"}, {}, 1},
      {"incommingState", "a stranger quits", got(quit("u9")), "incommingState", {}, {"u2"}, {}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from + ": " + c.what);
    // A new service for each case gives a session in idleState that carries nothing over from the
    // case before.
    service = ZCRealTimeLocationService::make(fake.make());
    service->configure(true, {1, 2}, 5, 5.0, 50.0);
    made.clear();
    auto s = session();
    // Settling after each step matters, since what an event does depends on the state the previous
    // one led to.
    for (const auto& step : reach[c.from]) step(*s), settle();
    // Stops here if the preparation went wrong. A misspelt state name is caught too: reach[] would
    // add an empty list for it and the session would still be in idleState.
    ASSERT_EQ(s->currentStateName(), c.from);
    fake.clear();
    c.step(*s);
    settle();
    EXPECT_EQ(s->currentStateName(), c.state);
    EXPECT_EQ(fake.sent, c.sent);
    EXPECT_EQ(s->getParticipants(), c.participants);
    EXPECT_EQ(fake.inserted, c.inserted);
    EXPECT_EQ(fake.deleted, c.deleted);
    EXPECT_EQ(fake.posted.size(), c.posted);
    wait(1);  // the delayed status calls, before the next case's session
  }
}

TEST_F(LocationShareTest, StartIsSentWithItsPushTextAndShownAsSent) {
  auto s = session();
  s->startRealTimeLocation();
  settle();
  ASSERT_EQ(fake.pushTexts, std::vector<std::string>{"你收到一条位置共享消息"});
  // An assertion that ends the test, because the lines below read the first element.
  ASSERT_EQ(fake.posted.size(), 1u);
  // The fake never confirms a send, so the start has to be posted with status 30 without waiting
  // for the success callback.
  EXPECT_EQ(fake.posted[0]->sentStatus, 30u);
  EXPECT_EQ(fake.posted[0]->content->messageClass().objectName, "ZC:RLStart");
}

TEST_F(LocationShareTest, ObserversHearTheStatusHalfASecondAfterTheStateWasEntered) {
  auto recorder = std::make_shared<Recorder>();
  auto s = session();
  s->addRealTimeLocationObserver(recorder);
  // The two waits enclose the half second: nothing at 0.49 s, the call at 0.51 s. The status 0
  // comes from entering idleState when the session was made.
  wait(0.49);
  EXPECT_TRUE(recorder->take().empty());
  wait(0.02);
  EXPECT_EQ(recorder->take(), std::vector<std::string>{"status 0"});

  // settle() moves no time, so this separates the two kinds of call: the join is told at once, the
  // status half a second later.
  s->startRealTimeLocation();
  settle();
  EXPECT_EQ(recorder->take(), std::vector<std::string>{"join me"});
  wait(0.5);
  EXPECT_EQ(recorder->take(), std::vector<std::string>{"status 2"});

  // Quitting passes through the end state, whose idle status is told once.
  s->quitRealTimeLocation();
  wait(0.5);
  EXPECT_EQ(recorder->take(), (std::vector<std::string>{"quit me", "status 0"}));
  EXPECT_EQ(s->getStatus(), ZCLocationShareStatusIdle);

  s->removeRealTimeLocationObserver(recorder);
  // The start is real and the wait is longer than the status delay, so an observer still in the
  // list would be called here.
  s->startRealTimeLocation();
  wait(1);
  EXPECT_TRUE(recorder->take().empty());
}

TEST_F(LocationShareTest, OwnPositionsAreSentEachPeriodAndAtOnceToANewcomer) {
  auto recorder = std::make_shared<Recorder>();
  auto s = session();
  s->addRealTimeLocationObserver(recorder);
  s->startRealTimeLocation();
  settle();
  // While the own user shares alone, a position is stored but not sent on delivery. It goes out
  // with the refresh tick at 5 s, which is why exactly one follows the start in the list.
  deliver(31.25);
  EXPECT_EQ(s->getLocation("me")->coordinate.latitude, 31.25);
  wait(5);
  EXPECT_EQ(fake.sent, (std::vector<std::string>{"ZC:RLStart", "ZC:RL 31.25,121.5"}));
  recorder->take();
  fake.clear();

  // A position from a newcomer: connected, own position at once (entering the state sends it too).
  s->onReveiveLocationShareMessage(position("u2", 10));
  settle();
  EXPECT_EQ(s->currentStateName(), "connectedState");
  EXPECT_EQ(fake.sent, (std::vector<std::string>{"ZC:RL 31.25,121.5"}));
  fake.clear();
  // A third user's first position makes one more at once; a known one's does not.
  s->onReveiveLocationShareMessage(position("u3", 11));
  settle();
  s->onReveiveLocationShareMessage(position("u3", 12));
  settle();
  EXPECT_EQ(fake.sent, (std::vector<std::string>{"ZC:RL 31.25,121.5"}));
  // A newcomer's first position gives two calls, the join before the location; the second position
  // of u3 gives just the location.
  EXPECT_EQ(recorder->take(), (std::vector<std::string>{"join u2", "location u2 10", "join u3", "location u3 11",
                                                       "location u3 12"}));

  // A platform failure while sharing reaches the observers.
  tavi::LocationSource::shared().fail(2);
  settle();
  settle();
  EXPECT_EQ(recorder->take(), std::vector<std::string>{"failed location error 2"});
}

TEST_F(LocationShareTest, UpdatesStopWhileOnlyOthersShareAndLatePositionsStopThem) {
  auto s = session();
  s->onReveiveLocationShareMessage(start("u2"));
  settle();
  EXPECT_EQ(s->currentStateName(), "incommingState");
  s->joinRealTimeLocation();
  settle();
  // The own position is stored while connected, so its absence further down shows that quitting
  // removed it.
  deliver(5);
  EXPECT_TRUE(s->getLocation("me"));
  s->quitRealTimeLocation();  // back to incoming: own updates stop
  settle();
  fake.clear();
  // Arrives after the quit, with u2 still sharing: it may neither be stored as the own position
  // nor be sent.
  deliver(6);
  EXPECT_FALSE(s->getLocation("me"));
  EXPECT_TRUE(fake.sent.empty());
}

TEST_F(LocationShareTest, ASilentParticipantTimesOutOnlyAfterMoreThanTheTimeOut) {
  auto recorder = std::make_shared<Recorder>();
  auto s = session();
  s->addRealTimeLocationObserver(recorder);
  s->onReveiveLocationShareMessage(position("u2", 1));
  wait(15);  // ticks at 5, 10, 15: exactly 15 s old stays
  EXPECT_EQ(s->getParticipants(), std::vector<std::string>{"u2"});
  recorder->take();
  // The tick at 20 s finds a position 20 s old, more than the 15 allowed, and removes u2. As u2
  // was the last participant, this ends the sharing just as a received quit would, end notice
  // included.
  wait(5);
  EXPECT_TRUE(s->getParticipants().empty());
  EXPECT_EQ(s->currentStateName(), "endState");
  EXPECT_EQ(fake.inserted, std::vector<std::string>{"ZC:RLEnd 30"});
  // Long enough for the delayed status call that follows entering endState.
  wait(1);
  EXPECT_EQ(recorder->take(), (std::vector<std::string>{"quit u2", "status 0"}));
}

TEST_F(LocationShareTest, AFailedStartIsToldAfterAFifthOfASecondAndEndsTheSharing) {
  auto recorder = std::make_shared<Recorder>();
  auto s = session();
  s->addRealTimeLocationObserver(recorder);
  // Lets the status call of the new session arrive and be discarded, so the lists below hold
  // nothing but the failed start.
  wait(1);
  recorder->take();
  s->startRealTimeLocation();
  settle();
  // Reports the failure by hand, with the id the fake gave the first message it sent.
  fake.lastError(30001, 100);
  settle();
  EXPECT_EQ(s->currentStateName(), "endState");
  // I stay a participant of the ended session, so the next start announces no join of mine.
  EXPECT_EQ(s->getParticipants(), std::vector<std::string>{"me"});
  // Together the waits enclose 0.2 s, counted from the failure. No status call is listed, as those
  // take half a second and just 0.21 s have passed.
  wait(0.19);
  EXPECT_EQ(recorder->take(), std::vector<std::string>{"join me"});
  wait(0.02);
  EXPECT_EQ(recorder->take(), std::vector<std::string>{"start failed 100"});
}

TEST_F(LocationShareTest, WithoutASignedInUserOwnActionsAreIgnored) {
  // Has to happen before the actions, which need the own user id to have any effect.
  fake.me.reset();
  auto s = session();
  s->startRealTimeLocation();
  s->joinRealTimeLocation();
  settle();
  EXPECT_EQ(s->currentStateName(), "idleState");
  EXPECT_TRUE(fake.sent.empty());
  EXPECT_TRUE(s->getParticipants().empty());
}

TEST_F(LocationShareTest, RequestsAreCheckedAgainstTheConfiguration) {
  // Five and six members lie on either side of the limit of 5. "dx" is left out, so the fake
  // answers its lookup with an error.
  fake.discussions["d5"] = {"a", "b", "c", "d", "e"};
  fake.discussions["d6"] = {"a", "b", "c", "d", "e", "f"};
  struct Case {
    std::string what;
    bool configured;
    int64_t maximum;
    uint64_t type;
    std::string target;
    std::string result;
  };
  // Numbers after "error" are the service's codes. The lookup failure 30001 of the fake shows up
  // as 3, and the limit case uses a private conversation to show that the limit check is not
  // confined to discussions.
  std::vector<Case> cases = {
      {"not configured", false, 5, 1, "u2", "error 0"},
      {"group", true, 5, 3, "g1", "error 1"},
      {"private", true, 5, 1, "u2", "session 1u2"},
      {"discussion of 5", true, 5, 2, "d5", "session 2d5"},
      {"discussion of 6", true, 5, 2, "d6", "error 2"},
      {"discussion unknown", true, 5, 2, "dx", "error 3"},
      {"limit below 1", true, 0, 1, "u2", "error 33003"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    service->configure(c.configured, {1, 2}, c.maximum, 5.0, 50.0);
    // Would remain if neither callback ran, so a request left unanswered fails the comparison as
    // well.
    std::string result = "none";
    service->getRealTimeLocation(
        c.type, c.target,
        [&](const std::shared_ptr<ZCRealTimeLocation>& s) {
          made.push_back(s);
          result = "session " + std::to_string(s->conversationType()) + s->targetId();
        },
        [&](int64_t code) { result = "error " + std::to_string(code); });
    EXPECT_EQ(result, c.result);
  }
}

TEST_F(LocationShareTest, OneSessionPerConversationAndConfigurationReachesExistingOnes) {
  // The signal comes before anybody asked for a session, so the hook has to make it. The sweep
  // inside session() must then spare it, because its join is still waiting or u2 already takes
  // part.
  EXPECT_TRUE(service->onReceived(join("u2")));
  auto first = session();
  settle();
  EXPECT_EQ(first->getParticipants(), std::vector<std::string>{"u2"});  // made by the received join
  std::shared_ptr<ZCRealTimeLocation> second;
  service->getRealTimeLocation(1, "u2", [&](const std::shared_ptr<ZCRealTimeLocation>& s) { second = s; }, nullptr);
  EXPECT_EQ(first, second);

  service->configure(true, {1, 2}, 5, 8.0, 2.0);
  EXPECT_EQ(first->refreshTimeInterval(), 8.0);
  EXPECT_EQ(first->distanceFilter(), 10.0);  // below 5 reads as 10
  // One round of names in the order configure registers them; SetUp discarded its own round. The
  // end notice belongs to them although the hook does not take it.
  EXPECT_EQ(fake.registered,
            (std::vector<std::string>{"ZC:RLStart", "ZC:RLQuit", "ZC:RL", "ZC:RLJoin", "ZC:RLEnd"}));
}

TEST_F(LocationShareTest, TheHookTakesSignalsOfMembersOnly) {
  fake.member = [](const ZCMessage& m) { return m.senderUserId != "stranger"; };
  struct Case {
    std::string what;
    std::shared_ptr<ZCMessage> message;
    bool consumed;
    size_t sessions;
  };
  auto end = received("u2", ZCRealTimeLocationEndMessage::messageWithExtra(std::nullopt));
  auto text = received("u2", ZCTextMessage::messageWithContent("hi"));
  // The cases share one service, so the last column is a running total. The stranger's signal is
  // consumed yet leaves it at 0, and the member's join raises it to 1.
  std::vector<Case> cases = {
      {"end notice reaches the application", end, false, 0},
      {"other content", text, false, 0},
      {"signal from someone outside the conversation", received("stranger", ZCRealTimeLocationJoinMessage::messageWithExtra(std::nullopt), 1, "stranger"), true, 0},
      {"signal of a member", join("u2"), true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(service->onReceived(c.message), c.consumed);
    EXPECT_EQ(service->sessionCount(), c.sessions);
  }
  // The hook made this session, so the fixture does not know it yet; adding it lets TearDown drain
  // its queue.
  made.push_back(service->getRealTimeLocation(1, "u2"));
}

TEST_F(LocationShareTest, IdleSessionsNobodyUsesAreDroppedWithoutSendingAnything) {
  {
    // The inner block lets go of the test's pointer. With it still held, the use count would be
    // above 1 and the sweep would pass the session over.
    auto released = session(1, "u2");
    settle();
  }
  auto watched = session(1, "u3");
  watched->addRealTimeLocationObserver(std::make_shared<Recorder>());
  {
    // An ended session counts as unused too, once its last participant has left and nobody holds
    // it.
    auto ended = session(1, "u4");
    ended->onReveiveLocationShareMessage(start("u4"));
    settle();
    ended->onReveiveLocationShareMessage(quit("u4"));
    settle();
    EXPECT_EQ(ended->currentStateName(), "endState");
  }
  // The ended sharing has inserted its end notice by now; clearing makes the checks below speak
  // for the sweep alone.
  fake.clear();
  {
    auto busy = session(1, "u5");
    busy->startRealTimeLocation();  // not handled yet: the session must stay
  }
  // Called before settle(), so the start of u5 may still be waiting. That event, or the sharing it
  // began, has to protect the session, although nothing but the map holds it.
  service->removeIdleSessions();
  EXPECT_EQ(service->sessionCount(), 2u);  // the watched one and the busy one
  settle();
  service->removeIdleSessions();
  EXPECT_EQ(service->sessionCount(), 2u);  // the busy one now shares
  // The one message is the start of u5: dropping the other sessions sent no quit and inserted no
  // end notice.
  EXPECT_EQ(fake.sent, std::vector<std::string>{"ZC:RLStart"});
  EXPECT_TRUE(fake.inserted.empty());
  watched->removeRealTimeLocationObserver(nullptr);
}

TEST_F(LocationShareTest, OwnPositionsFollowTheLocationAuthorisation) {
  using tavi::CLAuthorizationStatus;
  struct Case {
    std::string what;
    CLAuthorizationStatus status;
    CLAuthorizationStatus answer;  // to the session's request while not determined
    bool positioned;
  };
  // The answer counts just for the first two cases. In the others it contradicts the status, so a
  // session that acted on a needless request would give the wrong result.
  std::vector<Case> cases = {
      {"asked and allowed while in use", CLAuthorizationStatus::NotDetermined, CLAuthorizationStatus::AuthorizedWhenInUse, true},
      {"asked and refused", CLAuthorizationStatus::NotDetermined, CLAuthorizationStatus::Denied, false},
      {"always", CLAuthorizationStatus::AuthorizedAlways, CLAuthorizationStatus::Denied, true},
      {"refused", CLAuthorizationStatus::Denied, CLAuthorizationStatus::AuthorizedWhenInUse, false},
      {"restricted", CLAuthorizationStatus::Restricted, CLAuthorizationStatus::AuthorizedWhenInUse, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tavi::LocationSource::shared().reset();
    tavi::LocationSource::shared().setAuthorizationStatus(c.status);
    tavi::LocationSource::shared().setAnswerToRequest(c.answer);
    auto recorder = std::make_shared<Recorder>();
    // A new target for each case gives a new session: "a0", "a1" and so on.
    auto s = session(1, "a" + std::to_string(n++));
    s->addRealTimeLocationObserver(recorder);
    s->startRealTimeLocation();
    settle();
    deliver(30);
    EXPECT_EQ(s->getLocation("me").has_value(), c.positioned);
    // Removes the start, so the count after one refresh period is of positions alone.
    fake.clear();
    wait(5);
    // Refused: no position is sent and nothing is reported beyond the sharing itself.
    EXPECT_EQ(fake.sent.size(), c.positioned ? 1u : 0u);
    for (const auto& call : recorder->take()) EXPECT_EQ(call.find("failed"), std::string::npos) << call;
    // Ends this sharing, so that its updates and timer do not run on into the next case.
    s->quitRealTimeLocation();
    settle();
  }
}

}  // namespace zc_real_time_location_test
