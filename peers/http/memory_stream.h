// A request held in memory, read by the server library as if from a connection, its answer written
// nowhere: the library's reading of a request without a socket. Header-only.
#pragma once

#include <httplib.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace tavi {

class MemoryStream final : public httplib::Stream {
 public:
  explicit MemoryStream(std::string request) : request_(std::move(request)) {}
  bool is_readable() const override { return taken_ < request_.size(); }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    const size_t n = std::min(size, request_.size() - taken_);
    std::memcpy(ptr, request_.data() + taken_, n);
    taken_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char*, size_t size) override { return static_cast<ssize_t>(size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { ip = "127.0.0.1", port = 1; }
  void get_local_ip_and_port(std::string& ip, int& port) const override { ip = "127.0.0.1", port = 2; }
  socket_t socket() const override { return INVALID_SOCKET; }

 private:
  std::string request_;
  size_t taken_ = 0;
};

}  // namespace tavi
