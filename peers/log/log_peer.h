// A local log-storage service for tests and for trying the client: HTTPS on 127.0.0.1 (a port the
// system picks) with a throw-away certificate authority. When a test asks, it records each post with
// its four form fields and the record list it carried, as this service reads them (log_form.h).
//
// Answers: 200 by default; a test can script the next answers (or the default) to be another
// status, a dropped connection, a delay or silence. A body it cannot read gets 400 and is recorded.
// A post to another path gets 404 and is recorded. A body past kMaxBody gets 413 unread.
//
// Bounds: recording is off by default; while on, the newest posts are kept within a bound in bytes
// (the newest one always). Posts are counted whether recorded or not.
//
// Threads: the server answers on threads of its own; every public operation may be called from any
// thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "peers/log/log_form.h"

namespace logpeer {

inline constexpr char kLogStoragePath[] = "/logstorage/log/handleWithValid.cvn";

// One post as the service read it.
struct LogPost {
  std::string method;
  std::string path;
  std::string contentType;
  std::string body;      // exactly as received
  FormFields fields;     // every pair, decoded, in the body's order (empty when unreadable)
  std::string appKey;
  std::string secretCode;
  std::string platform;
  std::string event;     // the decoded "event" text
  std::vector<LogRecord> records;
  bool readable = false;
  std::string problem;   // why it was not readable
  int status = 0;        // what the service answered (0: nothing, the connection was dropped or left silent)
};

// What the service does with a post.
struct LogAnswer {
  enum class Kind { Status, Drop, Silent };
  Kind kind = Kind::Status;
  int status = 200;
  double delaySeconds = 0;  // real seconds before answering

  static LogAnswer withStatus(int status) { return LogAnswer{Kind::Status, status, 0}; }
  static LogAnswer delayed(double seconds, int status = 200) { return LogAnswer{Kind::Status, status, seconds}; }
  // The connection is closed without an answer.
  static LogAnswer dropped() { return LogAnswer{Kind::Drop, 0, 0}; }
  // No answer until releaseSilent() or the peer stops.
  static LogAnswer silent() { return LogAnswer{Kind::Silent, 0, 0}; }
};

class LogPeer {
 public:
  static constexpr size_t kMaxBody = 16u * 1024 * 1024;
  static constexpr size_t kMaxRecordedBytes = 64u * 1024 * 1024;

  // Makes a certificate authority and a server certificate for 127.0.0.1 in a temporary folder of
  // its own (removed by the destructor) and starts serving; isRunning() tells whether it worked.
  LogPeer();
  // The same with the certificates in `certificateFolder`, which must exist: those an earlier peer
  // left there while they still serve (PeerCertificates::keep), else new ones; on `port` when it is
  // free (else, and for 0, on one the system picks).
  explicit LogPeer(const std::string& certificateFolder, int port = 0);
  // Stops serving; silent and delayed answers are released at once.
  ~LogPeer();
  LogPeer(const LogPeer&) = delete;
  LogPeer& operator=(const LogPeer&) = delete;

  bool isRunning() const;
  int port() const;
  // "https://127.0.0.1:<port>/": the endpoint base the client is configured with.
  std::string baseUrl() const;
  // The certificate authority a client must trust.
  std::string caCertificatePath() const;

  // The answer to every post not covered by answerNext.
  void setDefaultAnswer(LogAnswer answer);
  // Queues answers for the next posts, in order.
  void answerNext(LogAnswer answer);
  // Lets every silent answer go (with status 200).
  void releaseSilent();

  void setRecording(bool on, size_t maxBytes = kMaxRecordedBytes);
  // The recorded posts, oldest first.
  std::vector<LogPost> posts() const;
  // Every post since the start or the last clear(), recorded or not.
  size_t postCount() const;
  // The records of every recorded readable post to the endpoint, in the order they arrived.
  std::vector<LogRecord> records() const;
  // The records of recorded posts the service answered with 200.
  std::vector<LogRecord> acceptedRecords() const;
  // Blocks (real time) until `count` posts have arrived or `timeoutSeconds` passed; true when they did.
  bool waitForPosts(size_t count, double timeoutSeconds) const;
  void clear();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace logpeer
