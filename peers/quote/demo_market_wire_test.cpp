// Each kind of request the client sends, as bytes written by hand from the wire rules, goes to the
// peer over loopback, and the demo market's answer is pinned to bytes written the same way:
// presence maps (0x40 down to 0x01 per byte, 0x80 on the last map byte), stop-bit integers (an
// optional field carries a non-negative value plus one and a negative one as it is; 0x00 or 0x7F
// goes in front when the first group's 0x40 would say the wrong sign), stop-bit strings (0x80 on
// the last character), byte vectors behind their length, sequences behind their record count.
// The values are the demo's own (its generator has a fixed seed), so these bytes pin the demo
// market as well: an answer that changes here changes for every machine and every test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peers/quote/peer_testing.h"
#include "peers/quote/quote_peer.h"
#include "platform/net/loopback_testing.h"

namespace quotepeer {
namespace {

// The head of a request as the client writes it: map (user key, session id), business 3, the
// function, packet type 0, the user key 01 02 03 04 and the session id the peer gave at login
// ("PEER-1"), each behind its length.
std::string requestHead(const std::string& function) {
  return bytes({0xE0, 0x83}) + function + bytes({0x80, 0x84, 0x01, 0x02, 0x03, 0x04, 0x86}) + "PEER-1";
}

// The head of its answer: map (user key), business 3, the function, packet type 1, the same key.
std::string answerHead(const std::string& function) {
  return bytes({0xC0, 0x83}) + function + bytes({0x81, 0x84, 0x01, 0x02, 0x03, 0x04});
}

// Group 20057 of realtime, ranking and sector requests: 44 records, each a map holding 20069 and
// one answer field id (int32, plus one).
const std::string kAnswerFields = bytes({
                 0xAC,  // 44 records
                 0xC0, 0xB1,  // 48
                 0xC0, 0xB8,  // 55
                 0xC0, 0x01, 0xA8,  // 167
                 0xC0, 0x00, 0x4F, 0xC3,  // 10178
                 0xC0, 0x00, 0x4F, 0x98,  // 10135
                 0xC0, 0x01, 0x8D,  // 140
                 0xC0, 0x00, 0x4E, 0xA3,  // 10018
                 0xC0, 0xA0,  // 31
                 0xC0, 0x02, 0xCD,  // 332
                 0xC0, 0x02, 0xCE,  // 333
                 0xC0, 0x00, 0x4F, 0xDD,  // 10204
                 0xC0, 0x00, 0x4E, 0xD5,  // 10068
                 0xC0, 0x00, 0x4E, 0xD6,  // 10069
                 0xC0, 0x03, 0x84,  // 387
                 0xC0, 0x00, 0x42, 0xB9,  // 8504
                 0xC0, 0x01, 0x1C, 0xBD,  // 20028
                 0xC0, 0x01, 0x1C, 0xBE,  // 20029
                 0xC0, 0x9F,  // 30
                 0xC0, 0x01, 0x1C, 0xC2,  // 20033
                 0xC0, 0x01, 0x1C, 0xC3,  // 20034
                 0xC0, 0x01, 0x1C, 0xC4,  // 20035
                 0xC0, 0x01, 0x1C, 0xC5,  // 20036
                 0xC0, 0x01, 0x1C, 0xC6,  // 20037
                 0xC0, 0x01, 0x1C, 0xC7,  // 20038
                 0xC0, 0x01, 0x1C, 0xC8,  // 20039
                 0xC0, 0x01, 0x1C, 0xE1,  // 20064
                 0xC0, 0x00, 0xF1,  // 112
                 0xC0, 0x00, 0xDC,  // 91
                 0xC0, 0x00, 0xF0,  // 111
                 0xC0, 0x00, 0xC9,  // 72
                 0xC0, 0x00, 0xE2,  // 97
                 0xC0, 0x00, 0xFD,  // 124
                 0xC0, 0x00, 0xFE,  // 125
                 0xC0, 0x00, 0xFF,  // 126
                 0xC0, 0x07, 0xF2,  // 1009
                 0xC0, 0x07, 0xF3,  // 1010
                 0xC0, 0xAF,  // 46
                 0xC0, 0xA3,  // 34
                 0xC0, 0x01, 0x1C, 0xE0,  // 20063
                 0xC0, 0x00, 0xEF,  // 110
                 0xC0, 0x00, 0xE4,  // 99
                 0xC0, 0xAE,  // 45
                 0xC0, 0x00, 0x4E, 0xBC,  // 10043
                 0xC0, 0x00, 0xE0,  // 95
             });

// The market information of "XBUS": map (30065), one market whose map holds all seven fields:
// "XBUS", its name, the market and trading dates 20261214 (+1), summer time 0 (+1), "UTC-5", one
// type "BK" with its name, 2 decimals (+1), scale 1000 (+1), the trading date and one session
// 21:30 (+1) to 04:00 (+1).
const std::string kOneMarketAnswer =
    bytes({0xC0, 0x81, 0xFF, 'X', 'B', 'U', 0xD3, 0x8C}) + "美股板块" +
    bytes({0x09, 0x54, 0x52, 0xDF, 0x09, 0x54, 0x52, 0xDF, 0x81, 'U', 'T', 'C', '-', 0xB5, 0x81, 0xFE, 'B', 0xCB, 0x8C}) +
    "美股板块" + bytes({0x83, 0x07, 0xE9, 0x09, 0x54, 0x52, 0xDF, 0x81, 0xE0, 0x10, 0xD3, 0x03, 0x91});

struct Case {
  const char* name;
  int function;
  std::string functionBytes;  // the function id as the head carries it (int32, mandatory)
  std::string request;        // the body
  std::string answer;         // the body
  bool wholeAnswer;           // false: the answer starts with these bytes
};

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      // one market asked for; its answer is pinned above
      {"MarketInformation", 2002, bytes({0x0F, 0xD2}),
       bytes({
                 0xC0,  // map: 30065
                 0x81,  // 30065: 1 record
                 0xC0,  //   map: 20018
                 0x58, 0x42, 0x55, 0xD3,  //   20018 = "XBUS"
             }),
       kOneMarketAnswer,
       true},
      // the connect amount instrument: code, name, type, time, status and amount
      {"RealtimeSnapshot", 3001, bytes({0x17, 0xB9}),
       bytes({
                 0xF0,  // map: 61, 20030, 20057
                 0x83,  // 61 = 2 (+1)
                 0x81,  // 20030: 1 record
                 0xE0,  //   map: 48, 167
                 0x85, 0x53, 0x48, 0x32, 0x48, 0x4B,  //   48 = "SH2HK"
                 0x58, 0x53, 0x48, 0x47, 0x2E, 0x43, 0x4E, 0xD4,  //   167 = "XSHG.CNT"
             }) +
           kAnswerFields,
       bytes({
                 0xC0,  // map: 20030
                 0x81,  // 20030: 1 record
                 0x7A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x88,  //   map: 48, 55, 167, 10178, 10135, 95
                 0x85, 0x53, 0x48, 0x32, 0x48, 0x4B,  //   48 = "SH2HK"
                 0x8F, 0xE6, 0xB2, 0xAA, 0xE8, 0x82, 0xA1, 0xE9, 0x80, 0x9A, 0xE9, 0xA2, 0x9D, 0xE5, 0xBA, 0xA6,  //   55 = "沪股通额度"
                 0x58, 0x53, 0x48, 0x47, 0x2E, 0x43, 0x4E, 0xD4,  //   167 = "XSHG.CNT"
                 0x06, 0x49, 0x79, 0x63, 0xA1,  //   10178 = 1765700000 (+1)
                 0x54, 0x52, 0x41, 0x44, 0xC5,  //   10135 = "TRADE"
                 0x01, 0x33, 0x55, 0x6D, 0x4B, 0x81,  //   95 = 48230000000 (+1)
             }),
       true},
      // the 15 type codes of the code search; one stock found
      {"CodeSearch", 3002, bytes({0x17, 0xBA}),
       bytes({
                 0xF0,  // map: 48, 20062, 20022
                 0x86, 0xE8, 0x85, 0xBE, 0xE8, 0xAE, 0xAF,  // 48 = "腾讯"
                 0x95,  // 20062 = 20 (+1)
                 0x8F,  // 20022: 15 records
                 0xC0,  //   map: 167
                 0x58, 0x53, 0x48, 0x47, 0x2E, 0x45, 0x53, 0xC1,  //   167 = "XSHG.ESA"
                 0xC0,  //   map: 167
                 0x58, 0x53, 0x48, 0x47, 0x2E, 0x4D, 0x52, 0xC9,  //   167 = "XSHG.MRI"
                 0xC0,  //   map: 167
                 0x58, 0x53, 0x48, 0x45, 0x2E, 0x45, 0x53, 0xC1,  //   167 = "XSHE.ESA"
                 0xC0,  //   map: 167
                 0x58, 0x53, 0x48, 0x45, 0x2E, 0x4D, 0x52, 0xC9,  //   167 = "XSHE.MRI"
                 0xC0,  //   map: 167
                 0x58, 0x42, 0x48, 0x4B, 0x2E, 0x45, 0xD3,  //   167 = "XBHK.ES"
                 0xC0,  //   map: 167
                 0x58, 0x4E, 0x41, 0x53, 0x2E, 0x45, 0xD3,  //   167 = "XNAS.ES"
                 0xC0,  //   map: 167
                 0x58, 0x41, 0x53, 0x45, 0x2E, 0x45, 0xD3,  //   167 = "XASE.ES"
                 0xC0,  //   map: 167
                 0x58, 0x4E, 0x59, 0x53, 0x2E, 0x45, 0xD3,  //   167 = "XNYS.ES"
                 0xC0,  //   map: 167
                 0x58, 0x42, 0x55, 0x53, 0x2E, 0x45, 0xD3,  //   167 = "XBUS.ES"
                 0xC0,  //   map: 167
                 0x58, 0x4E, 0x41, 0x53, 0x2E, 0x45, 0xD3,  //   167 = "XNAS.ES"
                 0xC0,  //   map: 167
                 0x58, 0x41, 0x53, 0x45, 0x2E, 0x45, 0xD3,  //   167 = "XASE.ES"
                 0xC0,  //   map: 167
                 0x58, 0x4E, 0x59, 0x53, 0x2E, 0x45, 0xD3,  //   167 = "XNYS.ES"
                 0xC0,  //   map: 167
                 0x58, 0x42, 0x55, 0x53, 0x2E, 0x45, 0xD3,  //   167 = "XBUS.ES"
                 0xC0,  //   map: 167
                 0x58, 0x48, 0x4B, 0x47, 0x2D, 0x4D, 0x2E, 0x45, 0xD3,  //   167 = "XHKG-M.ES"
                 0xC0,  //   map: 167
                 0x58, 0x48, 0x4B, 0x47, 0x2D, 0x47, 0x2E, 0x45, 0xD3,  //   167 = "XHKG-G.ES"
             }),
       bytes({
                 0xC0,  // map: 20030
                 0x81,  // 20030: 1 record
                 0xF0,  //   map: 48, 55, 167
                 0x85, 0x30, 0x30, 0x37, 0x30, 0x30,  //   48 = "00700"
                 0x8C, 0xE8, 0x85, 0xBE, 0xE8, 0xAE, 0xAF, 0xE6, 0x8E, 0xA7, 0xE8, 0x82, 0xA1,  //   55 = "腾讯控股"
                 0x58, 0x48, 0x4B, 0x47, 0x2D, 0x4D, 0x2E, 0x45, 0xD3,  //   167 = "XHKG-M.ES"
             }),
       true},
      // one Shenzhen share by volume upwards (the suspended one comes first), marker -1
      {"RankingWithMarker", 5001, bytes({0x27, 0x89}),
       bytes({
                 0xFF,  // map: 50002, 20047, 102, 20068, 20100, 20071, 20057
                 0x81,  // 50002 = 0 (+1)
                 0x82,  // 20047 = 1 (+1)
                 0x81,  // 102 = 0 (+1)
                 0x03, 0x84,  // 20068 = 387 (+1)
                 0xFF,  // 20100 = -1
                 0x81,  // 20071: 1 record
                 0xC0,  //   map: 167
                 0x58, 0x53, 0x48, 0x45, 0x2E, 0x45, 0x53, 0xC1,  //   167 = "XSHE.ESA"
             }) +
           kAnswerFields,
       bytes({
                 0xC0,  // map: 20030
                 0x81,  // 20030: 1 record
                 0x7F, 0x7C, 0x7F, 0x7F, 0x78, 0x1E, 0xC8,  //   map: 48, 55, 167, 10178, 20059, 10135, 140, 10018, 31, 332, 333, 10204, 387, 8504, 20028, 20029, 30, 20033, 20034, 20035, 20036, 20037, 20038, 20039, 20064, 112, 91, 111, 72, 97, 46, 34, 20063, 110, 45, 95
                 0x86, 0x30, 0x30, 0x30, 0x30, 0x30, 0x32,  //   48 = "000002"
                 0x87, 0xE4, 0xB8, 0x87, 0xE7, 0xA7, 0x91, 0x41,  //   55 = "万科A"
                 0x58, 0x53, 0x48, 0x45, 0x2E, 0x45, 0x53, 0xC1,  //   167 = "XSHE.ESA"
                 0x06, 0x49, 0x79, 0x63, 0xA1,  //   10178 = 1765700000 (+1)
                 0x01, 0xF1,  //   20059 = 240 (+1)
                 0x53, 0x55, 0x53, 0xD0,  //   10135 = "SUSP"
                 0x3D, 0xAB,  //   140 = 7850 (+1)
                 0x81,  //   10018 = 0 (+1)
                 0x3D, 0xAB,  //   31 = 7850 (+1)
                 0x81,  //   332 = 0 (+1)
                 0x81,  //   333 = 0 (+1)
                 0x3D, 0xAB,  //   10204 = 7850 (+1)
                 0x81,  //   387 = 0 (+1)
                 0x81,  //   8504 = 0 (+1)
                 0x43, 0xC1,  //   20028 = 8640 (+1)
                 0x37, 0x9F,  //   20029 = 7070 (+1)
                 0x81,  //   30 = 0 (+1)
                 0x81,  //   20033 = 0 (+1)
                 0x81,  //   20034 = 0 (+1)
                 0x23, 0xA9,  //   20035 = 4520 (+1)
                 0x41, 0xD1,  //   20036 = 8400 (+1)
                 0x81,  //   20037 = 0 (+1)
                 0x81,  //   20038 = 0 (+1)
                 0x3D, 0xAB,  //   20039 = 7850 (+1)
                 0x70, 0xDA,  //   20064 = -1958
                 0x60, 0xD6,  //   112 = -4010
                 0x02, 0x5C, 0x70, 0x04, 0x73, 0xA1,  //   91 = 93650500000 (+1)
                 0x02, 0x1C, 0x2E, 0x4C, 0x7F, 0xC1,  //   111 = 76333400000 (+1)
                 0x00, 0xE5,  //   72 = 100 (+1)
                 0x81,  //   97 = 0 (+1)
                 0x81,  //   46 = 0 (+1)
                 0x81,  //   34 = 0 (+1)
                 0x2C, 0x38, 0x55, 0x35, 0x81,  //   20063 = 11930000000 (+1)
                 0x24, 0x1C, 0x61, 0x6E, 0x81,  //   110 = 9724000000 (+1)
                 0x03, 0xC9,  //   45 = 456 (+1)
                 0x81,  //   95 = 0 (+1)
             }),
       true},
      // a suspended stock has no rows
      {"TrendOfASuspendedStock", 6001, bytes({0x2E, 0xF1}),
       bytes({
                 0xF0,  // map: 48, 167, 20041
                 0x86, 0x30, 0x30, 0x30, 0x30, 0x30, 0x32,  // 48 = "000002"
                 0x58, 0x53, 0x48, 0x45, 0x2E, 0x45, 0x53, 0xC1,  // 167 = "XSHE.ESA"
                 0x81,  // 20041 = 0 (+1)
             }),
       bytes({
                 0xE0,  // map: 48, 167
                 0x86, 0x30, 0x30, 0x30, 0x30, 0x30, 0x32,  // 48 = "000002"
                 0x58, 0x53, 0x48, 0x45, 0x2E, 0x45, 0x53, 0xC1,  // 167 = "XSHE.ESA"
             }),
       true},
      // a day of 242 minutes: the answer up to its first row
      {"TrendFirstRow", 6001, bytes({0x2E, 0xF1}),
       bytes({
                 0xF0,  // map: 48, 167, 20041
                 0x86, 0x36, 0x30, 0x30, 0x30, 0x30, 0x30,  // 48 = "600000"
                 0x58, 0x53, 0x48, 0x47, 0x2E, 0x45, 0x53, 0xC1,  // 167 = "XSHG.ESA"
                 0x81,  // 20041 = 0 (+1)
             }),
       bytes({
                 0xF0,  // map: 48, 167, 20043
                 0x86, 0x36, 0x30, 0x30, 0x30, 0x30, 0x30,  // 48 = "600000"
                 0x58, 0x53, 0x48, 0x47, 0x2E, 0x45, 0x53, 0xC1,  // 167 = "XSHG.ESA"
                 0x01, 0xF2,  // 20043: 242 records
                 0xFE,  //   map: 44, 49, 50, 10014, 387, 8504
                 0x4E, 0xEB,  //   44 = 10090 (+1)
                 0x4E, 0xEB,  //   49 = 10090 (+1)
                 0x4E, 0xEB,  //   50 = 10090 (+1)
                 0x07, 0xA3,  //   10014 = 930 (+1)
                 0x01, 0x0D, 0x1B, 0x81,  //   387 = 2313600 (+1)
                 0x0B, 0x10, 0x68, 0xE1,  //   8504 = 23344224 (+1)
             }),
       false},
      // one day bar
      {"DailyBar", 6002, bytes({0x2E, 0xF2}),
       bytes({
                 0x79, 0xC0,  // map: 48, 167, 20044, 20061, 20046, 20047
                 0x86, 0x36, 0x30, 0x30, 0x30, 0x30, 0x30,  // 48 = "600000"
                 0x58, 0x53, 0x48, 0x47, 0x2E, 0x45, 0x53, 0xC1,  // 167 = "XSHG.ESA"
                 0x87,  // 20044 = 6 (+1)
                 0x82,  // 20061 = 1 (+1)
                 0x82,  // 20046 = 1 (+1)
                 0x82,  // 20047 = 1 (+1)
             }),
       bytes({
                 0xF8,  // map: 48, 167, 20044, 20050
                 0x86, 0x36, 0x30, 0x30, 0x30, 0x30, 0x30,  // 48 = "600000"
                 0x58, 0x53, 0x48, 0x47, 0x2E, 0x45, 0x53, 0xC1,  // 167 = "XSHG.ESA"
                 0x87,  // 20044 = 6 (+1)
                 0x81,  // 20050: 1 record
                 0x7F, 0xC0,  //   map: 10204, 10018, 333, 332, 8504, 387, 20041, 10014
                 0x4F, 0x93,  //   10204 = 10130 (+1)
                 0x4E, 0xEB,  //   10018 = 10090 (+1)
                 0x4E, 0xCD,  //   333 = 10060 (+1)
                 0x4F, 0xA7,  //   332 = 10150 (+1)
                 0x03, 0x50, 0x0E, 0x42, 0xEB,  //   8504 = 973316458 (+1)
                 0x2D, 0x72, 0x51, 0xF5,  //   387 = 96250100 (+1)
                 0x09, 0x54, 0x52, 0xDF,  //   20041 = 20261214 (+1)
                 0x81,  //   10014 = 0 (+1)
             }),
       true},
      // one deal
      {"Tick", 6005, bytes({0x2E, 0xF5}),
       bytes({
                 0xFE,  // map: 48, 167, 20041, 50002, 20046, 20047
                 0x86, 0x36, 0x30, 0x30, 0x30, 0x30, 0x30,  // 48 = "600000"
                 0x58, 0x53, 0x48, 0x47, 0x2E, 0x45, 0x53, 0xC1,  // 167 = "XSHG.ESA"
                 0x81,  // 20041 = 0 (+1)
                 0x81,  // 50002 = 0 (+1)
                 0x82,  // 20046 = 1 (+1)
                 0x82,  // 20047 = 1 (+1)
             }),
       bytes({
                 0xF0,  // map: 48, 167, 106
                 0x86, 0x36, 0x30, 0x30, 0x30, 0x30, 0x30,  // 48 = "600000"
                 0x58, 0x53, 0x48, 0x47, 0x2E, 0x45, 0x53, 0xC1,  // 167 = "XSHG.ESA"
                 0x81,  // 106: 1 record
                 0xF8,  //   map: 44, 387, 20014, 109
                 0x4F, 0x93,  //   44 = 10130 (+1)
                 0x05, 0x6F, 0xC9,  //   387 = 96200 (+1)
                 0x00, 0x47, 0x43, 0x23, 0x81,  //   20014 = 150000000 (+1)
                 0x82,  //   109 = 1 (+1)
             }),
       true},
      // the one member of a sector, with its five-level book
      {"SectorMembers", 8001, bytes({0x3E, 0xC1}),
       bytes({
                 0x7F, 0xC0,  // map: 48, 167, 50002, 20047, 102, 20068, 20100, 20057
                 0x86, 0x42, 0x4B, 0x30, 0x34, 0x32, 0x38,  // 48 = "BK0428"
                 0x58, 0x42, 0x48, 0x53, 0x2E, 0x48, 0xD9,  // 167 = "XBHS.HY"
                 0x81,  // 50002 = 0 (+1)
                 0x82,  // 20047 = 1 (+1)
                 0x82,  // 102 = 1 (+1)
                 0x01, 0x1C, 0xC7,  // 20068 = 20038 (+1)
                 0x81,  // 20100 = 0 (+1)
             }) +
           kAnswerFields,
       bytes({
                 0xC0,  // map: 20030
                 0x81,  // 20030: 1 record
                 0x7F, 0x7F, 0x7F, 0x7F, 0x78, 0x1F, 0xF8,  //   map: 48, 55, 167, 10178, 20059, 10135, 140, 10018, 31, 332, 333, 10204, 10068, 10069, 387, 8504, 20028, 20029, 30, 20033, 20034, 20035, 20036, 20037, 20038, 20039, 20064, 112, 91, 111, 72, 97, 46, 34, 20063, 110, 99, 45, 10043, 10044, 95
                 0x86, 0x36, 0x30, 0x30, 0x39, 0x30, 0x30,  //   48 = "600900"
                 0x8C, 0xE9, 0x95, 0xBF, 0xE6, 0xB1, 0x9F, 0xE7, 0x94, 0xB5, 0xE5, 0x8A, 0x9B,  //   55 = "长江电力"
                 0x58, 0x53, 0x48, 0x47, 0x2E, 0x45, 0x53, 0xC1,  //   167 = "XSHG.ESA"
                 0x06, 0x49, 0x79, 0x63, 0xA1,  //   10178 = 1765700000 (+1)
                 0x01, 0xF1,  //   20059 = 240 (+1)
                 0x54, 0x52, 0x41, 0x44, 0xC5,  //   10135 = "TRADE"
                 0x01, 0x60, 0xCF,  //   140 = 28750 (+1)
                 0x01, 0x60, 0xBB,  //   10018 = 28730 (+1)
                 0x01, 0x5D, 0xB5,  //   31 = 28340 (+1)
                 0x01, 0x60, 0xBB,  //   332 = 28730 (+1)
                 0x01, 0x5D, 0x83,  //   333 = 28290 (+1)
                 0x01, 0x60, 0xCF,  //   10204 = 28750 (+1)
                 0x85,  //   10068: 5 records
                 0xE0,  //     map: 20067, 39
                 0x01, 0x5D, 0xB5,  //     20067 = 28340 (+1)
                 0x0F, 0x28, 0x95,  //     39 = 250900 (+1)
                 0xE0,  //     map: 20067, 39
                 0x01, 0x5D, 0xAB,  //     20067 = 28330 (+1)
                 0x0A, 0x31, 0xD9,  //     39 = 170200 (+1)
                 0xE0,  //     map: 20067, 39
                 0x01, 0x5D, 0xA1,  //     20067 = 28320 (+1)
                 0x0A, 0x5B, 0xF1,  //     39 = 175600 (+1)
                 0xE0,  //     map: 20067, 39
                 0x01, 0x5D, 0x97,  //     20067 = 28310 (+1)
                 0x05, 0x39, 0xD5,  //     39 = 89300 (+1)
                 0xE0,  //     map: 20067, 39
                 0x01, 0x5D, 0x8D,  //     20067 = 28300 (+1)
                 0x09, 0x70, 0x89,  //     39 = 161800 (+1)
                 0x85,  //   10069: 5 records
                 0xE0,  //     map: 20067, 39
                 0x01, 0x5D, 0xBF,  //     20067 = 28350 (+1)
                 0x01, 0x1F, 0xB1,  //     39 = 20400 (+1)
                 0xE0,  //     map: 20067, 39
                 0x01, 0x5D, 0xC9,  //     20067 = 28360 (+1)
                 0x0C, 0x15, 0x85,  //     39 = 199300 (+1)
                 0xE0,  //     map: 20067, 39
                 0x01, 0x5D, 0xD3,  //     20067 = 28370 (+1)
                 0x00, 0x59, 0xED,  //     39 = 11500 (+1)
                 0xE0,  //     map: 20067, 39
                 0x01, 0x5D, 0xDD,  //     20067 = 28380 (+1)
                 0x06, 0x60, 0x89,  //     39 = 110600 (+1)
                 0xE0,  //     map: 20067, 39
                 0x01, 0x5D, 0xE7,  //     20067 = 28390 (+1)
                 0x0F, 0x0C, 0xE9,  //     39 = 247400 (+1)
                 0x32, 0x74, 0x2C, 0xFD,  //   387 = 106763900 (+1)
                 0x0B, 0x2B, 0x7D, 0x4D, 0xF3,  //   8504 = 3045025522 (+1)
                 0x01, 0x77, 0x8F,  //   20028 = 31630 (+1)
                 0x01, 0x4A, 0x99,  //   20029 = 25880 (+1)
                 0x07, 0x08, 0xD9,  //   30 = 115800 (+1)
                 0x1B, 0x4C, 0x02, 0xEB,  //   20033 = 57868650 (+1)
                 0x17, 0x28, 0x2A, 0x93,  //   20034 = 48895250 (+1)
                 0x01, 0x09, 0xF3,  //   20035 = 17650 (+1)
                 0x01, 0x73, 0xEB,  //   20036 = 31210 (+1)
                 0x7C, 0xE6,  //   20037 = -410
                 0x7E, 0xF1,  //   20038 = -143
                 0x01, 0x60, 0xCF,  //   20039 = 28750 (+1)
                 0x01, 0x22, 0xE7,  //   20064 = 20838 (+1)
                 0x0A, 0xD1,  //   112 = 1360 (+1)
                 0x14, 0x17, 0x19, 0x74, 0x3D, 0x81,  //   91 = 693423120000 (+1)
                 0x14, 0x17, 0x19, 0x74, 0x3D, 0x81,  //   111 = 693423120000 (+1)
                 0x00, 0xE5,  //   72 = 100 (+1)
                 0xAD,  //   97 = 44 (+1)
                 0x01, 0x9A,  //   46 = 153 (+1)
                 0x08, 0xDF,  //   34 = 1118 (+1)
                 0x00, 0x5B, 0x13, 0x20, 0x1A, 0x81,  //   20063 = 24468000000 (+1)
                 0x00, 0x5B, 0x13, 0x20, 0x1A, 0x81,  //   110 = 24468000000 (+1)
                 0x0E, 0x88,  //   99 = 1799 (+1)
                 0x18, 0xF1,  //   45 = 3184 (+1)
                 0x33, 0x5F, 0xB9,  //   10043 = 847800 (+1)
                 0x23, 0x7B, 0x91,  //   10044 = 589200 (+1)
                 0x0E, 0x42, 0x44, 0xD0,  //   95 = 30450255 (+1)
             }),
       true},
      // one sector, with its leaders
      {"SectorsOfAStock", 8002, bytes({0x3E, 0xC2}),
       bytes({
                 0xE0,  // map: 48, 167
                 0x86, 0x36, 0x30, 0x30, 0x39, 0x30, 0x30,  // 48 = "600900"
                 0x58, 0x53, 0x48, 0x47, 0x2E, 0x45, 0x53, 0xC1,  // 167 = "XSHG.ESA"
             }),
       bytes({
                 0xC0,  // map: 20030
                 0x81,  // 20030: 1 record
                 0x7F, 0x7C, 0x64, 0x7C, 0x1F, 0x78, 0x88,  //   map: 48, 55, 167, 10178, 20059, 10135, 140, 10018, 31, 332, 333, 10204, 387, 8504, 30, 20035, 20036, 20037, 20038, 20039, 72, 97, 124, 125, 126, 1009, 1010, 46, 34, 95
                 0x86, 0x42, 0x4B, 0x30, 0x34, 0x32, 0x38,  //   48 = "BK0428"
                 0x8C, 0xE7, 0x94, 0xB5, 0xE5, 0x8A, 0x9B, 0xE8, 0xA1, 0x8C, 0xE4, 0xB8, 0x9A,  //   55 = "电力行业"
                 0x58, 0x42, 0x48, 0x53, 0x2E, 0x48, 0xD9,  //   167 = "XBHS.HY"
                 0x06, 0x49, 0x79, 0x63, 0xA1,  //   10178 = 1765700000 (+1)
                 0x01, 0xF1,  //   20059 = 240 (+1)
                 0x54, 0x52, 0x41, 0x44, 0xC5,  //   10135 = "TRADE"
                 0x3C, 0x19, 0xBD,  //   140 = 986300 (+1)
                 0x3C, 0x14, 0x8B,  //   10018 = 985610 (+1)
                 0x3B, 0x2B, 0xC7,  //   31 = 972230 (+1)
                 0x3C, 0x14, 0x8B,  //   332 = 985610 (+1)
                 0x3B, 0x1E, 0x99,  //   333 = 970520 (+1)
                 0x3C, 0x19, 0xBD,  //   10204 = 986300 (+1)
                 0x32, 0x74, 0x2C, 0xFD,  //   387 = 106763900 (+1)
                 0x0B, 0x2B, 0x7D, 0x4D, 0xF3,  //   8504 = 3045025522 (+1)
                 0x81,  //   30 = 0 (+1)
                 0x25, 0x01, 0x99,  //   20035 = 606360 (+1)
                 0x41, 0x2B, 0xB9,  //   20036 = 1070520 (+1)
                 0x7F, 0x12, 0x8A,  //   20037 = -14070
                 0x7E, 0xF1,  //   20038 = -143
                 0x3C, 0x19, 0xBD,  //   20039 = 986300 (+1)
                 0x00, 0xE5,  //   72 = 100 (+1)
                 0xAD,  //   97 = 44 (+1)
                 0x81,  //   124 = 0 (+1)
                 0x82,  //   125 = 1 (+1)
                 0x82,  //   126 = 1 (+1)
                 0x81,  //   1009: 1 record
                 0xFC,  //     map: 48, 55, 167, 31, 20038
                 0x86, 0x36, 0x30, 0x30, 0x39, 0x30, 0x30,  //     48 = "600900"
                 0x8C, 0xE9, 0x95, 0xBF, 0xE6, 0xB1, 0x9F, 0xE7, 0x94, 0xB5, 0xE5, 0x8A, 0x9B,  //     55 = "长江电力"
                 0x58, 0x53, 0x48, 0x47, 0x2E, 0x45, 0x53, 0xC1,  //     167 = "XSHG.ESA"
                 0x01, 0x5D, 0xB5,  //     31 = 28340 (+1)
                 0x7E, 0xF1,  //     20038 = -143
                 0x81,  //   1010: 1 record
                 0xFC,  //     map: 48, 55, 167, 31, 20038
                 0x86, 0x36, 0x30, 0x30, 0x39, 0x30, 0x30,  //     48 = "600900"
                 0x8C, 0xE9, 0x95, 0xBF, 0xE6, 0xB1, 0x9F, 0xE7, 0x94, 0xB5, 0xE5, 0x8A, 0x9B,  //     55 = "长江电力"
                 0x58, 0x53, 0x48, 0x47, 0x2E, 0x45, 0x53, 0xC1,  //     167 = "XSHG.ESA"
                 0x01, 0x5D, 0xB5,  //     31 = 28340 (+1)
                 0x7E, 0xF1,  //     20038 = -143
                 0x01, 0x9A,  //   46 = 153 (+1)
                 0x08, 0xDF,  //   34 = 1118 (+1)
                 0x0E, 0x42, 0x44, 0xD0,  //   95 = 30450255 (+1)
             }),
       true},
  };
  return table;
}

