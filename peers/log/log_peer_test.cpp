/*
 * Checks the log service at two levels: the form and record readers called directly, then a
 * running LogPeer reached through real HTTPS posts. Each LogPeerTest case starts its own peer with
 * recording on, posts to it through a client that checks the certificate, and compares the answer
 * the client got with what the peer recorded. Answers are scripted before the post they are meant
 * for, because queued answers are used up in order and the default covers the rest.
 */
#include "peers/log/log_peer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "peers/http/hostile_input_testing.h"

namespace logpeer {
namespace {

// A trailing "&" adds no empty pair, "+" reads as a space, and only the first "=" splits a pair,
// so "k=a=b" gives k the value "a=b". An empty body is a valid form without pairs.
TEST(LogFormTest, ReadsPairsAsTheWireDescribesThem) {
  struct Case {
    const char* body;
    FormFields fields;
  } cases[] = {
      {"a=1&", {{"a", "1"}}},
      {"a=1&b=&c=x+y%2B%26%3D%25&", {{"a", "1"}, {"b", ""}, {"c", "x y+&=%"}}},
      {"k=%E5%A1%94%0A", {{"k", "塔\n"}}},
      {"k=a=b", {{"k", "a=b"}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    auto fields = readForm(c.body);
    ASSERT_TRUE(fields.has_value()) << c.body;
    EXPECT_EQ(*fields, c.fields) << c.body;
  }
  // In order: an escape cut short, an escape that is not hexadecimal, and a pair without "=", once
  // closed by "&" and once at the end. A refusal must also give its reason.
  for (const char* broken : {"a=%4", "a=%zz&", "novalue&", "a=1&b"}) {
    std::string problem;
    EXPECT_FALSE(readForm(broken, &problem).has_value()) << broken;
    EXPECT_FALSE(problem.empty());
  }
}

TEST(LogFormTest, RecordsAreObjectsOfTexts) {
  auto records = readRecords("[\n  {\"type\": \"PAGE\", \"other\": \"{}\"},\n  {\"a\": \"\"}\n]");
  ASSERT_TRUE(records.has_value());
  ASSERT_EQ(records->size(), 2u);
  EXPECT_EQ((*records)[0].at("type"), "PAGE");
  EXPECT_EQ((*records)[1].at("a"), "");
  // No JSON at all, an object instead of a list, an element that is no object, members that are a
  // number or null, and a list that never closes. An empty list, checked below, is still readable.
  for (const char* broken : {"", "{}", "[1]", "[{\"age\": 30}]", "[{\"a\": \"x\"}", "[{\"a\":null}]"}) {
    EXPECT_FALSE(readRecords(broken).has_value()) << broken;
  }
  EXPECT_TRUE(readRecords("[]").has_value());
}

class LogPeerTest : public ::testing::Test {
 protected:
  void SetUp() override { peer.setRecording(true); }

  // Every post uses a new client, so a connection the peer dropped is not carried into the next
  // post. The result is empty when no answer came; callers check that before they read the status.
  httplib::Result post(const std::string& body, const std::string& path = kLogStoragePath) {
    httplib::SSLClient client("127.0.0.1", peer.port());
    client.set_ca_cert_path(peer.caCertificatePath().c_str());
    client.enable_server_certificate_verification(true);
    client.set_read_timeout(30, 0);
    return client.Post(path.c_str(), body, "application/x-www-form-urlencoded");
  }

  static constexpr char kBody[] =
      "appKey=K&secretCode=com.tavi.client&platform=IOS&event=%5B%7B%22type%22%3A%22PAGE%22%2C%22pageId%22%3A%22"
      "LoginViewOpen%22%7D%5D&";

  LogPeer peer;
};

TEST_F(LogPeerTest, RecordsEveryPostWithItsFieldsAndRecords) {
  ASSERT_TRUE(peer.isRunning());
  auto answer = post(kBody);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  auto posts = peer.posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_TRUE(posts[0].readable) << posts[0].problem;
  EXPECT_EQ(posts[0].body, kBody);
  EXPECT_EQ(posts[0].appKey, "K");
  EXPECT_EQ(posts[0].secretCode, "com.tavi.client");
  EXPECT_EQ(posts[0].platform, "IOS");
  EXPECT_EQ(posts[0].event, "[{\"type\":\"PAGE\",\"pageId\":\"LoginViewOpen\"}]");
  ASSERT_EQ(posts[0].records.size(), 1u);
  EXPECT_EQ(posts[0].records[0].at("pageId"), "LoginViewOpen");
  EXPECT_EQ(posts[0].status, 200);
  EXPECT_EQ(peer.acceptedRecords().size(), 1u);
}

TEST_F(LogPeerTest, UnreadableBodiesGet400AndAreRecorded) {
  // In order: no event, an event list holding a number, appKey given twice, and a broken escape.
  for (const char* body : {"appKey=K&secretCode=S&platform=IOS&", "appKey=K&secretCode=S&platform=IOS&event=%5B1%5D&",
                           "appKey=K&appKey=K&secretCode=S&platform=IOS&event=%5B%5D&", "event=%ZZ&"}) {
    auto answer = post(body);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400) << body;
  }
  auto posts = peer.posts();
  ASSERT_EQ(posts.size(), 4u);
  for (const LogPost& post : posts) {
    EXPECT_FALSE(post.readable);
    EXPECT_FALSE(post.problem.empty());
    EXPECT_EQ(post.status, 400);
  }
  EXPECT_TRUE(peer.records().empty());
}

TEST_F(LogPeerTest, ScriptedAnswers) {
  peer.answerNext(LogAnswer::withStatus(503));
  peer.answerNext(LogAnswer::dropped());
  peer.setDefaultAnswer(LogAnswer::withStatus(201));
  auto first = post(kBody);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 503);
  auto second = post(kBody);
  EXPECT_TRUE(!second || second->body.size() != 16);  // closed without a whole answer
  auto third = post(kBody);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->status, 201);
  auto wrongPath = post(kBody, "/elsewhere");
  ASSERT_TRUE(wrongPath);
  EXPECT_EQ(wrongPath->status, 404);
  EXPECT_EQ(peer.postCount(), 4u);
  // None of the four was answered with exactly 200; the 201 does not count as accepted.
  EXPECT_TRUE(peer.acceptedRecords().empty());
  // One record from each of the three posts to the endpoint, the dropped one included. The post to
  // the other path adds none.
  EXPECT_EQ(peer.records().size(), 3u);
}

TEST_F(LogPeerTest, SilentAnswersWaitForRelease) {
  peer.answerNext(LogAnswer::silent());
  std::thread poster([this] {
    auto answer = post(kBody);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
  });
  // Waits for the arrival first: releasing before the post is held would let nothing go.
  ASSERT_TRUE(peer.waitForPosts(1, 30));
  EXPECT_EQ(peer.posts()[0].status, 0);
  peer.releaseSilent();
  poster.join();
  EXPECT_EQ(peer.posts()[0].status, 200);
}

TEST_F(LogPeerTest, RecordsOnlyWhenAskedAndThenWithinItsBound) {
  peer.setRecording(false);
  ASSERT_TRUE(post(kBody));
  EXPECT_EQ(peer.postCount(), 1u) << "counted all the same";
  EXPECT_TRUE(peer.posts().empty());

  // A bound smaller than one post keeps the newest alone, and its answer still reaches it.
  peer.setRecording(true, 1);
  // Meant for the first post, which the bound then pushes out. The 200 expected below shows that
  // the post left over carries its own status.
  peer.answerNext(LogAnswer::withStatus(503));
  ASSERT_TRUE(post(kBody));
  ASSERT_TRUE(post(std::string(kBody) + "x=1"));
  const auto posts = peer.posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].body, std::string(kBody) + "x=1");
  EXPECT_EQ(posts[0].status, 200);
  EXPECT_EQ(peer.postCount(), 3u);
}

