/*
 * Serves the chat client's navigation document and log uploads over a local HTTP server. The
 * setters store the scripted state under one mutex, and the request handlers read it under the
 * same mutex, so a test can change the answers while the server runs. A navigation request copies
 * the mode first and builds the XML document only for the ordinary answer; the log endpoint
 * depends on its own status alone.
 */
#include "peers/chat/navi_peer.h"

namespace chatpeer {

namespace {

tavi::HttpPeer::Options onPort(int port) {
  tavi::HttpPeer::Options options;
  options.port = port;
  return options;
}

}  // namespace

NaviPeer::NaviPeer(int port) : http_(std::make_unique<tavi::HttpPeer>(onPort(port))) {
  http_->on("POST", "/navi.xml", [this](const tavi::PeerRequest&) { return answerNavi(); });
  http_->on("POST", "/log", [this](const tavi::PeerRequest&) {
    std::lock_guard<std::mutex> lock(mutex_);
    return tavi::PeerAnswer::text("", "text/plain", logStatus_);
  });
}

// http_ is declared last in the class, so it is destroyed first, while the mutex and strings its
// handlers use still exist. Keep it last.
NaviPeer::~NaviPeer() = default;

bool NaviPeer::isRunning() const { return http_->isRunning(); }
std::string NaviPeer::baseUrl() const { return http_->baseUrl(); }
int NaviPeer::port() const { return http_->port(); }
std::string NaviPeer::naviUrl() const { return http_->baseUrl() + "/navi.xml"; }
std::string NaviPeer::logUrl() const { return http_->baseUrl() + "/log"; }

void NaviPeer::setChatServer(const std::string& hostAndPort) {
  std::lock_guard<std::mutex> lock(mutex_);
  chatServer_ = hostAndPort;
}

void NaviPeer::setUploadServer(const std::string& host) {
  std::lock_guard<std::mutex> lock(mutex_);
  uploadServer_ = host;
}

void NaviPeer::setExtraElements(const std::string& xml) {
  std::lock_guard<std::mutex> lock(mutex_);
  extra_ = xml;
}

// No setter returns the mode to Normal: a refusal lasts until answerRaw or answerSilently replaces
// it.
void NaviPeer::refuseToken() {
  std::lock_guard<std::mutex> lock(mutex_);
  mode_ = Mode::Refuse;
}

void NaviPeer::answerRaw(int status, const std::string& body) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Mode, status and body change under one lock, so no request pairs the new mode with an old
  // body.
  mode_ = Mode::Raw;
  rawStatus_ = status;
  rawBody_ = body;
}

void NaviPeer::answerSilently() {
  std::lock_guard<std::mutex> lock(mutex_);
  mode_ = Mode::Silent;
}

void NaviPeer::answerAfter(double clockSeconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  answerAfter_ = clockSeconds;
}

void NaviPeer::setLogStatus(int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  logStatus_ = status;
}

std::string NaviPeer::naviDocument() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The values go in unescaped, so extra_ can add whole elements, and markup characters in a host
  // would alter the document.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<navi>\n  <code>200</code>\n  <server>" + chatServer_ +
         "</server>\n  <uploadServer>" + uploadServer_ + "</uploadServer>\n" + extra_ + "</navi>\n";
}

tavi::PeerAnswer NaviPeer::answerNavi() const {
  Mode mode;
  int status;
  std::string body;
  double after;
  {
    // The lock must end with this block: naviDocument() takes the same non-recursive mutex and
    // would deadlock.
    std::lock_guard<std::mutex> lock(mutex_);
    mode = mode_;
    status = rawStatus_;
    body = rawBody_;
    after = answerAfter_;
  }
  switch (mode) {
    case Mode::Refuse:
      return tavi::PeerAnswer::text("<?xml version=\"1.0\"?><error><code>403</code></error>", "text/xml", 401);
    case Mode::Raw:
      return tavi::PeerAnswer::text(body, "text/xml", status);
    case Mode::Silent:
      return tavi::PeerAnswer::silent();
    case Mode::Normal:
      break;
  }
  tavi::PeerAnswer answer = tavi::PeerAnswer::text(naviDocument(), "text/xml");
  // Only the ordinary answer is delayed; the other modes have returned by now.
  answer.clockDelay = after;
  return answer;
}

void NaviPeer::setRecording(bool on) { http_->setRecording(on); }

std::vector<tavi::PeerRequest> NaviPeer::naviRequests() const { return http_->requestsFor("/navi.xml"); }
std::vector<tavi::PeerRequest> NaviPeer::logRequests() const { return http_->requestsFor("/log"); }

}  // namespace chatpeer
