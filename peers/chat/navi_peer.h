// The chat service's HTTP side for tests and scripts/run: the navigation endpoint "/navi.xml", which
// points the client at a chat server (normally a ChatServerPeer) and an upload server, and the log
// endpoint "/log", which stores uploaded logs. Answers are scriptable: a refusal status, a server
// failure, a malformed document, or no answer at all. Requests are recorded when a test asks.
//
// The answer documents are written here by hand, independent of the client's reader.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "peers/http/http_peer.h"

namespace chatpeer {

class NaviPeer {
 public:
  // Starts serving on 127.0.0.1 at once, on `port` when it is free (else, and for 0, on one the
  // system picks).
  explicit NaviPeer(int port = 0);
  ~NaviPeer();
  NaviPeer(const NaviPeer&) = delete;
  NaviPeer& operator=(const NaviPeer&) = delete;

  bool isRunning() const;
  // "http://127.0.0.1:<port>/navi.xml".
  std::string naviUrl() const;
  // "http://127.0.0.1:<port>/log".
  std::string logUrl() const;
  std::string baseUrl() const;
  int port() const;

  // The chat server the answer names ("127.0.0.1:<port>") and the upload server.
  void setChatServer(const std::string& hostAndPort);
  void setUploadServer(const std::string& host);
  // Extra elements written inside <navi> ("<monitor>2</monitor>").
  void setExtraElements(const std::string& xml);
  // Answers the next requests with a refusal: status 401 with <error><code>403</code></error>.
  void refuseToken();
  // Answers with this status and body as given.
  void answerRaw(int status, const std::string& body);
  // No answer until the peer stops.
  void answerSilently();
  // The ordinary answers go this many seconds of the installed clock after their request (0: at once).
  void answerAfter(double clockSeconds);
  // Status of the log endpoint's answers (200 by default).
  void setLogStatus(int status);

  // Off by default (see HttpPeer::setRecording); the two below read the record.
  void setRecording(bool on);
  std::vector<tavi::PeerRequest> naviRequests() const;
  std::vector<tavi::PeerRequest> logRequests() const;
  // The document the ordinary answer sends.
  std::string naviDocument() const;

 private:
  tavi::PeerAnswer answerNavi() const;
  mutable std::mutex mutex_;
  std::string chatServer_ = "127.0.0.1:0";
  std::string uploadServer_ = "127.0.0.1";
  std::string extra_;
  enum class Mode { Normal, Refuse, Raw, Silent } mode_ = Mode::Normal;
  int rawStatus_ = 200;
  std::string rawBody_;
  int logStatus_ = 200;
  double answerAfter_ = 0;
  std::unique_ptr<tavi::HttpPeer> http_;
};

}  // namespace chatpeer
