/*
 * Checks the endpoint rules and the asynchronous post against the fixture's peer, which records
 * the posts it gets and answers them.
 */
#include "usagelog/networks_connection.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/foundation/run_loop.h"
#include "usagelog/testing/usagelog_testing.h"

namespace tavi {
namespace {

using Json = nlohmann::ordered_json;

class NetworksConnectionTest : public testing::UsageLogTest {};

TEST_F(NetworksConnectionTest, EndpointComesFromTheEnvironmentDictionary) {
  EXPECT_EQ(NetworksConnection::endpointBase(), peer.baseUrl());
  EXPECT_EQ(NetworksConnection::endpointUrl(), peer.baseUrl() + "logstorage/log/handleWithValid.cvn");
  // In order: wrong scheme, no closing slash, no host, and a path after the host.
  for (const char* base : {"http://127.0.0.1:8443/", "https://127.0.0.1:8443", "https:///", "https://h/x/"}) {
    useEndpoint(base);
    EXPECT_EQ(NetworksConnection::endpointUrl(), "") << base;
  }
}

TEST_F(NetworksConnectionTest, AsynchronousPostsReachTheService) {
  NetworksConnection connection;
  // A bare record, not a list; sendToServerParams wraps it, which is why the peer sees a list of
  // one below.
  const Json record{{"type", "PAGE"}, {"pageId", "LoginViewOpen"}};
  connection.sendToServerParams(NetworksConnection::endpointUrl(),
                                Json{{"appKey", "K"}, {"secretCode", "B"}, {"platform", "IOS"}, {"event", record}});
  // The answer arrives only while the run loop runs, so the wait itself drives the loop.
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return !connection.data().empty(); }, 60));
  auto posts = peer.posts();
  ASSERT_EQ(posts.size(), 1u);
  ASSERT_EQ(posts[0].records.size(), 1u);
  EXPECT_EQ(posts[0].records[0].at("pageId"), "LoginViewOpen");
  EXPECT_EQ(connection.data(), "{\"result\":\"ok\"}");

  NetworksConnection refused;
  refused.sendToServerBatchParams("https://elsewhere.example/" + std::string(kNetworksEndpointPath), Json::object());
  EXPECT_EQ(refused.data(), "");
  // Still the one post from above, so the refused URL sent nothing.
  EXPECT_EQ(peer.postCount(), 1u);
}

}  // namespace
}  // namespace tavi
