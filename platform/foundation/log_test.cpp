#include "platform/foundation/log.h"

#include <gtest/gtest.h>

#include "platform/foundation/dcheck.h"

#include <thread>

namespace tavi {
namespace {

TEST(RedactTest, HidesSecretValuesInEveryForm) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      // key=value (query strings and form bodies)
      {"GET /a?access_token=abc123&page=2", "GET /a?access_token=***&page=2"},
      {"password=p@ss w0rd", "password=*** w0rd"},
      {"user=bob;pwd=hunter2", "user=bob;pwd=***"},
      {"umeng key = 5f3e0a", "umeng key = ***"},
      {"appKey=abc, channel=Apple Store", "appKey=***, channel=Apple Store"},
      // key:value and JSON
      {R"({"access_token":"eyJ.abc","expires_in":7200})", R"({"access_token":"***","expires_in":7200})"},
      {R"({"password" : "x\"y", "user":"bob"})", R"({"password" : "***", "user":"bob"})"},
      {R"({"appSecret":12345})", R"({"appSecret":***})"},
      {R"({"refresh_token":""})", R"({"refresh_token":""})"},
      {"token: abc def", "token: *** def"},
      {"{'client_secret': 'xyz'}", "{'client_secret': '***'}"},
      // headers and bearer credentials
      {"Authorization: Bearer eyJhbGci.x-y_z=", "Authorization: Bearer ***"},
      {"authorization: Basic dXNlcjpwYXNz\r\nHost: h", "authorization: Basic ***\r\nHost: h"},
      {R"({"Authorization":"Bearer abc"})", R"({"Authorization":"Bearer ***"})"},
      {"sent with bearer abc.def to /x", "sent with bearer *** to /x"},
      // the sign-in's own spelling, as a form and as JSON
      {"mobile_no=13800138000&pass_word=E10ADC39", "mobile_no=13800138000&pass_word=***"},
      {R"({"mobile_no":"138","pass_word":"E10A","previous_pass_word":"C4CA"})",
       R"({"mobile_no":"138","pass_word":"***","previous_pass_word":"***"})"},
      // cookies: every pair of the line, whatever its name
      {"Cookie: sid=31d4d96e; lang=zh-CN\r\nHost: h", "Cookie: ***\r\nHost: h"},
      {"set-cookie: sid=31d4; Path=/; Expires=Wed, 21 Oct 2015 07:28:00 GMT", "set-cookie: ***"},
      {R"({"Cookie":"sid=31d4; lang=zh"})", R"({"Cookie":"***"})"},
      // addresses: a password before the host, a token in a file address's path
      {"GET https://bob:hunter2@h.example:8443/a?b=1", "GET https://bob:***@h.example:8443/a?b=1"},
      {"proxy http://u:p:q@10.0.0.1/ failed", "proxy http://u:***@10.0.0.1/ failed"},
      {"GET http://h/user/func_file_download/f-1/at-9f8e7d failed: lost",
       "GET http://h/user/func_file_download/f-1/*** failed: lost"},
      {"http://h/user/func_file_download/f%2F1/at%2D9?x=1#y", "http://h/user/func_file_download/f%2F1/***?x=1#y"},
      {R"({"url":"http://h/user/func_file_download/f-1/at-9"})", R"({"url":"http://h/user/func_file_download/f-1/***"})"},
      // left alone
      {"https://bob@h.example/a", "https://bob@h.example/a"},
      {"http://h:8080/a@b", "http://h:8080/a@b"},
      {"http://h/user/func_file_download/f-1/", "http://h/user/func_file_download/f-1/"},
      {"http://h/user/func_file_download/", "http://h/user/func_file_download/"},
      {"http://127.0.0.1:8080/user/func_long_login", "http://127.0.0.1:8080/user/func_long_login"},
      {"keyword=stock&monkeys=2 time 12:30", "keyword=stock&monkeys=2 time 12:30"},
      {R"({"error_no":0,"error_info":"ok"})", R"({"error_no":0,"error_info":"ok"})"},
      {"token=", "token="},
      {"", ""},
      {"\"unterminated: x", "\"unterminated: x"},
      {R"({"token":"never closed)", R"({"token":"***)"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact(c.in), c.out) << c.in;
}

TEST(LogTest, WritesOneLinePerMessageAboveTheThreshold) {
  LogLevel saved = logLevel();
  ScopedLogCapture capture;
  setLogLevel(LogLevel::Info);
  TAVI_LOG(Debug, "quote", "dropped");
  TAVI_LOG(Info, "quote", "kept");
  TAVI_LOG(Error, "chat", "line one\nforged ERROR [x] line\r");
  setLogLevel(LogLevel::Off);
  TAVI_LOG(Error, "chat", "silenced");
  setLogLevel(saved);
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{"INFO [quote] kept", "ERROR [chat] line one\\nforged ERROR [x] line\\r"}));
}

TEST(LogTest, LinesFromManyThreadsStayWhole) {
  ScopedLogCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) TAVI_LOG(Warning, "t", std::string(20, static_cast<char>('a' + t)));
    });
  }
  for (auto& thread : threads) thread.join();
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 200u);
  for (const auto& line : lines) {
    ASSERT_EQ(line.size(), std::string("WARN [t] ").size() + 20);
    EXPECT_EQ(line.find_first_not_of(line.back(), 9), std::string::npos) << line;
  }
}

TEST(LogTest, AFailedCheckIsAnErrorLineAndThenAnAbort) {
#if TAVI_DCHECK_IS_ON
  EXPECT_DEATH(TAVI_DCHECK(1 + 1 == 3), "ERROR \\[check\\] .*log_test.cpp:[0-9]+: check failed: 1 \\+ 1 == 3");
#else
  GTEST_SKIP() << "checks are compiled out";
#endif
}

}  // namespace
}  // namespace tavi
