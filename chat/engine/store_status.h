// The outcome of a store operation that can fail. Callers must look at it: a write that failed
// unnoticed is a message lost or stored twice.
#pragma once

#include <string>
#include <utility>

namespace ZephCloud {

enum class StoreCode {
  kOk = 0,
  kNotOpen,   // no file is open
  kFailed,    // the statement failed; what() says which
  kPartial,   // the file is open, but a step of opening it failed; what() says which
  kNotFound,  // a lookup ran and found nothing (not a failure)
};

class [[nodiscard]] StoreStatus {
 public:
  StoreStatus() = default;
  static StoreStatus Ok() { return StoreStatus(); }
  static StoreStatus NotOpen() { return StoreStatus(StoreCode::kNotOpen, "no store open"); }
  static StoreStatus Failed(std::string what) { return StoreStatus(StoreCode::kFailed, std::move(what)); }
  static StoreStatus Partial(std::string what) { return StoreStatus(StoreCode::kPartial, std::move(what)); }
  static StoreStatus NotFound() { return StoreStatus(StoreCode::kNotFound, "not found"); }

  bool ok() const { return code_ == StoreCode::kOk; }
  explicit operator bool() const { return ok(); }
  StoreCode code() const { return code_; }
  // A lookup that found nothing is an answer; no file or a failed statement is not.
  bool notFound() const { return code_ == StoreCode::kNotFound; }
  bool failed() const { return code_ == StoreCode::kNotOpen || code_ == StoreCode::kFailed; }
  const std::string& what() const { return what_; }

 private:
  StoreStatus(StoreCode code, std::string what) : code_(code), what_(std::move(what)) {}
  StoreCode code_ = StoreCode::kOk;
  std::string what_;
};

}  // namespace ZephCloud
