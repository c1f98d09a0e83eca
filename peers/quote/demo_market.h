// The demo market the quote peer answers from when a test sets no fixture of its own: the
// securities of the demo world (peers/demo) and what its market model made of them today and in the
// history, as quote answers. Market information for the 16 markets the client asks for at start-up;
// snapshots of indexes, index futures, A shares, Hong Kong and US stocks, funds, bonds, sectors and
// the connect amount instruments; rankings by change rate, volume, turnover, price, money or (futures)
// open interest in either order, paged, with the connect lists (markers 16 and 32); sector members
// and the sectors of a stock; today's trend over each market's sessions; bars of 5, 15, 30 and 60
// minutes, days, weeks and months; the day's last deals; five-level books; and search by code prefix
// or Chinese name.
//
// Thread-safe: a DemoMarket is read only once made.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "peers/quote/quote_peer.h"

namespace demo {
class MarketModel;
}

namespace quotepeer {

class DemoMarket {
 public:
  // `model` (and its world) must outlive the market.
  explicit DemoMarket(const demo::MarketModel& model);
  ~DemoMarket();
  DemoMarket(const DemoMarket&) = delete;
  DemoMarket& operator=(const DemoMarket&) = delete;
  // Over the shipped demo world, made once.
  static const DemoMarket& shipped();

  // The answer body for a request of business 3, or nullopt for a function the demo does not serve.
  std::optional<PeerRecord> answer(const QuoteRequest& request) const;
  // The snapshot record of one security, found by code and market (the code type up to its first
  // "."; the short names "SS", "SZ" and "HK" count as their markets). An unknown security gives a
  // record with only the code and code type as asked.
  PeerRecord snapshot(const std::string& code, const std::string& codeType) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The shipped market's answer and snapshot.
std::optional<PeerRecord> demoAnswer(const QuoteRequest& request);
PeerRecord demoSnapshot(const std::string& code, const std::string& codeType);

}  // namespace quotepeer
