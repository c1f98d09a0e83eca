#include "peers/chat/upload_peer.h"

namespace chatpeer {

UploadPeer::UploadPeer() : http_(std::make_unique<tavi::HttpPeer>()) {
  // Only tests make this peer, and downloadCount() reads the record.
  http_->setRecording(true);
  http_->on("POST", "/", [this](const tavi::PeerRequest& request) { return answerUpload(request); });
}

UploadPeer::~UploadPeer() = default;

bool UploadPeer::isRunning() const { return http_->isRunning(); }
std::string UploadPeer::baseUrl() const { return http_->baseUrl(); }
std::string UploadPeer::hostAndPort() const { return "127.0.0.1:" + std::to_string(http_->port()); }
std::string UploadPeer::mediaUrl(const std::string& key) const { return baseUrl() + "/media/" + key; }

void UploadPeer::setExpectedToken(const std::string& token) {
  std::lock_guard<std::mutex> lock(mutex_);
  expectedToken_ = token;
}

void UploadPeer::setAnswer(Answer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answer_ = answer;
}

void UploadPeer::setLength(Length length) {
  std::lock_guard<std::mutex> lock(mutex_);
  length_ = length;
}

void UploadPeer::addFile(const std::string& key, const std::string& content) { keep(key, content); }

void UploadPeer::failDownload(const std::string& key, int status) {
  http_->on("GET", "/media/" + key, tavi::PeerAnswer::failure(status));
}

void UploadPeer::keep(const std::string& key, const std::string& content) {
  Length length;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    length = length_;
  }
  tavi::PeerAnswer answer = tavi::PeerAnswer::text(content, "application/octet-stream");
  if (length == Length::ContentRange) {
    answer.status = 206;
    size_t last = content.empty() ? 0 : content.size() - 1;
    answer.headers.emplace_back("Content-Range",
                                "bytes 0-" + std::to_string(last) + "/" + std::to_string(content.size()));
  } else if (length == Length::None) {
    answer.unknownLength = true;
  }
  http_->on("GET", "/media/" + key, answer);
}

tavi::PeerAnswer UploadPeer::answerUpload(const tavi::PeerRequest& request) {
  Upload upload;
  upload.contentTypeHeader = request.header("Content-Type");
  for (const auto& part : request.parts) {
    if (part.name == "token") upload.token = part.content;
    if (part.name == "key") upload.key = part.content;
    if (part.name == "file") {
      upload.fileName = part.filename;
      upload.fileContentType = part.contentType;
      upload.content = part.content;
    }
  }
  Answer answer;
  bool tokenOk;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    uploads_.push_back(upload);
    answer = answer_;
    tokenOk = expectedToken_.empty() || upload.token == expectedToken_;
  }
  if (!tokenOk) return tavi::PeerAnswer::failure(401);
  if (upload.key.empty() || request.part("file") == nullptr) return tavi::PeerAnswer::failure(400);
  keep(upload.key, upload.content);
  switch (answer) {
    case Answer::Name: return tavi::PeerAnswer::text("{\"name\":\"" + upload.key + "\"}", "application/json");
    case Answer::SingleQuotedName: return tavi::PeerAnswer::text("{'name':'" + upload.key + "'}", "text/plain");
    case Answer::NoName: return tavi::PeerAnswer::text("{}", "application/json");
    case Answer::NotAnObject: return tavi::PeerAnswer::text("[1]", "application/json");
    case Answer::ServerError: return tavi::PeerAnswer::failure(500);
  }
  return tavi::PeerAnswer::failure(500);
}

std::vector<UploadPeer::Upload> UploadPeer::uploads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return uploads_;
}

size_t UploadPeer::downloadCount() const {
  size_t count = 0;
  for (const auto& request : http_->requests()) {
    if (request.method == "GET") ++count;
  }
  return count;
}

}  // namespace chatpeer
