// The chat service's media store for tests: an upload endpoint that takes the multipart POST of a
// medium (token, key and file parts, read by the HTTP server library's own parser) and keeps the
// file under its key, and a download endpoint that serves kept files at "/media/<key>".
//
// An upload is checked before anything of it is kept: its token (401), its key (400 for none, or
// one that could step out of the store or break the answer: "..", "/", "\\", quotes or control
// characters) and its file. The token is judged as soon as it came, when it is the form's first
// part, as the client sends it: an upload without it is refused before the rest comes, so a flood
// of them holds no place of the store for long, and one with it is vouched for, the last the store
// closes to make room for a newcomer (a few at a time of each sender). The token names the sender:
// one every client is handed (setExpectedToken), or each user's own (expectUserTokens), which the
// chat server hands that user's clients, so that one program's flood of uploads leaves another
// person's upload its place. One upload may carry at most Limits::upload bytes (413,
// refused before it is read), and what the store holds for the files it keeps, each file's key,
// entry and address counted with its content, stays within Limits::store (507 past it), so a client
// cannot grow the server without end, not with large files nor with many empty ones. Where each user
// has a token of their own, one user's files hold a share of that bound at most and a file is
// replaced by its own user alone; files kept from an earlier run are nobody's. Each file is held once,
// for its address and the record of uploads alike.
//
// A store given a folder keeps its uploads there (the folder and its files the owner's alone) and
// serves them again after a restart; together with the port it had, the addresses it answered stay
// good. Files kept from earlier runs count towards the store's limit; one past Limits::upload (no
// upload made it, and it is never read whole) or past the store's room is not served, and said on
// standard error.
//
// Threads: answers on the HTTP server's threads; every public operation may be called from any
// thread.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "peers/http/http_peer.h"

namespace chatpeer {

class UploadPeer {
 public:
  // How the upload is answered.
  enum class Answer {
    Name,              // {"name":"<key>"}
    SingleQuotedName,  // {'name':'<key>'}
    NoName,            // {}
    NotAnObject,       // [1]
    ServerError,       // status 500
  };
  // How a download states its length.
  enum class Length { ContentLength, ContentRange, None };

  struct Upload {
    std::string contentTypeHeader;
    std::string token;
    std::string key;
    std::string fileName;
    std::string fileContentType;
    std::string content;
  };

  struct Limits {
    size_t upload = 16u * 1024 * 1024;
    size_t store = 128u * 1024 * 1024;
  };
  // What a store keeps between runs: the port it listens on when that is free (0: one the system
  // picks) and the folder its uploads are kept in ("" for none: they go with the store).
  struct Keeping {
    int port = 0;
    std::string folder;
  };

  UploadPeer();
  explicit UploadPeer(const Limits& limits);
  UploadPeer(const Limits& limits, const Keeping& keeping);
  ~UploadPeer();
  UploadPeer(const UploadPeer&) = delete;
  UploadPeer& operator=(const UploadPeer&) = delete;

  bool isRunning() const;
  std::string baseUrl() const;
  // "127.0.0.1:<port>", the form a navigation "uploadServer" entry takes.
  std::string hostAndPort() const;
  std::string mediaUrl(const std::string& key) const;

  // Uploads whose "token" part differs are refused with status 401.
  void setExpectedToken(const std::string& token);
  // Each user's own token instead of one for all: from now on an upload is taken with a token
  // userToken gave alone (401 otherwise), and the store vouches for it as that user's. A user's files
  // then hold at most a kPersonsFillingTheStore-th of the store (507 past it), so that one person
  // cannot leave the others no room, and a file under a key another user's upload holds is theirs to
  // replace alone (403).
  void expectUserTokens();
  static constexpr size_t kPersonsFillingTheStore = 4;
  // The user's upload token: the one given last, or a new one nobody can guess when none was given
  // since the store started or since dropUserToken. The store holds one a user.
  std::string userToken(const std::string& userId);
  // The user signed in again: the token given them is refused from now on, and the next userToken
  // gives a new one.
  void dropUserToken(const std::string& userId);
  void setAnswer(Answer answer);
  // Applies to files kept from now on.
  void setLength(Length length);
  // Keeps a file as if it had been uploaded; the server's own, it does not count towards the limit.
  void addFile(const std::string& key, const std::string& content);
  // Downloads of that key fail with `status`.
  void failDownload(const std::string& key, int status);

  // The uploads accepted past the token check, oldest first. One whose file a later upload of its
  // key replaced still holds that content; the records, with their fields, and the files together
  // stay within the store's limit, the oldest records leaving first.
  std::vector<Upload> uploads() const;
  // Downloads of kept or failing files.
  size_t downloadCount() const;

 private:
  // An upload as recorded: its file is the one the store keeps for its key, not a copy.
  struct Recorded {
    Upload upload;  // without its content
    std::shared_ptr<const std::string> content;
    size_t fields = 0;  // what the record holds for the upload's fields
  };
  // A file kept for its key, and what the store holds for it.
  struct File {
    std::shared_ptr<const std::string> content;
    size_t held = 0;
    std::string owner;  // the user whose token uploaded it; "" where no token names one
  };

  tavi::PeerAnswer answerUpload(const tavi::PeerRequest& request);
  // What an upload's first part says of its sender, while the rest of it still comes.
  tavi::FirstPartVerdict uploader(std::string_view name, std::string_view token);
  // The one rule for an upload's token (nullopt: it carried none), judged early or whole; whom it
  // names, when accepted. Needs mutex_ held.
  struct TokenCheck {
    enum class Kind { AnyToken, Accepted, Refused } kind;
    std::string sender;
  };
  TokenCheck checkTokenLocked(std::optional<std::string_view> token) const;
  void keep(const std::string& key, std::shared_ptr<const std::string> content);
  // Needs mutex_ held.
  void trimRecordLocked();
  // What `owner`'s files hold; a file's share taken off its owner's as it goes. Need mutex_ held.
  size_t ownedLocked(const std::string& owner) const;
  void disownLocked(const File& file);
  // The files an earlier run kept in the folder, as far as the store's limit takes them.
  void loadKept();

  tavi::PeerAnswer served(const tavi::PeerAnswer& answer);

  const Limits limits_;
  const std::string keptFolder_;  // "" when nothing is kept
  mutable std::mutex mutex_;
  std::string expectedToken_;
  bool userTokens_ = false;  // expectUserTokens was called
  std::map<std::string, std::string> tokenOfUser_;
  std::map<std::string, std::string, std::less<>> userOfToken_;
  std::map<std::string, File> files_;  // by key
  std::map<std::string, size_t> heldByOwner_;  // what each owner's files hold, for the owners holding any
  size_t filesHeld_ = 0;  // what the files kept hold, with their entries and routes
  size_t downloads_ = 0;
  Answer answer_ = Answer::Name;
  Length length_ = Length::ContentLength;
  std::deque<Recorded> uploads_;
  std::unique_ptr<tavi::HttpPeer> http_;
};

}  // namespace chatpeer
