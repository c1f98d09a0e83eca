// The demo market the quote peer answers from when a test sets no fixture of its own: market
// information for the 16 markets the client asks for at start-up; indexes, index futures, A shares,
// Hong Kong and US stocks, a fund and a bond; sectors with members; rankings by change rate,
// volume, turnover and (futures) open interest in either order, paged, with the connect lists
// (markers 16 and 32) and the two connect amount instruments; a day's trend over each market's
// sessions; up to 5,000 bars of the periods 2 to 8; ticks; five-level books; and search by code
// prefix or Chinese name.
//
// Every number comes from a fixed seed through a small generator of our own, so the market is the
// same on every machine and in every run. Thread-safe (built once, read only afterwards).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "peers/quote/quote_peer.h"

namespace quotepeer {

// The answer body for a request of business 3, or nullopt for a function the demo does not serve.
std::optional<PeerRecord> demoAnswer(const PeerRequest& request);

// The snapshot record of one demo security, found by code and market (the code type up to its first
// "."; the short names "SS", "SZ" and "HK" count as their markets). An unknown security gives a
// record with only the code and code type as asked.
PeerRecord demoSnapshot(const std::string& code, const std::string& codeType);

// The small generator the demo draws from (splitmix64): the same sequence on every machine.
class DemoRandom {
 public:
  explicit DemoRandom(uint64_t seed) : state_(seed) {}
  uint64_t next();
  // Uniform in [low, high] (high >= low).
  int64_t between(int64_t low, int64_t high);

 private:
  uint64_t state_;
};

}  // namespace quotepeer
