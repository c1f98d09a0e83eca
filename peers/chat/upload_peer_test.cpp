// The media store against hostile uploads: a wrong token keeps nothing, keys that could leave the
// store or break the answer are refused, and what one upload and the whole store may hold is bounded.
#include "peers/chat/upload_peer.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "peers/heap_testing.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/loopback_testing.h"

namespace chatpeer {
namespace {

// One heap for all threads, so that what the servers' threads keep shows (set before any starts).
const bool kOneHeap = peers_testing::useOneHeap();
using peers_testing::heapInUse;

// The answer's status and body; status 0 when none came.
std::pair<int, std::string> Upload(const UploadPeer& peer, const std::string& key, const std::string& content,
                                   const std::string& token) {
  httplib::Client client(peer.baseUrl());
  httplib::MultipartFormDataItems items = {{"token", token, "", ""},
                                           {"key", key, "", ""},
                                           {"file", content, key, "image_jpeg"}};
  auto answer = client.Post("/", items);
  return answer ? std::make_pair(answer->status, answer->body) : std::make_pair(0, std::string());
}

std::pair<int, std::string> Download(const UploadPeer& peer, const std::string& key) {
  httplib::Client client(peer.baseUrl());
  auto answer = client.Get("/media/" + key);
  return answer ? std::make_pair(answer->status, answer->body) : std::make_pair(0, std::string());
}

// Room for two files of 1000 bytes with what the store holds for each beside its content, not three.
constexpr UploadPeer::Limits kSmallStore{1000, 3800};

class UploadPeerTest : public testing::Test {
 protected:
  UploadPeerTest() : peer_(kSmallStore) { peer_.setExpectedToken("tok-1"); }

