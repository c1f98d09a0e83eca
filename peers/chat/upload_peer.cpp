/*
 * Takes multipart uploads over HTTP, holds each file in memory and, given a folder, on disk too,
 * and serves it from a route of its own. A token is judged by one rule at two moments: when the
 * form's first part arrives and again when the whole request is handled. An admitted upload is
 * counted and recorded, then gets its route, then is written to the folder. One mutex guards
 * tokens, files, totals and records; it is released before a route is registered, since keep locks
 * it again.
 */
#include "peers/chat/upload_peer.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "peers/held_bytes.h"
#include "peers/kept_file.h"
#include "peers/random_key.h"

namespace chatpeer {

namespace {

// A key names one file of the store and travels back inside the answer's JSON as it is.
bool SafeKey(const std::string& key) {
  if (key.empty() || key.find("..") != std::string::npos) return false;
  // The bytes are read as unsigned: where char is signed, those from 0x80 up would be negative,
  // fall below 0x20 and turn every non-ASCII key away.
  for (unsigned char c : key) {
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == '"' || c == '\'') return false;
  }
  return true;
}

// What the store holds for a file it keeps: its content, its entry under its key, and the route of
// its address with the function answering there. A client uploading empty files under new keys, or
// under long ones, fills the store as one uploading large files does.
size_t HeldForFile(const std::string& key, const std::string& content) {
  using Copy = std::shared_ptr<const std::string>;
  using Entry = std::pair<const std::string, Copy>;  // and what it holds, a size
  using Route = std::pair<const std::pair<std::string, std::string>, tavi::HttpPeer::Responder>;
  // The answering function holds the store, how lengths are told and the copy.
  constexpr size_t kAnswering = sizeof(void*) + sizeof(int) + sizeof(Copy);
  const std::string path = "/media/" + key;
  // The content in the one copy that the store's entry, its route and the record share.
  return peers::sharedString(content) + peers::treeNode(sizeof(Entry) + sizeof(size_t)) + peers::heapOf(key) +
         peers::treeNode(sizeof(Route)) + peers::heapOf(path) + peers::heapBlock(kAnswering);
}

// The body bound is looser than the file's: with limits.upload at 1000 a body may reach 66536
// bytes, so a file of 1001 can still arrive, and answerUpload refuses it by its exact size.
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
  // Needs http_ built, as keep registers routes on it, and comes before the upload route is set so
  // that the kept files are counted before any upload is admitted.
  loadKept();
  http_->on("POST", "/", [this](const tavi::PeerRequest& request) { return answerUpload(request); });
  http_->onFirstPart("/", [this](std::string_view name, std::string_view token) { return uploader(name, token); });
}

UploadPeer::TokenCheck UploadPeer::checkTokenLocked(std::optional<std::string_view> token) const {
  using Kind = TokenCheck::Kind;
  // Users' own tokens take precedence: a shared token set with setExpectedToken admits nobody
  // while this is on.
  if (userTokens_) {
    const auto user = token ? userOfToken_.find(*token) : userOfToken_.end();
    if (user == userOfToken_.end()) return {Kind::Refused, ""};
    return {Kind::Accepted, user->second};
  }
  if (expectedToken_.empty()) return {Kind::AnyToken, ""};
  if (token != expectedToken_) return {Kind::Refused, ""};
  return {Kind::Accepted, expectedToken_};
}

// Its sender is whom the token names: a user, or all clients together where every one is handed the
// same token. The store's vouching shields a few uploads of each sender (HttpGate::kVouchedPerSender),
// not every upload of whoever holds a token.
tavi::FirstPartVerdict UploadPeer::uploader(std::string_view name, std::string_view token) {
  // A form that starts with another field gets no early verdict; answerUpload judges its token
  // once the request is whole.
  if (name != "token") return {};
  std::lock_guard<std::mutex> lock(mutex_);
  TokenCheck check = checkTokenLocked(token);
  switch (check.kind) {
    case TokenCheck::Kind::AnyToken: return {};
    case TokenCheck::Kind::Accepted: return tavi::FirstPartVerdict::vouched(std::move(check.sender));
    case TokenCheck::Kind::Refused: return tavi::FirstPartVerdict::refused(tavi::PeerAnswer::failure(401));
  }
  return {};
}

