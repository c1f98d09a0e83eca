// What the API server makes of a file it kept that it cannot take back: damaged, of another kind, or
// larger than it reads. The server starts all the same, and the file is set aside, not written over
// at the next change, so what it holds can still be had by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>

#include "peers/api/api_peer.h"
#include "peers/api/api_peer_testing.h"

namespace api_kept_files_test {

using api_peer_testing::signIn;

std::string textOf(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

TEST(ApiPeerKeptFiles, AFileThatCannotBeTakenIsSetAsideAndTheServerStarts) {
  api_peer_testing::KeptServerFiles kept;
  const tavi::ApiPeer::Options options = kept.keptOptions();
  const std::string kept_files[] = {
      options.tokensPath,         options.friendshipsPath, options.accountsPath, options.registeredUsersPath,
      options.friendSettingsPath, options.groupsPath,      options.channelsPath, options.rankingPath,
      options.desksPath,          options.inquiriesPath,   options.tokensPath + ".key",
  };
  struct Damage {
    const char* what;
    std::function<void(const std::string& path)> make;
  };
  const Damage damages[] = {
      {"cut short", [](const std::string& path) { std::ofstream(path) << R"({"users": [{"user_id": 10)"; }},
      {"a list", [](const std::string& path) { std::ofstream(path) << "[]"; }},
      {"not text", [](const std::string& path) { std::ofstream(path) << std::string("\x00\xff\x01{", 4); }},
      // Read to its bound and no further: a server reading any size could be made to hold anything.
      {"past the bound",
       [](const std::string& path) {
         std::ofstream(path) << "{}";
         std::filesystem::resize_file(path, tavi::ApiPeer::kKeptFileBytes + 1);
       }},
  };
  for (const std::string& path : kept_files) {
    for (const Damage& damage : damages) {
      SCOPED_TRACE(path + ", " + damage.what);
      std::error_code ignored;
      std::filesystem::remove(path + ".unreadable", ignored);
      damage.make(path);
      const auto size = std::filesystem::file_size(path);
      const std::string text = size > 64 ? std::string() : textOf(path);
      {
        tavi::ApiPeer peer(options);
        peer.useTradeDesk({}, 20261214);
        ASSERT_TRUE(peer.isRunning());
        EXPECT_NE(signIn(peer, "13800138001"), "") << "the world's users sign in";
      }
      const bool setAside = std::filesystem::exists(path + ".unreadable");
      EXPECT_TRUE(setAside);
      if (setAside) {
        EXPECT_EQ(std::filesystem::file_size(path + ".unreadable"), size);
        if (!text.empty()) {
          EXPECT_EQ(textOf(path + ".unreadable"), text) << "what was there is still there";
        }
      }
      std::filesystem::remove(path, ignored);
    }
  }
}

// A second file set aside leaves the first as it was: each may hold what a person still wants.
TEST(ApiPeerKeptFiles, AFileSetAsideLeavesOneSetAsideBeforeAsItWas) {
  api_peer_testing::KeptServerFiles kept;
  const tavi::ApiPeer::Options options = kept.keptOptions();
  const std::string& path = options.friendshipsPath;
  for (const char* text : {R"({"friendships": [[10086, 100)", R"({"friendships": 7})"}) {
    std::ofstream(path) << text;
    tavi::ApiPeer peer(options);
  }
  EXPECT_EQ(textOf(path + ".unreadable"), R"({"friendships": [[10086, 100)");
  EXPECT_EQ(textOf(path + ".unreadable.2"), R"({"friendships": 7})");
}

}  // namespace api_kept_files_test
