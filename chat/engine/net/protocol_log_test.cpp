/*
 * Checks the log through its real file: the fixture opens it in a temporary directory, and the
 * tests write lines and read the whole file back. The log and its level belong to the process, so
 * TearDown must undo both before the next test. The time text is tested without a file.
 */
#include "chat/engine/net/protocol_log.h"

#include <gtest/gtest.h>

#include "chat/engine/net/kmtp_package.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace ZephCloud {
namespace {

class ProtocolLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time from emptying each other's
    // file.
    dir_ = std::filesystem::temp_directory_path() / ("zclog-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    OpenProtocolLog(dir_.string());
  }
  void TearDown() override {
    CloseProtocolLog();
    // The level outlives the fixture; the level-zero test sets none itself and relies on this
    // reset.
    SetProtocolLogLevel(0);
    std::filesystem::remove_all(dir_);
  }
  std::string Contents() const {
    std::ifstream in(dir_ / "zcprotocol.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path dir_;
};

TEST_F(ProtocolLogTest, LevelOneWritesErrorsOnlyAsWholeLines) {
  SetProtocolLogLevel(1);
  LogTrace("trace %d", 1);
  LogError("error %s", "two");
  const std::string text = Contents();
  ASSERT_EQ(text.front(), '[');
  EXPECT_EQ(text.find("trace"), std::string::npos);
  EXPECT_NE(text.find("]:error two\n"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);

  SetProtocolLogLevel(2);
  LogTrace("%s", std::string(3000, 'x').c_str());  // longer than the formatting buffer
  EXPECT_NE(Contents().find(std::string(3000, 'x') + "\n"), std::string::npos);
}

TEST_F(ProtocolLogTest, LevelZeroWritesNothingAndReopeningEmptiesTheFile) {
  LogError("silent");
  EXPECT_EQ(Contents(), "");
  SetProtocolLogLevel(1);
  LogError("first");
  // Same directory, so the same file is opened again and the line "first" is lost.
  OpenProtocolLog(dir_.string());
  LogError("second");
  EXPECT_EQ(Contents().find("first"), std::string::npos);
  EXPECT_NE(Contents().find("second"), std::string::npos);
}

TEST_F(ProtocolLogTest, ConnectTracesTheAppKeyButNeverTheToken) {
  SetProtocolLogLevel(2);
  // Constructing the message is enough to write the trace; nothing is sent.
  CKmtpConnect connect("app", "device", "app-key", "secret-token", 2, true, "");
  EXPECT_NE(Contents().find("appKey:app-key,token:***"), std::string::npos);
  EXPECT_EQ(Contents().find("secret-token"), std::string::npos);
}

TEST(ProtocolLogTimeText, MonthAndDayHaveNoLeadingZeros) {
  std::tm t{};
  t.tm_mon = 2;  // March
  t.tm_mday = 5;
  t.tm_hour = 9;
  t.tm_min = 7;
  t.tm_sec = 2;
  EXPECT_EQ(ProtocolLogTimeText(t), "3-5 09:07:02");
}

}  // namespace
}  // namespace ZephCloud
