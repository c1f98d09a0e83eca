// The one network thread behind every session and connection: a libcurl multi handle driven by a
// thread of its own. Internal to platform/net; sessions and connections turn its calls into
// deliveries on run loops.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/http_types.h"

namespace tavi::net_detail {

// Called on the network thread, in this order: response (once, when the final answer's head is
// complete), data (any number of times), done (once). Upload progress may come any time before done.
// A transfer started once the process has begun to exit gets its `done` at once, on the caller's
// thread.
// Handlers may still run until the network thread has taken a cancel; after that none runs, and
// `done` is not called for a cancelled transfer. Callers guard their own deliveries.
struct TransferHandlers {
  std::function<void(const HttpResponse& head)> response;
  // Returns false to stop the transfer, which then ends with kURLErrorCannotWriteToFile.
  std::function<bool(std::string_view chunk)> data;
  std::function<void(int64_t sent, int64_t total)> uploadProgress;
  // `head` holds the status and headers (no body); `error` is set when the transfer failed.
  std::function<void(const HttpResponse& head, const std::optional<HttpError>& error)> done;
};

struct TransferOptions {
  TimeInterval timeout = 60;  // seconds without progress
  TimeInterval deadline = 0;  // seconds for the whole transfer; 0 for none
  // Most body bytes of the final answer, after content decoding; 0 for no limit. Past it the
  // transfer fails with kURLErrorDataLengthExceedsMaximum; an announced length past it fails
  // before any body is read.
  int64_t maxBodyBytes = 0;
  std::string caBundle;  // "" for the system's
};

class HttpEngine {
 public:
  // The process-wide engine; its thread starts on first use and ends when the process exits
  // (platform/foundation/process_exit.h): every transfer then under way, and any started later,
  // ends with kURLErrorCancelled.
  static HttpEngine& shared();

  // Starts a transfer; returns its id (never 0). Any thread.
  uint64_t start(HttpRequest request, TransferOptions options, TransferHandlers handlers);
  // Stops a transfer; nothing more is reported for it. Unknown or finished ids are ignored. Any thread.
  void cancel(uint64_t transferId);

  HttpEngine(const HttpEngine&) = delete;
  HttpEngine& operator=(const HttpEngine&) = delete;

 private:
  HttpEngine();
  struct Impl;
  Impl* impl_;  // never freed: calls may come until the process is gone
};

// Maps a libcurl result code to the error a caller sees.
HttpError errorForCurlCode(int curlCode, const std::string& detail, const std::string& url);

}  // namespace tavi::net_detail
