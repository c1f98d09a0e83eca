// Serves the routes of an HTTP server library object (cpp-httplib's Server) on connections the gate
// accepts and watches itself. A connection costs a serving thread only while its request is being
// answered: until its whole request has come, and again while its client takes the answer, it
// waits, with every other such connection, on the gate's one thread. The library's own accept loop
// hands each new connection to a fixed pool of threads that wait on it for the first bytes, so a
// hundred silent connections there kept every other client waiting for a minute.
//
// One request per connection (the answer says "Connection: close"), so stopping never waits for a
// kept-alive connection.
//
// A connection reaches a serving thread only once the gate has read its whole request, head and body
// (after the TLS handshake, which the gate also does without blocking), so clients that send half a
// request, or trickle it, wait on the gate's thread and never keep a serving thread from a client
// that sent its request. A client that asks to be told to go on ("Expect: 100-continue") is told by
// the gate. The answer is written without waiting: what the client does not take at once is left
// to the gate's thread, which writes it as the client reads, so slow readers do not hold serving
// threads either.
//
// Time limits (by tavi::Clock, so a test moves them with a manual clock; install it before start()):
// a connection that sent nothing is closed after idleSeconds, one whose head has not come whole
// requestSeconds after it connected is closed then. A body still arriving must move by progressBytes
// within every progressSeconds, or the connection is closed. An answer still being taken is judged
// at that pace over its whole time: it is closed once its client has taken less than progressBytes
// for every progressSeconds since the answer was written, where what it took ahead of that pace
// counts up to progressAheadBytes. So a slow link's steady upload or download goes on as long as it
// lasts, a trickle does not, and a reader that stops is cut once what it took ahead is spent. An
// answer moves by what its client's system acknowledged (what is no longer queued on the gate's
// side), looked at when its deadline comes, not by what the gate wrote: the system takes megabytes
// of an answer ahead and lets the gate write again only once much of that is gone, and the client's
// system takes it in lumps as large as its receive buffer, tens of seconds apart for a slow reader.
//
// A server may judge a request while its body still comes (judgeArrivals): from its head and the
// body's first bytes it refuses it at once, so that a body it would refuse holds no place for long,
// or vouches for it, as a request of someone it knows. The refusal's connection ends its side after
// the answer and drops what its client still sends until the client closes or has sent the length
// its head said (a connection closed with bytes unread is reset, and a client still writing reports
// that rather than the answer), as long as the client keeps to the progress rule; it is the first to
// make room for a newcomer.
//
// Bounds: at most maxHeldConnections connections wait on the gate; past that a newer one makes room
// by closing one. While transfers (a body arriving, an answer being taken) hold at most three
// quarters of the places (all but a quarter, at least one), it closes the one held longest of those
// that have not sent a whole head (silent ones among them), and no transfer; while they hold more, it
// closes the transfer that has moved slowest since it began (a request since its client connected,
// an answer by what its client took since it was written), so that uploads and downloads keeping to
// the rule cannot keep every newcomer out, and a faster one under way goes on; a transfer of a
// vouched request goes only when every unvouched transfer has, and one of the first kVouchedPerSender
// of its sender only when every other transfer has. An answer closed so goes at once, as one
// cut for falling behind. Out of descriptors, the gate closes a connection the same way, or pauses
// accepting. Requests still arriving hold at most maxHeldBytes together (past that the one held
// longest goes too, vouched ones last); a body longer than the routes' payload limit is not waited
// for (the routes refuse it unread). Requests being served, with what their handlers reserve() for
// them, and answers not yet taken hold at most maxServingBytes together: past it a request is
// answered 503 (busy; 413 when it could never fit) instead, and a request that stays under 64 KiB
// finds room while larger ones are refused (a sixteenth of the bound is kept for such). At most
// maxServing threads serve, and requests beyond that wait their turn.
//
// Threads: the gate runs one thread of its own and up to maxServing serving threads, on which the
// routes' handlers run. start() and stop() are called by the owner; port() and tls() from any
// thread; reserve() from a handler. The gate's thread reports on the pending-work board like a run
// loop (platform/foundation/clock_wait.h), its deadlines as timers, and an answer counts as work in
// flight from its first byte until the gate's thread holds what is left of it, so a stepping test
// waits for both.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace httplib {
class Server;
}

