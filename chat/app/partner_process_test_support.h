// The other phone of a two-phone test: a client in a process of its own, started with its
// arguments, whose standard output is collected line by line while it runs and whose standard error
// goes to a file the test prints when something fails. Used by the chat screens' and the matching
// screens' two-phone tests.
#pragma once

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace chat_screens_testing {

class PartnerProcess {
 public:
  // `program` is the name of a program built beside the test's own.
  PartnerProcess(const std::string& program, const std::string& arguments, const std::string& errorLog) {
    const std::string path = std::filesystem::read_symlink("/proc/self/exe").parent_path() / program;
    const std::string command = path + " " + arguments + " 2>" + errorLog;
    pipe_ = ::popen(command.c_str(), "r");
    reader_ = std::thread([this] {
      char line[65536];
      while (pipe_ && std::fgets(line, sizeof line, pipe_)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        std::lock_guard lock(mutex_);
        lines_.push_back(text);
      }
    });
  }
  // A test that cares how the partner ended calls finish itself.
  ~PartnerProcess() { (void)finish(); }
  PartnerProcess(const PartnerProcess&) = delete;
  PartnerProcess& operator=(const PartnerProcess&) = delete;

  // Waits for the process to end; its status as pclose gives it (-1 when it never started).
  int finish() {
    if (reader_.joinable()) reader_.join();
    if (!pipe_) return status_;
    status_ = ::pclose(pipe_);
    pipe_ = nullptr;
    return status_;
  }

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Every line so far, each ended by a newline: for a failure's message.
  std::string all() const {
    std::string text;
    for (const auto& l : lines()) text += l + "\n";
    return text;
  }
  // The rest of the first line that starts with `prefix`.
  std::optional<std::string> line(const std::string& prefix) const {
    for (const auto& l : lines()) {
      if (l.rfind(prefix, 0) == 0) return l.substr(prefix.size());
    }
    return std::nullopt;
  }
  size_t countStartingWith(const std::string& prefix) const {
    size_t n = 0;
    for (const auto& l : lines()) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  // The payload of the first message of an object name the process printed as received.
  std::optional<nlohmann::json> received(const std::string& objectName) const {
    auto payload = line("received " + objectName + " ");
    if (!payload) return std::nullopt;
    return nlohmann::json::parse(*payload, nullptr, false);
  }

 private:
  FILE* pipe_ = nullptr;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  int status_ = -1;
};

}  // namespace chat_screens_testing
