// ZUStockNamePass: names the rows of an order list from the quote service's code search. Today's
// rows carry only their product code (prod_code); the pass walks them in order, one search at a
// time, and an answer of exactly one stock writes its name and code into every row of that code
// (each row is still looked up in its own turn). Answers of no stock, several stocks or none at all
// change nothing. After the last row the owner is told once, on the main queue.
//
// Threads: the step to the next row runs on a worker queue and reads only the codes copied when the
// pass started; search answers are applied to the rows on the main queue. cancel() (a new list)
// ends a pass: nothing it was waiting for touches the rows or calls back afterwards.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

class ZUStockNamePass : public std::enable_shared_from_this<ZUStockNamePass> {
 public:
  // Starts a pass over `rows` (an array, changed in place on the main queue); `done` runs on the
  // main queue after the last row. A list without rows calls nothing.
  static std::shared_ptr<ZUStockNamePass> start(std::shared_ptr<nlohmann::ordered_json> rows, std::function<void()> done);
  ~ZUStockNamePass();

  void cancel() { cancelled_ = true; }
  bool isFinished() const { return finished_; }
  // The row the pass is at.
  long currentIndex() const { return currentIndex_; }

  void requestSearchStockWithKey(const std::string& key);
  void setCurrentIndex(long index);

 private:
  ZUStockNamePass() = default;

  std::shared_ptr<nlohmann::ordered_json> rows_;
  std::vector<std::string> codes_;
  std::function<void()> done_;
  std::atomic<long> currentIndex_{0};
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> finished_{false};
};
