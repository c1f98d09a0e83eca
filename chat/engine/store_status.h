// The outcome of a store operation that can fail. Callers must look at it: a write that failed
// unnoticed is a message lost or stored twice.
//
// StoreStatus answers writes and reads that fill a caller's variable (left untouched unless ok());
// StoreResult<T> answers the operations whose answer is one small value (an id, a count, a time).
#pragma once

#include <string>
#include <utility>

namespace ZephCloud {

enum class StoreCode {
  kOk = 0,
  kNotOpen,    // no file is open
  kFailed,     // the statement failed; what() says which
  kPartial,    // the file is open, but a step of opening it failed; what() says which
  kNotFound,   // a lookup ran and found nothing (not a failure)
  kDuplicate,  // the row to insert is stored already (not a failure; nothing written)
};

class [[nodiscard]] StoreStatus {
 public:
  StoreStatus() = default;
  static StoreStatus Ok() { return StoreStatus(); }
  static StoreStatus NotOpen() { return StoreStatus(StoreCode::kNotOpen, "no store open"); }
  static StoreStatus Failed(std::string what) { return StoreStatus(StoreCode::kFailed, std::move(what)); }
  static StoreStatus Partial(std::string what) { return StoreStatus(StoreCode::kPartial, std::move(what)); }
  static StoreStatus NotFound() { return StoreStatus(StoreCode::kNotFound, "not found"); }
  static StoreStatus Duplicate() { return StoreStatus(StoreCode::kDuplicate, "stored already"); }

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

// A status and, when it is ok(), the value the operation answers. Not ok: value() is T{} and
// valueOr() its fallback, so a caller that must answer a number anyway says which one.
template <typename T>
class [[nodiscard]] StoreResult {
 public:
  StoreResult(T value) : value_(std::move(value)) {}                    // NOLINT: ok with this value
  StoreResult(StoreStatus status) : status_(std::move(status)) {}       // NOLINT: no value
  const StoreStatus& status() const { return status_; }
  bool ok() const { return status_.ok(); }
  explicit operator bool() const { return ok(); }
  StoreCode code() const { return status_.code(); }
  bool notFound() const { return status_.notFound(); }
  bool failed() const { return status_.failed(); }
  const std::string& what() const { return status_.what(); }
  const T& value() const { return value_; }
  T valueOr(T fallback) const { return ok() ? value_ : fallback; }

 private:
  StoreStatus status_;
  T value_{};
};

}  // namespace ZephCloud