// Reads one packet: the 15-byte header, then as many bytes as it announces.
std::string readPacket(tavi::LoopbackClient& client) {
  std::string header = client.read(15);
  if (header.size() != 15) return header;
  uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length |= static_cast<uint32_t>(static_cast<unsigned char>(header[5 + i])) << (8 * i);
  return header + client.read(length);
}

TEST(DemoMarketWireTest, EveryRequestKindAndItsAnswerAsBytes) {
  QuotePeer peer({"", "secret", ""});
  peer.setRecording(true);
  ASSERT_TRUE(peer.start());
  tavi::LoopbackClient client(peer.port());
  ASSERT_TRUE(client.connected());
  // Signed in first (the peer answers requests of its current session only). Head: map (user
  // key), 3, 1001 (07 E9), 0, a key; body: map (20123), the enciphered JSON behind its length.
  const std::string json = *blowfish("{}", "secret", true);
  ASSERT_LT(json.size(), 128u);
  ASSERT_TRUE(client.write(packet('M', 1001, bytes({0xC0, 0x83, 0x07, 0xE9, 0x80, 0x84, 9, 9, 9, 9, 0xC0,
                                                     0x80 | static_cast<int>(json.size())}) + json)));
  ASSERT_GT(readPacket(client).size(), 15u);
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(client.write(packet('M', static_cast<uint32_t>(c.function), requestHead(c.functionBytes) + c.request)));
    const std::string expected = packet('M', static_cast<uint32_t>(c.function), answerHead(c.functionBytes) + c.answer);
    const std::string got = readPacket(client);
    if (c.wholeAnswer) {
      EXPECT_EQ(got, expected);
    } else {
      EXPECT_EQ(got.substr(15, expected.size() - 15), expected.substr(15));
    }
  }
  // Every request decoded: none was answered with the head error of an undecodable body.
  EXPECT_EQ(peer.requests().size(), cases().size() + 1) << "the login and every request";
}

}  // namespace
}  // namespace quotepeer