// A record list nested without end is unreadable, not a risk to the service's stack: it is refused
// with the reason, and the next post is read as usual. As deep as the client reads is still JSON.
TEST_F(LogPeerTest, ARecordListNestedDeeperThanTheClientReadsIsRefused) {
  // Escapes every byte, so an event text can hold "&" or "=" without breaking the form: "[" is
  // 0x5B and becomes "%5B".
  auto form = [](const std::string& event) {
    std::string escaped;
    for (const char c : event) {
      static const char kHex[] = "0123456789ABCDEF";
      escaped += std::string("%") + kHex[static_cast<unsigned char>(c) >> 4] + kHex[c & 15];
    }
    return "appKey=K&secretCode=S&platform=IOS&event=" + escaped + "&";
  };
  auto deep = post(form("[" + tavi::nestedJsonObject(tavi::kStackBreakingDepth) + "]"));
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->status, 400);
  // The list around the object takes up one level itself, hence one less.
  auto readable = post(form("[" + tavi::nestedJsonObject(tavi::kDeepestReadArrays - 1) + "]"));
  ASSERT_TRUE(readable);
  EXPECT_EQ(readable->status, 400) << "read, but its members are not texts";
  auto served = post(kBody);
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  const auto posts = peer.posts();
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_NE(posts[0].problem.find("nests too deep"), std::string::npos) << posts[0].problem;
  EXPECT_EQ(posts[1].problem, "a record member that is not a text");
}

TEST_F(LogPeerTest, ABodyPastItsBoundIsRefusedAndNotRecorded) {
  // One byte past the bound. The peer may stop reading while the client is still sending, so a
  // broken connection is accepted as well as a 413.
  auto refused = post(std::string(LogPeer::kMaxBody + 1, 'x'));
  EXPECT_TRUE(!refused || refused->status == 413);
  EXPECT_TRUE(peer.posts().empty());
  auto served = post(kBody);
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
}

}  // namespace
}  // namespace logpeer