  std::pair<int, std::string> upload(const std::string& key, const std::string& content,
                                     const std::string& token = "tok-1") {
    return Upload(peer_, key, content, token);
  }
  int download(const std::string& key) { return Download(peer_, key).first; }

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

// The token is read before the key and the file, as the chat client sends it first: a wrong one is
// refused as soon as it came, and the right one goes on to be kept.
TEST(UploadPeerTokenTest, AWrongTokenIsRefusedAsSoonAsItCame) {
  tavi::ScopedManualClock clock;  // before the store starts: its deadlines and steps are the test's
  UploadPeer peer(kSmallStore);
  peer.setExpectedToken("tok-1");
  const std::string address = peer.hostAndPort();
  const auto port = static_cast<uint16_t>(std::stoi(address.substr(address.find(':') + 1)));
  for (const auto& [token, refused] : {std::pair<std::string, bool>{"tok-2", true}, {"tok-1", false}}) {
    SCOPED_TRACE(token);
    const std::string first = "--B\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\n" + token +
                              "\r\n--B\r\nContent-Disposition: form-data; name=\"key\"\r\n\r\nk1\r\n";
    const std::string rest = "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"k1\"\r\n"
                             "Content-Type: image/jpeg\r\n\r\n" + std::string(900, 'x') + "\r\n--B--";
    struct Connection {
      ~Connection() { ::close(fd); }
      int fd;
    } client{tavi::connectToLoopback(port)};
    ASSERT_TRUE(tavi::writeAll(client.fd, "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; "
                                          "boundary=B\r\nContent-Length: " +
                                              std::to_string(first.size() + rest.size()) + "\r\n\r\n" + first));
    tavi::RunLoop::main().runFor(0);
    ASSERT_EQ(tavi::closedByPeerNow(client.fd), refused);
    if (!refused) {
      ASSERT_TRUE(tavi::writeAll(client.fd, rest));
    }
    const std::string answer = tavi::readUpTo(client.fd, 4096);
    EXPECT_TRUE(answer.starts_with(refused ? "HTTP/1.1 401" : "HTTP/1.1 200")) << answer;
    EXPECT_EQ(peer.uploads().size(), refused ? 0u : 1u);
  }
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
  EXPECT_LE(recorded, kSmallStore.store);
}

// Each user uploads with a token of their own: one person's files take a share of the store, not
// all of it, so another still finds room, and a file under a key one person's upload holds is not
// another's to replace. One person's uploads until refused filled the whole store before.
TEST(UploadPeerPersonsTest, OnePersonTakesAShareOfTheStoreAndKeepsTheirFiles) {
  UploadPeer peer(UploadPeer::Limits{1000, 16000});
  peer.expectUserTokens();
  const std::string first = peer.userToken("10086");
  const std::string second = peer.userToken("10087");
  int keptOfFirst = 0;
  for (; keptOfFirst < 20; ++keptOfFirst) {
    const int status = Upload(peer, "a" + std::to_string(keptOfFirst), std::string(1000, 'a'), first).first;
    if (status != 200) {
      EXPECT_EQ(status, 507);
      break;
    }
  }
  ASSERT_GT(keptOfFirst, 0);
  EXPECT_EQ(Upload(peer, "a0", std::string(500, 'A'), first).first, 200) << "one's own file replaced";
  for (int i = 0; i < keptOfFirst; ++i) {
    EXPECT_EQ(Upload(peer, "b" + std::to_string(i), std::string(1000, 'b'), second).first, 200)
        << "the other person's upload " << i << " of " << keptOfFirst;
  }
  EXPECT_EQ(Upload(peer, "a1", "not theirs", second).first, 403);
  EXPECT_EQ(Download(peer, "a1"), std::make_pair(200, std::string(1000, 'a')));
}

// The store holds each file once: for its address and for the record of uploads alike, so that a
// full store holds what its limit says, not twice that.
TEST(UploadPeerHoldingTest, AFullStoreHoldsItsFilesOnce) {
  ASSERT_TRUE(kOneHeap);
  UploadPeer peer(UploadPeer::Limits{100 * 1024, 1024 * 1024});
  peer.setExpectedToken("tok-1");
  const std::string file(100 * 1024, 'f');
  const size_t before = heapInUse();
  for (int i = 0; i < 10; ++i) ASSERT_EQ(Upload(peer, "f" + std::to_string(i), file, "tok-1").first, 200);
  EXPECT_EQ(Upload(peer, "f10", file, "tok-1").first, 507);
  EXPECT_EQ(Download(peer, "f0"), std::make_pair(200, file));
  EXPECT_LE(heapInUse(), before + 1024 * 1024 + 256 * 1024);
  EXPECT_EQ(peer.uploads().size(), 10u);
  // A file replaced by one of its size: its first upload's content has no room left beside the files.
  const std::string again(100 * 1024, 'g');
  EXPECT_EQ(Upload(peer, "f0", again, "tok-1").first, 200);
  ASSERT_EQ(peer.uploads().size(), 10u) << "the upload its file replaced leaves the record";
  EXPECT_EQ(peer.uploads().back().content, again);
  EXPECT_LE(heapInUse(), before + 1024 * 1024 + 256 * 1024);
}

// Empty files under new keys, or under long keys, once cost the store nothing it counted, and it
// kept them without end. What the store holds for a file beside its content counts too, so such
// uploads fill it as large files do, and it holds what its limit says.
TEST(UploadPeerHoldingTest, EmptyFilesUnderNewKeysFillTheStoreAsLargeFilesDo) {
  ASSERT_TRUE(kOneHeap);
  constexpr size_t kStore = 256 * 1024;
  const struct {
    const char* name;
    std::string (*key)(int);
  } cases[] = {
      {"short keys", [](int i) { return "e" + std::to_string(i); }},
      {"long keys", [](int i) { return std::string(4000, 'k') + std::to_string(i); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UploadPeer peer(UploadPeer::Limits{64 * 1024, kStore});
    peer.setExpectedToken("tok-1");
    const size_t before = heapInUse();
    int kept = 0;
    int status = 200;
    while (kept < 2000 && (status = Upload(peer, c.key(kept), "", "tok-1").first) == 200) ++kept;
    EXPECT_EQ(status, 507) << "past what the store keeps, after " << kept << " files";
    EXPECT_LE(heapInUse(), before + kStore + 256 * 1024);
    EXPECT_EQ(Download(peer, c.key(0)), std::make_pair(200, std::string()));
    EXPECT_EQ(Upload(peer, c.key(0), "", "tok-1").first, 200) << "a file replaced by one of its size still fits";
  }
}

// A restarted store on its last port and folder answers the addresses it gave out before: what was
// uploaded comes back (the newest of a replaced file, nothing of a refused one), still counts towards
// the store's limit, and is the owner's alone.
TEST(UploadPeerKeepingTest, AnswersItsAddressesAgainAfterARestart) {
  char made[] = "/tmp/upload_peer_XXXXXX";
  ASSERT_NE(::mkdtemp(made), nullptr);
  const std::string media = std::string(made) + "/media";
  const UploadPeer::Limits limits = kSmallStore;
  std::string address;
  int port = 0;
  {
    UploadPeer first(limits, {0, media});
    first.setExpectedToken("tok-1");
    EXPECT_EQ(Upload(first, "a", "old", "tok-1").first, 200);
    EXPECT_EQ(Upload(first, "a", std::string(1000, 'a'), "tok-1").first, 200);
    EXPECT_EQ(Upload(first, "1700000000-img.k_9", "bee", "tok-1").first, 200);
    EXPECT_EQ(Upload(first, "c", "sea", "tok-2").first, 401);
    address = first.mediaUrl("1700000000-img.k_9");
    port = std::stoi(first.hostAndPort().substr(first.hostAndPort().rfind(':') + 1));
  }
  UploadPeer second(limits, {port, media});
  second.setExpectedToken("tok-3");
  EXPECT_EQ(second.mediaUrl("1700000000-img.k_9"), address);
  EXPECT_EQ(Download(second, "a"), std::make_pair(200, std::string(1000, 'a')));
  EXPECT_EQ(Download(second, "1700000000-img.k_9"), std::make_pair(200, std::string("bee")));
  EXPECT_EQ(Download(second, "c").first, 404);
  EXPECT_EQ(Upload(second, "d", std::string(1000, 'd'), "tok-3").first, 200);
  EXPECT_EQ(Upload(second, "e", std::string(600, 'e'), "tok-3").first, 507) << "the kept files fill the store too";

  struct stat status {};
  ASSERT_EQ(::stat(media.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(media)) {
    ++files;
    ASSERT_EQ(::stat(entry.path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << entry.path();
  }
  EXPECT_EQ(files, 3u) << "nothing but the kept files";
  std::filesystem::remove_all(made);
}

// The folder is read at the start, each file within what one upload may hold: one larger, which no
// upload made, is never read whole (a file of any size may be there) and not served; nor is one past
// the store's room. Each left out is said on the log, and the others are served.
TEST(UploadPeerKeepingTest, KeptFilesNoUploadCouldHaveMadeOrPastTheStoresRoomAreLeftOutAndSaidSo) {
  char made[] = "/tmp/upload_peer_XXXXXX";
  ASSERT_NE(::mkdtemp(made), nullptr);
  const std::string media = std::string(made) + "/media";
  std::filesystem::create_directories(media);
  const auto put = [&](const std::string& key, const std::string& content) {
    std::ofstream(media + "/" + key, std::ios::binary) << content;
  };
  put("fits", std::string(1000, 'f'));
  put("larger-than-an-upload", std::string(2000, 'l'));
  // Sparse: its size is what a read would take in.
  put("huge", "");
  std::filesystem::resize_file(media + "/huge", 8ull << 30);
  testing::internal::CaptureStderr();
  UploadPeer store(kSmallStore, {0, media});
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Download(store, "fits"), std::make_pair(200, std::string(1000, 'f')));
  for (const char* key : {"larger-than-an-upload", "huge"}) {
    EXPECT_EQ(Download(store, key).first, 404) << key;
    EXPECT_NE(log.find(media + "/" + key), std::string::npos) << log;
  }

  // Two more of 1000 bytes: only one has room beside "fits".
  put("second", std::string(1000, 's'));
  put("third", std::string(1000, 't'));
  testing::internal::CaptureStderr();
  UploadPeer again(kSmallStore, {0, media});
  const std::string full = testing::internal::GetCapturedStderr();
  int served = 0;
  for (const char* key : {"fits", "second", "third"}) served += Download(again, key).first == 200;
  EXPECT_EQ(served, 2);
  EXPECT_NE(full.find("past the store's room"), std::string::npos) << full;
  std::filesystem::remove_all(made);
}

}  // namespace
}  // namespace chatpeer
