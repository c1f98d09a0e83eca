// Calls to a running local API server as its clients make them, for the server's own tests: a
// function on a node, an upload, a GET, a sign-in of a demo user.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "peers/api/api_peer.h"
#include "platform/net/loopback_testing.h"

namespace api_peer_testing {

using Json = nlohmann::ordered_json;

// "123456", the demo users' password, as the client sends it.
inline constexpr char kDigest[] = "E10ADC3949BA59ABBE56E057F20F883E";
// The upload token a signed-out client sends.
inline constexpr char kFallbackToken[] = "c4b8e05d7a19f26b3e8d0c5a71f4b96e";

// A folder of its own (gone with the object) where the local API server keeps what it keeps between
// runs: a test that starts its server on keptOptions() can restart it on the same files.
class KeptServerFiles {
 public:
  KeptServerFiles() {
    char folder[] = "/tmp/api_kept_XXXXXX";
    EXPECT_NE(::mkdtemp(folder), nullptr);
    folder_ = folder;
  }
  ~KeptServerFiles() { std::filesystem::remove_all(folder_); }
  KeptServerFiles(const KeptServerFiles&) = delete;
  KeptServerFiles& operator=(const KeptServerFiles&) = delete;

  tavi::ApiPeer::Options keptOptions() const {
    tavi::ApiPeer::Options options;
    options.tokensPath = folder_ + "/sign-ins.json";
    options.friendshipsPath = folder_ + "/friendships.json";
    options.accountsPath = folder_ + "/accounts.json";
    options.registeredUsersPath = folder_ + "/registered-users.json";
    options.friendSettingsPath = folder_ + "/friend-settings.json";
    options.groupsPath = folder_ + "/groups.json";
    options.channelsPath = folder_ + "/channels.json";
    options.rankingPath = folder_ + "/ranking-likes.json";
    options.desksPath = folder_ + "/trading-accounts.json";
    options.inquiriesPath = folder_ + "/inquiries.json";
    return options;
  }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};

// While one lives, call() and upload() reach the server in process (ApiPeer::answerForTesting)
// instead of over a connection each. For the loops that fill a bound a call at a time, hundreds of
// calls long, where the bound is the point: on a loaded machine each connection's hand-over between
// the test's thread and the server's cost seconds in all, far more than the calls themselves. Each
// bound keeps a test of its own that reaches it over real connections.
class InProcessCalls {
 public:
  InProcessCalls() : before_(on()) { on() = true; }
  ~InProcessCalls() { on() = before_; }
  InProcessCalls(const InProcessCalls&) = delete;
  InProcessCalls& operator=(const InProcessCalls&) = delete;

  static bool& on() {
    static bool inProcess = false;
    return inProcess;
  }

 private:
  bool before_;
};

// The whole answer to `request`, read until the server closes the connection (at most 4 MiB).
inline std::string sendRaw(const tavi::ApiPeer& peer, const std::string& request) {
  tavi::LoopbackClient client(static_cast<uint16_t>(peer.port()));
  EXPECT_TRUE(client.connected());
  client.write(request);
  return client.read(4 * 1024 * 1024);
}

// The JSON body of a whole answer (a discarded value when it is none).
inline Json bodyOf(const std::string& raw) {
  const size_t split = raw.find("\r\n\r\n");
  return Json::parse(split == std::string::npos ? "" : raw.substr(split + 4), nullptr, false);
}

// The upload request as the client makes it: four parts, the token first and the file last.
inline std::string uploadRequest(const std::string& token, const std::string& content) {
  std::string body;
  for (const auto& [name, value] : {std::pair<std::string, std::string>{"access_token", token}, {"type", "img"},
                                    {"file_mark", "user_headImage"}}) {
    body += "--B\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  }
  body += "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"file\"\r\nContent-Type: image/jpeg\r\n\r\n" +
          content + "\r\n--B--\r\n";
  return "POST /user/func_file_upload HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
         "Content-Type: multipart/form-data; boundary=B\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// What a POST of `request` (its body or parts set) to `function` on `node` is answered in process.
inline Json answeredInProcess(const tavi::ApiPeer& peer, const std::string& node, const std::string& function,
                              tavi::PeerRequest request) {
  request.method = "POST";
  request.path = request.target = "/" + node + "/" + function;
  const tavi::PeerAnswer answer = peer.answerForTesting(node, function, request);
  return Json::parse(answer.kept ? *answer.kept : answer.body, nullptr, false);
}

// The JSON answer of `function` on `node` to `body` (a discarded value when it is none).
inline Json call(const tavi::ApiPeer& peer, const std::string& function, const Json& body,
                 const std::string& node = "user") {
  const std::string text = body.dump();
  if (InProcessCalls::on()) {
    tavi::PeerRequest request;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = text;
    return answeredInProcess(peer, node, function, std::move(request));
  }
  return bodyOf(sendRaw(peer, "POST /" + node + "/" + function +
                                  " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                  "Content-Type: application/json\r\nContent-Length: " +
                                  std::to_string(text.size()) + "\r\n\r\n" + text));
}

// The JSON answer of an upload as the client makes it (uploadRequest's parts).
inline Json upload(const tavi::ApiPeer& peer, const std::string& token, const std::string& content) {
  if (InProcessCalls::on()) {
    tavi::PeerRequest request;
    request.headers = {{"Content-Type", "multipart/form-data; boundary=B"}};
    for (const auto& [name, value] : {std::pair<std::string, std::string>{"access_token", token}, {"type", "img"},
                                      {"file_mark", "user_headImage"}}) {
      request.parts.push_back(tavi::PeerPart{name, "", "", value});
    }
    request.parts.push_back(tavi::PeerPart{"file", "file", "image/jpeg", content});
    return answeredInProcess(peer, "user", "func_file_upload", std::move(request));
  }
  return bodyOf(sendRaw(peer, uploadRequest(token, content)));
}

// The status line and body of a GET.
inline std::pair<int, std::string> get(const tavi::ApiPeer& peer, const std::string& path) {
  const std::string raw = sendRaw(peer, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  const size_t split = raw.find("\r\n\r\n");
  const int status = raw.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(raw.substr(9, 3)) : 0;
  return {status, split == std::string::npos ? "" : raw.substr(split + 4)};
}

// The access token of a demo user signed in with the password "123456"; "" when refused.
inline std::string signIn(const tavi::ApiPeer& peer, const std::string& mobile) {
  return call(peer, "func_login_mobile_passwd", Json{{"mobile_no", mobile}, {"pass_word", kDigest}}).value("access_token", "");
}

inline Json refusal(int64_t errorNo, const std::string& info) { return Json{{"error_no", errorNo}, {"error_info", info}}; }

// What a change the server kept answers.
inline const Json kOk{{"error_no", 0}, {"error_info", ""}};

// `body` with the caller's access token, as a signed-in client sends every call.
inline Json as(const std::string& token, Json body = Json::object()) {
  body["access_token"] = token;
  return body;
}

}  // namespace api_peer_testing
