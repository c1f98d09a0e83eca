/*
 * Checks, without any HTTP request, that the XML a peer builds reflects what its setters were
 * given and that its two addresses share one base URL.
 */
#include "peers/chat/navi_peer.h"

#include <gtest/gtest.h>

namespace chatpeer {

TEST(NaviPeerTest, AnswersTheDocumentItIsToldTo) {
  NaviPeer peer;
  ASSERT_TRUE(peer.isRunning());
  peer.setChatServer("127.0.0.1:7001");
  peer.setUploadServer("up.local");
  // Extra elements appear exactly as given, so the caller supplies the indent and the newline.
  peer.setExtraElements("  <monitor>2</monitor>\n");
  EXPECT_EQ(peer.naviDocument(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<navi>\n"
            "  <code>200</code>\n"
            "  <server>127.0.0.1:7001</server>\n"
            "  <uploadServer>up.local</uploadServer>\n"
            "  <monitor>2</monitor>\n"
            "</navi>\n");
  EXPECT_EQ(peer.naviUrl(), peer.baseUrl() + "/navi.xml");
  EXPECT_EQ(peer.logUrl(), peer.baseUrl() + "/log");
  EXPECT_TRUE(peer.naviRequests().empty());
}

}  // namespace chatpeer
