/*
 * Drives the image loading end to end: an HTTP peer serves real PNG bytes, and the tests watch
 * what views, buttons and callbacks receive. Answers are taken in while the main run loop turns,
 * so a check made straight after a call sees only what the caches or the placeholder gave. The
 * peer's request count tells a picture served from a cache from one downloaded again. Clearing the
 * memory cache alone stands for a restart, since the files on disk remain.
 */
#include "platform/ui/image_view_web_cache.h"

#include <gtest/gtest.h>

#include "peers/http/http_peer.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"

namespace tavi {
namespace {

// Real sockets and the real clock: images come from a local peer, every wait is bounded.
class WebImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer.isRunning());
    // The cache is one object for the whole process, so pictures and the download count from an
    // earlier test would otherwise carry over.
    WebImageCache::shared().clear();
    auto path = Bundle(Bundle::defaultResourcePath()).pathForResource("blue_line@2x", "png");
    ASSERT_TRUE(path);
    png = readFile(*path).value_or("");
    ASSERT_FALSE(png.empty());
  }
  void TearDown() override { WebImageCache::shared().clear(); }

  std::shared_ptr<UIImageView> view() { return makeUI<UIImageView>(CGRectMake(0, 0, 44, 44)); }

  ScopedTemporaryHome home;
  HttpPeer peer;
  std::string png;
  // Has a size but no pixels. The tests compare it by pointer to tell whether a view has moved on
  // from it.
  std::shared_ptr<UIImage> placeholder = UIImage::imageWithSize(CGSizeMake(44, 44));
};

TEST_F(WebImageTest, ThePlaceholderFirstThenTheImageWhichLaterViewsTakeFromTheCache) {
  peer.on("GET", "/a.png", PeerAnswer::text(png, "image/png"));
  const std::string url = peer.baseUrl() + "/a.png";
  auto first = view();
  setImageWithURL(first, url, placeholder);
  EXPECT_EQ(first->image(), placeholder);
  // Ends as soon as the view's image changes, or fails the test after 5 seconds.
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return first->image() != placeholder; }, 5.0));
  EXPECT_EQ(first->image()->encodedData(), png);
  EXPECT_EQ(imageURLOfView(*first), url);

  auto second = view();
  setImageWithURL(second, url, placeholder);
  // The run loop has not turned since the call, so the picture was set within it. Equal pointers
  // show it is the very object kept in memory.
  EXPECT_EQ(second->image(), first->image()) << "from the cache, at once";
  EXPECT_EQ(peer.requestCount(), 1u);
  EXPECT_EQ(WebImageCache::shared().downloadCount(), 1u);
}

TEST_F(WebImageTest, FailuresKeepThePlaceholderAndALaterAddressWins) {
  peer.on("GET", "/text", PeerAnswer::text("not an image", "image/png"));
  peer.on("GET", "/b.png", PeerAnswer::text(png, "image/png"));
  struct Case {
    std::string url;
    const char* logged;  // nullptr: no request at all
  };
  // The first two addresses reach the peer and fail there, one by status, one by a body that is no
  // image despite its content type. The other two are not http(s) and must cause no request.
  const Case cases[] = {{peer.baseUrl() + "/missing.png", "status 404"},
                        {peer.baseUrl() + "/text", "not an image"},
                        {"", nullptr},
                        {"file:///etc/passwd", nullptr}};
  for (const auto& c : cases) {
    ScopedLogCapture log;
    const size_t before = peer.requestCount();
    auto v = view();
    setImageWithURL(v, c.url, placeholder);
    if (c.logged) {
      // The view does not change on failure, so the log line is the sign that the answer was
      // handled. Without this wait the checks below could pass before it came.
      ASSERT_TRUE(RunLoop::main().runUntil([&] { return log.contains(c.logged); }, 5.0)) << c.url;
    }
    EXPECT_EQ(v->image(), placeholder) << c.url;
    // Counted against `before` because the peer serves all the cases in turn.
    EXPECT_EQ(peer.requestCount(), before + (c.logged ? 1 : 0)) << c.url;
  }

  // Given another address before the answer: the first answer is cached but not shown.
  auto v = view();
  setImageWithURL(v, peer.baseUrl() + "/b.png", placeholder);
  // Follows without a turn of the run loop, so the first answer finds the view already holding
  // another key.
  setImageWithURL(v, "", placeholder);
  // The cache entry is a usable signal because the download's callback stores the picture before
  // it offers it to the view.
  RunLoop::main().runUntil([&] { return WebImageCache::shared().imageForURL(peer.baseUrl() + "/b.png") != nullptr; }, 5.0);
  EXPECT_EQ(v->image(), placeholder);
}