void UploadPeer::loadKept() {
  if (keptFolder_.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(keptFolder_, error);
  // create_directories leaves the mode to the umask and does not change a folder already there, so
  // the mode is set here at each start.
  if (::chmod(keptFolder_.c_str(), 0700) != 0) {
    std::fprintf(stderr, "media store: cannot close %s to other users\n", keptFolder_.c_str());
  }
  size_t pastRoom = 0;
  for (const auto& entry : std::filesystem::directory_iterator(keptFolder_, error)) {
    const std::string key = entry.path().filename().string();
    if (!entry.is_regular_file(error) || !SafeKey(key)) continue;
    // No upload made a file past one upload's bound, and one of any size may be there: never read
    // whole.
    std::string why;
    std::optional<std::string> read = peers::readKeptFile(entry.path().string(), limits_.upload, &why);
    if (!read) {
      std::fprintf(stderr, "media store: %s is not served (%s)\n", entry.path().c_str(),
                   why.empty() ? "it is gone" : why.c_str());
      continue;
    }
    auto kept = std::make_shared<const std::string>(std::move(*read));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const size_t held = HeldForFile(key, *kept);
      // A file without room is passed over and the scan goes on: a smaller one after it may still
      // fit. Directory order is unspecified, so which files stay out can differ between runs.
      if (filesHeld_ + held > limits_.store) {
        ++pastRoom;
        continue;
      }
      filesHeld_ += held;
      // With no owner the file counts towards no user's share, and any accepted sender may replace
      // it.
      files_[key] = File{kept, held, ""};
    }
    keep(key, std::move(kept));
  }
  if (pastRoom > 0) {
    std::fprintf(stderr, "media store: %zu of the files kept in %s are past the store's room of %zu bytes and not served\n",
                 pastRoom, keptFolder_.c_str(), limits_.store);
  }
}

// http_ is the last member declared, so it is destroyed first, while the mutex and maps its
// handlers reach through this still exist.
UploadPeer::~UploadPeer() = default;

bool UploadPeer::isRunning() const { return http_->isRunning(); }
std::string UploadPeer::baseUrl() const { return http_->baseUrl(); }
std::string UploadPeer::hostAndPort() const { return "127.0.0.1:" + std::to_string(http_->port()); }
std::string UploadPeer::mediaUrl(const std::string& key) const { return baseUrl() + "/media/" + key; }

void UploadPeer::setExpectedToken(const std::string& token) {
  std::lock_guard<std::mutex> lock(mutex_);
  expectedToken_ = token;
}

void UploadPeer::expectUserTokens() {
  std::lock_guard<std::mutex> lock(mutex_);
  userTokens_ = true;
}

std::string UploadPeer::userToken(const std::string& userId) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto given = tokenOfUser_.find(userId);
  if (given != tokenOfUser_.end()) return given->second;
  const std::string token = peers::randomKey();
  tokenOfUser_[userId] = token;
  userOfToken_[token] = userId;
  return token;
}