namespace tavi {

class HttpGate {
 public:
  struct Options {
    // HTTPS with this certificate chain and key (PEM files); plain HTTP when empty.
    std::string certificatePath;
    std::string privateKeyPath;
    double idleSeconds = 10;
    double requestSeconds = 10;
    double progressSeconds = 10;
    size_t progressBytes = 16 * 1024;
    // How far ahead of the progress rule an answer's client may have taken and still count it: more
    // than a slow reader's system takes in one lump (up to its receive buffer, about 128 KiB by
    // default), or a reader that keeps the pace is cut between two lumps.
    size_t progressAheadBytes = 256 * 1024;
    size_t maxHeldConnections = 256;
    size_t maxHeldBytes = 256u * 1024 * 1024;
    size_t maxServingBytes = 256u * 1024 * 1024;
    size_t maxServing = 32;
  };

  explicit HttpGate(Options options);
  // Stops serving.
  ~HttpGate();
  HttpGate(const HttpGate&) = delete;
  HttpGate& operator=(const HttpGate&) = delete;

  // Where handlers and limits (payload length, …) are set, before start(). Its listening and
  // time-out settings are not used: the gate's own apply.
  httplib::Server& routes();

  // A request whose head came whole and whose body is still coming, framed by its length (a chunked
  // body is not judged): what a judge sees of it.
  struct Arrival {
    std::string_view method;
    std::string_view target;  // as sent: the path, and the query if any
    std::string_view head;    // the request line and the headers (see headerValue())
    std::string_view body;    // what came of the body, at most kJudgedBytes
  };
  struct Verdict {
    enum class Kind {
      // Not yet: asked again once the body has come twice as far as when it was asked, or as far as
      // kJudgedBytes, and no more past that. A body arriving a byte at a time was judged after every
      // byte, each time over its head and all that came: a few such clients kept the gate's one
      // thread busy judging.
      Later,
      AsAnyOther,  // never asked again
      // Someone the server knows, as `sender`: the transfer makes room after every unvouched one
      // (see above), and a sender's first kVouchedPerSender transfers held after every other.
      Vouched,
      // Answered at once with the status, type and body below; the rest is dropped. A status the
      // gate cannot refuse with (other than 200, the API's own refusal, or 400 to 599) is answered
      // 500.
      Refused,
    };
    Kind kind = Kind::Later;
    std::string sender;
    int status = 0;
    std::string contentType;
    std::string body;
  };
  using Judge = std::function<Verdict(const Arrival&)>;
  // What a judge is shown of a body at most: more than the few fields that name a sender.
  static constexpr size_t kJudgedBytes = 8 * 1024;
  // How many transfers of one sender its vouching keeps among the last to make room: any client
  // signed in, with a token every chat client shares or a person's own, is vouched for, and a
  // program's flood under one sign-in would otherwise once more close a person's slow upload. Its
  // transfers past these still make room after every unvouched one.
  static constexpr size_t kVouchedPerSender = 3;
  // Given before start(). Called on the gate's thread, where every connection waits while it runs,
  // each time more of a body came until its verdict is other than Later: it looks up what it knows
  // and does not wait on anything that may take long.
  void judgeArrivals(Judge judge);

  // Binds 127.0.0.1 on `preferredPort` when it is free, else (and for 0) on a port the system picks,
  // and starts serving. False when the certificate, the key or the socket fails; nothing runs then.
  bool start(int preferredPort = 0);
  // Stops accepting, closes every connection (reads and writes under way fail at once) and waits
  // for the serving threads. A handler still waiting on something of its owner's must be released
  // by the owner first.
  void stop();

  int port() const;  // -1 before a successful start()
  bool tls() const;

  // Whether the request a handler is answering may hold `bytes` more memory than the gate counts for
  // it (the request as it came, and its answer): copies of its body, what was parsed of it.
  enum class Room {
    Granted,   // held from now until the request has been answered
    Busy,      // not now: the handler answers 503 and holds nothing more
    TooLarge,  // never, past the whole bound: the handler answers 413
  };
  // Asked by a handler on a serving thread before it holds the bytes; on any other thread (a test's
  // own reading of a request) always Granted.
  [[nodiscard]] static Room reserve(size_t bytes);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavi
