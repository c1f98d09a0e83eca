#include "peers/chat/upload_peer.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "peers/kept_file.h"

namespace chatpeer {

namespace {

// A key names one file of the store and travels back inside the answer's JSON as it is.
bool SafeKey(const std::string& key) {
  if (key.empty() || key.find("..") != std::string::npos) return false;
  for (unsigned char c : key) {
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == '"' || c == '\'') return false;
  }
  return true;
}

tavi::HttpPeer::Options HttpOptions(const UploadPeer::Limits& limits, int port) {
  tavi::HttpPeer::Options options;
  options.port = port;
  // The multipart framing around the file: a few hundred bytes.
  options.maxRequestBody = limits.upload + 64 * 1024;
  return options;
}

}  // namespace

UploadPeer::UploadPeer() : UploadPeer(Limits{}) {}

UploadPeer::UploadPeer(const Limits& limits) : UploadPeer(limits, Keeping{}) {}

UploadPeer::UploadPeer(const Limits& limits, const Keeping& keeping)
    : limits_(limits),
      keptFolder_(keeping.folder),
      http_(std::make_unique<tavi::HttpPeer>(HttpOptions(limits, keeping.port))) {
  loadKept();
  http_->on("POST", "/", [this](const tavi::PeerRequest& request) { return answerUpload(request); });
}

void UploadPeer::loadKept() {
  if (keptFolder_.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(keptFolder_, error);
  if (::chmod(keptFolder_.c_str(), 0700) != 0) {
    std::fprintf(stderr, "media store: cannot close %s to other users\n", keptFolder_.c_str());
  }
  for (const auto& entry : std::filesystem::directory_iterator(keptFolder_, error)) {
    const std::string key = entry.path().filename().string();
    if (!entry.is_regular_file(error) || !SafeKey(key)) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    if (!file) continue;
    auto kept = std::make_shared<const std::string>(content.str());
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (storedBytes_ + kept->size() > limits_.store) continue;
      storedBytes_ += kept->size();
      stored_[key] = kept->size();
      current_[key] = kept;
    }
    keep(key, std::move(kept));
  }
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

void UploadPeer::addFile(const std::string& key, const std::string& content) {
  keep(key, std::make_shared<const std::string>(content));
}

void UploadPeer::failDownload(const std::string& key, int status) {
  http_->on("GET", "/media/" + key,
            [this, answer = tavi::PeerAnswer::failure(status)](const tavi::PeerRequest&) { return served(answer); });
}

tavi::PeerAnswer UploadPeer::served(const tavi::PeerAnswer& answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++downloads_;
  return answer;
}

void UploadPeer::keep(const std::string& key, std::shared_ptr<const std::string> content) {
  Length length;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    length = length_;
  }
  // The answer is made at each download from the one copy kept.
  http_->on("GET", "/media/" + key, [this, length, content](const tavi::PeerRequest&) {
    tavi::PeerAnswer answer = tavi::PeerAnswer::text(*content, "application/octet-stream");
    if (length == Length::ContentRange) {
      answer.status = 206;
      const size_t last = content->empty() ? 0 : content->size() - 1;
      answer.headers.emplace_back("Content-Range",
                                  "bytes 0-" + std::to_string(last) + "/" + std::to_string(content->size()));
    } else if (length == Length::None) {
      answer.unknownLength = true;
    }
    return served(answer);
  });
}

tavi::PeerAnswer UploadPeer::answerUpload(const tavi::PeerRequest& request) {
  const tavi::PeerPart* token = request.part("token");
  const tavi::PeerPart* key = request.part("key");
  const tavi::PeerPart* file = request.part("file");
  Answer answer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!expectedToken_.empty() && (!token || token->content != expectedToken_)) return tavi::PeerAnswer::failure(401);
    answer = answer_;
  }
  if (!key || !SafeKey(key->content) || !file) return tavi::PeerAnswer::failure(400);
  if (file->content.size() > limits_.upload) return tavi::PeerAnswer::failure(413);
  Upload upload;
  upload.contentTypeHeader = request.header("Content-Type");
  upload.token = token ? token->content : "";
  upload.key = key->content;
  upload.fileName = file->filename;
  upload.fileContentType = file->contentType;
  auto content = std::make_shared<const std::string>(file->content);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto old = stored_.find(upload.key);
    const size_t replaced = old == stored_.end() ? 0 : old->second;
    if (storedBytes_ - replaced + content->size() > limits_.store) return tavi::PeerAnswer::failure(507);
    storedBytes_ = storedBytes_ - replaced + content->size();
    stored_[upload.key] = content->size();
    current_[upload.key] = content;
    uploads_.push_back(Recorded{upload, content});
    trimRecordLocked();
  }
  keep(upload.key, content);
  if (!keptFolder_.empty() && !peers::keepFile(keptFolder_ + "/" + upload.key, *content)) {
    std::fprintf(stderr, "media store: cannot keep %s in %s for the next run\n", upload.key.c_str(),
                 keptFolder_.c_str());
  }
  switch (answer) {
    case Answer::Name: return tavi::PeerAnswer::text("{\"name\":\"" + upload.key + "\"}", "application/json");
    case Answer::SingleQuotedName: return tavi::PeerAnswer::text("{'name':'" + upload.key + "'}", "text/plain");
    case Answer::NoName: return tavi::PeerAnswer::text("{}", "application/json");
    case Answer::NotAnObject: return tavi::PeerAnswer::text("[1]", "application/json");
    case Answer::ServerError: return tavi::PeerAnswer::failure(500);
  }
  return tavi::PeerAnswer::failure(500);
}

void UploadPeer::trimRecordLocked() {
  // A record whose file a later upload of its key replaced holds its content alone: such contents
  // and the files kept stay within the store's limit together, the oldest records leaving first.
  auto alone = [&](const Recorded& r) {
    auto file = current_.find(r.upload.key);
    return file == current_.end() || file->second != r.content;
  };
  size_t heldAlone = 0;
  for (const Recorded& r : uploads_) heldAlone += alone(r) ? r.content->size() : 0;
  for (auto it = uploads_.begin(); it != uploads_.end() && storedBytes_ + heldAlone > limits_.store;) {
    if (!alone(*it)) {
      ++it;
      continue;
    }
    heldAlone -= it->content->size();
    it = uploads_.erase(it);
  }
}

std::vector<UploadPeer::Upload> UploadPeer::uploads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Upload> uploads;
  for (const Recorded& r : uploads_) {
    uploads.push_back(r.upload);
    uploads.back().content = *r.content;
  }
  return uploads;
}

size_t UploadPeer::downloadCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return downloads_;
}

}  // namespace chatpeer