// Files belong to the user id, not to the token, so the user's next token can still replace them.
void UploadPeer::dropUserToken(const std::string& userId) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto given = tokenOfUser_.find(userId);
  if (given == tokenOfUser_.end()) return;
  userOfToken_.erase(given->second);
  tokenOfUser_.erase(given);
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
  // Each download is served from the one copy kept.
  http_->on("GET", "/media/" + key, [this, length, content](const tavi::PeerRequest&) {
    tavi::PeerAnswer answer = tavi::PeerAnswer::sharing(content, "application/octet-stream");
    if (length == Length::ContentRange) {
      answer.status = 206;
      // For 1000 bytes the header reads "bytes 0-999/1000". Empty content is set apart because
      // size() - 1 would wrap to the largest size_t.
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
  std::string owner;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Judged again even after an early verdict: the token need not have been the first part, and
    // dropUserToken may have run while the body came in.
    TokenCheck check = checkTokenLocked(token ? std::optional<std::string_view>(token->content) : std::nullopt);
    if (check.kind == TokenCheck::Kind::Refused) return tavi::PeerAnswer::failure(401);
    // Under a shared token the sender is the token itself, which owns no files, so owner stays
    // empty.
    if (userTokens_) owner = std::move(check.sender);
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
    auto old = files_.find(upload.key);
    if (old != files_.end() && !old->second.owner.empty() && old->second.owner != owner) {
      return tavi::PeerAnswer::failure(403);
    }
    // The old file's room counts as free: with 3000 held, 1200 of it replaced and 1500 new, 3300
    // is compared with the limit. The replaced size is part of filesHeld_, so the subtraction
    // cannot wrap.
    const size_t replaced = old == files_.end() ? 0 : old->second.held;
    const size_t held = HeldForFile(upload.key, *content);
    if (filesHeld_ - replaced + held > limits_.store) return tavi::PeerAnswer::failure(507);
    // A file without an owner was never added to this user's total; subtracting its size could
    // wrap.
    const bool ownReplaced = old != files_.end() && old->second.owner == owner;
    const size_t ownersBefore = owner.empty() ? 0 : ownedLocked(owner) - (ownReplaced ? replaced : 0);
    // With a store of 16000 the share is 4000: a user holding 3000 who adds 1200 is refused even
    // when the store has room left.
    if (!owner.empty() && ownersBefore + held > limits_.store / kPersonsFillingTheStore) {
      return tavi::PeerAnswer::failure(507);
    }
    // No refusal follows this point, so a refused upload changes none of the totals. The old entry
    // gives up its share before files_ is overwritten, since old points at that very entry.
    if (old != files_.end()) disownLocked(old->second);
    filesHeld_ = filesHeld_ - replaced + held;
    files_[upload.key] = File{content, held, owner};
    if (!owner.empty()) heldByOwner_[owner] += held;
    const size_t fields = sizeof(Recorded) + peers::heapOf(upload.contentTypeHeader) + peers::heapOf(upload.token) +
                          peers::heapOf(upload.key) + peers::heapOf(upload.fileName) +
                          peers::heapOf(upload.fileContentType);
    uploads_.push_back(Recorded{upload, content, fields});
    trimRecordLocked();
  }
  keep(upload.key, content);
  // A failed write is only reported: the upload is already in memory and is answered as usual.
  if (!keptFolder_.empty() && !peers::keepFile(keptFolder_ + "/" + upload.key, *content)) {
    std::fprintf(stderr, "media store: cannot keep %s in %s for the next run\n", upload.key.c_str(),
                 keptFolder_.c_str());
  }
  // Shapes the reply alone; even with ServerError the file has been kept and recorded by now.
  switch (answer) {
    case Answer::Name: return tavi::PeerAnswer::text("{\"name\":\"" + upload.key + "\"}", "application/json");
    case Answer::SingleQuotedName: return tavi::PeerAnswer::text("{'name':'" + upload.key + "'}", "text/plain");
    case Answer::NoName: return tavi::PeerAnswer::text("{}", "application/json");
    case Answer::NotAnObject: return tavi::PeerAnswer::text("[1]", "application/json");
    case Answer::ServerError: return tavi::PeerAnswer::failure(500);
  }
  return tavi::PeerAnswer::failure(500);
}

size_t UploadPeer::ownedLocked(const std::string& owner) const {
  auto it = heldByOwner_.find(owner);
  return it == heldByOwner_.end() ? 0 : it->second;
}

void UploadPeer::disownLocked(const File& file) {
  auto it = heldByOwner_.find(file.owner);
  if (file.owner.empty() || it == heldByOwner_.end()) return;
  it->second -= std::min(it->second, file.held);
  if (it->second == 0) heldByOwner_.erase(it);
}

void UploadPeer::trimRecordLocked() {
  // A record holds its fields, and the content of a file a later upload of its key replaced alone:
  // records and the files kept stay within the store's limit together, the oldest records leaving
  // first.
  auto held = [&](const Recorded& r) {
    auto file = files_.find(r.upload.key);
    // Compares the pointers, not the bytes: the store's present copy is already counted in
    // filesHeld_, while an earlier upload of equal bytes has a copy of its own.
    if (file != files_.end() && file->second.content == r.content) return r.fields;
    return r.fields + peers::sharedString(*r.content);
  };
  size_t recorded = 0;
  for (const Recorded& r : uploads_) recorded += held(r);
  auto kept = uploads_.begin();
  // With a limit of 3800, files at 3000 and records of 300, 400 and 500, the sum goes 4200, 3900,
  // 3500 and the first two records leave. Files that nearly fill the store by themselves can push
  // out even the newest record.
  for (; kept != uploads_.end() && filesHeld_ + recorded > limits_.store; ++kept) recorded -= held(*kept);
  uploads_.erase(uploads_.begin(), kept);
}

std::vector<UploadPeer::Upload> UploadPeer::uploads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Upload> uploads;
  for (const Recorded& r : uploads_) {
    uploads.push_back(r.upload);
    // Copies the content out under the lock, so the caller's list stays whole when records are
    // trimmed later.
    uploads.back().content = *r.content;
  }
  return uploads;
}

size_t UploadPeer::downloadCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return downloads_;
}

}  // namespace chatpeer