TEST_F(WebImageTest, PicturesKeptOnDiskServeAfterARestartUntilTheDiskIsCleared) {
  peer.on("GET", "/c.png", PeerAnswer::text(png, "image/png"));
  const std::string url = peer.baseUrl() + "/c.png?access_token=secret-token";
  ScopedLogCapture log;
  auto first = view();
  setImageWithURL(first, url, placeholder);
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return first->image() != placeholder; }, 5.0));
  // Needs no wait of its own: the file is written before the picture is handed to the view.
  EXPECT_TRUE(fileExists(WebImageCache::diskPath(url)));

  WebImageCache::shared().clear();  // as after a restart: nothing in memory
  auto button = makeUI<UIButton>(CGRectMake(0, 0, 44, 44));
  setBackgroundImageWithURL(button, url, placeholder);
  ASSERT_NE(button->backgroundImageForState(UIControlStateNormal), nullptr);
  // Compares bytes, not pointers: the image was built anew from the file. Using a button also
  // shows that both kinds of view share one cache.
  EXPECT_EQ(button->backgroundImageForState(UIControlStateNormal)->encodedData(), png) << "from disk, at once";
  EXPECT_EQ(imageURLOfButton(*button), url);
  EXPECT_EQ(peer.requestCount(), 1u);

  WebImageCache::shared().clear();
  // Both caches have to go; with only the memory cleared, the file would serve again and no second
  // request would follow.
  WebImageCache::shared().clearDisk();
  auto again = view();
  setImageWithURL(again, url, placeholder);
  EXPECT_EQ(again->image(), placeholder);
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return again->image() != placeholder; }, 5.0));
  EXPECT_EQ(peer.requestCount(), 2u);
  // The address carries a token in its query, so no captured line may contain it, neither from the
  // downloads nor from the cache clearing.
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("secret-token"), std::string::npos) << line;
}

}  // namespace
}  // namespace tavi

namespace tavi {
namespace {

TEST_F(WebImageTest, ACacheKeyKeepsOnePictureAcrossTokensAndNoTokenInTheCache) {
  peer.on("GET", "/user/func_file_download/f1/token-a", PeerAnswer::text(png, "image/png"));
  // The address without its last part serves as the cache key, the same for each token.
  const std::string stored = peer.baseUrl() + "/user/func_file_download/f1/";
  auto first = view();
  setImageWithURL(first, stored + "token-a", placeholder, stored);
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return first->image() != placeholder; }, 5.0));
  EXPECT_EQ(imageURLOfView(*first), stored);
  EXPECT_TRUE(WebImageCache::shared().imageForURL(stored));
  EXPECT_FALSE(WebImageCache::shared().imageForURL(stored + "token-a"));
  EXPECT_TRUE(fileExists(WebImageCache::diskPath(stored)));

  // A later token finds the kept picture without asking the server.
  std::shared_ptr<UIImage> got;
  // The callback writes to a local and is expected to run before the call returns. The peer has no
  // answer set for token-b, so only a kept picture can satisfy this.
  loadImageWithURL(stored + "token-b", stored, [&](std::shared_ptr<UIImage> image) { got = std::move(image); });
  ASSERT_TRUE(got);
  EXPECT_EQ(got->encodedData(), png);
  EXPECT_EQ(peer.requestCount(), 1u);

  bool called = false;
  // Starts non-null, so the final check proves that the callback handed over a null image and did
  // not merely leave the variable alone.
  std::shared_ptr<UIImage> none = placeholder;
  loadImageWithURL("file:///etc/hosts", "", [&](std::shared_ptr<UIImage> image) {
    called = true;
    none = std::move(image);
  });
  EXPECT_TRUE(called);
  EXPECT_FALSE(none) << "nothing to download";
}

}  // namespace
}  // namespace tavi
