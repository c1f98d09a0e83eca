// The media store against hostile uploads: a wrong token keeps nothing, keys that could leave the
// store or break the answer are refused, and what one upload and the whole store may hold is bounded.
#include "peers/chat/upload_peer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

namespace chatpeer {
namespace {

class UploadPeerTest : public testing::Test {
 protected:
  UploadPeerTest() : peer_(UploadPeer::Limits{1000, 2500}) { peer_.setExpectedToken("tok-1"); }

  // The answer's status and body; status 0 when none came.
  std::pair<int, std::string> upload(const std::string& key, const std::string& content,
                                     const std::string& token = "tok-1") {
    httplib::Client client(peer_.baseUrl());
    httplib::MultipartFormDataItems items = {{"token", token, "", ""},
                                             {"key", key, "", ""},
                                             {"file", content, key, "image_jpeg"}};
    auto answer = client.Post("/", items);
    return answer ? std::make_pair(answer->status, answer->body) : std::make_pair(0, std::string());
  }
  int download(const std::string& key) {
    httplib::Client client(peer_.baseUrl());
    auto answer = client.Get("/media/" + key);
    return answer ? answer->status : 0;
  }

  UploadPeer peer_;
};

TEST_F(UploadPeerTest, AWrongTokenIsRefusedBeforeAnythingIsKept) {
  for (const char* token : {"", "tok-2", "tok-1 "}) {
    SCOPED_TRACE(token);
    EXPECT_EQ(upload("k1", std::string(900, 'x'), token).first, 401);
  }
  EXPECT_TRUE(peer_.uploads().empty());
  EXPECT_EQ(download("k1"), 404);
  const auto good = upload("k1", "abc");
  EXPECT_EQ(good, std::make_pair(200, std::string(R"({"name":"k1"})")));
  EXPECT_EQ(download("k1"), 200);
  EXPECT_EQ(peer_.uploads().size(), 1u);
}

TEST_F(UploadPeerTest, KeysThatCouldLeaveTheStoreOrBreakTheAnswerAreRefused) {
  for (const char* key : {"", "..", "a/../b", "a/b", "/etc", "a\\b", "a\"b", "a'b", "a\nb", "x..y"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(upload(key, "abc").first, 400);
  }
  EXPECT_TRUE(peer_.uploads().empty());
  EXPECT_EQ(upload("1700000000-img.k_9", "abc").first, 200) << "a key as the client makes one";
}

TEST_F(UploadPeerTest, OneUploadAndTheWholeStoreAreBounded) {
  EXPECT_EQ(upload("big", std::string(1001, 'x')).first, 413);
  EXPECT_EQ(upload("a", std::string(1000, 'a')).first, 200);
  EXPECT_EQ(upload("b", std::string(1000, 'b')).first, 200);
  EXPECT_EQ(upload("c", std::string(1000, 'c')).first, 507) << "past what the store keeps";
  EXPECT_EQ(download("c"), 404);
  EXPECT_EQ(upload("a", std::string(500, 'A')).first, 200) << "a file replaced frees what it held";
  EXPECT_EQ(upload("c", std::string(1000, 'c')).first, 200);
  // Uploads far past the limit are refused before they are read, and the connection still answers.
  EXPECT_EQ(upload("huge", std::string(200 * 1000, 'h')).first, 413);
  EXPECT_EQ(download("b"), 200);
  size_t recorded = 0;
  for (const auto& u : peer_.uploads()) recorded += u.content.size();
  EXPECT_LE(recorded, 2500u);
}

}  // namespace
}  // namespace chatpeer
