/*
 * Answers quote, search, ranking, fund flow and news requests from the demo world and market, and
 * builds the HTML company pages. openApi() picks the branch by path; security() turns a product
 * code into a security that has a quote, and snapshotRow() and newsList() build the JSON from it.
 * Prices are whole thousandths in the market model and become decimals only on the way out. The
 * object holds just two references and changes nothing, so its answers depend on the request and
 * on those two.
 */
#include "peers/api/api_demo_content.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "peers/demo/market_model.h"

namespace tavi {
namespace {

using Json = nlohmann::ordered_json;
using Params = std::multimap<std::string, std::string>;

// A parameter that is absent and one that is sent empty both give "", so callers cannot tell them
// apart and treat them alike.
std::string param(const Params& params, const std::string& name) {
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

namespace api_demo_content {
// The whole text has to be a number: "20" gives 20, while "20x" and "" give the fallback. The sign
// is kept, so callers clamp the result before they use it as a size.
int number(const Params& params, const std::string& name, int fallback) {
  const std::string text = param(params, name);
  if (text.empty()) return fallback;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  return end && *end == '\0' ? static_cast<int>(value) : fallback;
}
}  // namespace api_demo_content

// Empty parts are dropped: "a,,b" gives "a" and "b". The "fields" header and snapshotRow() both
// split with this function, which keeps the columns of a row under their names.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, ',');) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

bool isStock(const demo::Security& s) { return s.kind == demo::Kind::Stock; }
bool isMainland(const demo::Security& s) { return s.market() == "XSHG" || s.market() == "XSHE"; }
bool isHongKong(const demo::Security& s) { return s.market().rfind("XHKG", 0) == 0; }

// The open API's product code of a security; "" for one it does not list.
std::string prodCodeOf(const demo::Security& s) {
  if (s.market() == "XSHG") return s.code + ".SS";
  if (s.market() == "XSHE") return s.code + ".SZ";
  if (isHongKong(s)) return s.code + ".HKM";
  return {};
}

// The open API's type code: the quote code type and, for mainland shares, the board.
std::string hqTypeOf(const demo::Security& s) {
  // The first digits of a mainland share's code choose the board: 300 or 301 adds ".GEM", 688 adds
  // ".KSH", and the rest get ".M". Other securities keep their bare type.
  if (!isStock(s) || !isMainland(s)) return s.type;
  if (s.code.rfind("300", 0) == 0 || s.code.rfind("301", 0) == 0) return s.type + ".GEM";
  if (s.code.rfind("688", 0) == 0) return s.type + ".KSH";
  return s.type + ".M";
}

double units(int64_t thousandths) { return static_cast<double>(thousandths) / 1000; }
// Three decimals or two: a value of `decimals` other than 3 rounds to hundredths, so 12.346 with 2
// gives 12.35.
double rounded(double value, int decimals) {
  const double scale = decimals == 3 ? 1000 : 100;
  return std::round(value * scale) / scale;
}

// A count in 万 or 亿, as the company pages write it.
std::string large(double value, const char* unit) {
  // The size without its sign chooses the unit and the signed value is printed, so losses scale
  // like gains. 123456789 with "股" gives "1.23亿股", and 9999 stays "9999股".
  char text[64];
  if (std::fabs(value) >= 1e12) {
    std::snprintf(text, sizeof text, "%.2f万亿%s", value / 1e12, unit);
  } else if (std::fabs(value) >= 1e8) {
    std::snprintf(text, sizeof text, "%.2f亿%s", value / 1e8, unit);
  } else if (std::fabs(value) >= 1e4) {
    std::snprintf(text, sizeof text, "%.2f万%s", value / 1e4, unit);
  } else {
    std::snprintf(text, sizeof text, "%.0f%s", value, unit);
  }
  return text;
}

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Works byte by byte and each source character is replaced once, so the '&' of an added entity is
// not escaped again. The bytes of Chinese text in UTF-8 are all above the ASCII range and pass
// through unchanged.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

Json item(const demo::Article& a) {
  // The lists read "date" and "media" (mainland) or "source" (Hong Kong); the news screen "content".
  return Json{{"id", std::to_string(a.id)}, {"title", a.title}, {"date", a.date},
              {"media", a.media},           {"source", a.media}, {"content", a.content}};
}

// One page of `items`: after the item whose id is `startId`, or else page `pageNo` of `count`.
std::vector<demo::Article> page(const std::vector<demo::Article>& items, const Params& params) {
  // The clamp keeps a request from asking for a negative or a huge page; a count of 0 gives an
  // empty page.
  const int count = std::clamp(api_demo_content::number(params, "page_count", 10), 0, 100);
  const std::string startId = param(params, "start_id");
  size_t from = 0;
  if (!startId.empty() && startId != "0") {
    auto it = std::find_if(items.begin(), items.end(), [&](const demo::Article& a) { return std::to_string(a.id) == startId; });
    // The page begins after the named item. An id that is not in the list starts at the end and
    // gives an empty page, so a client that pages on does not get the first items again.
    from = it == items.end() ? items.size() : static_cast<size_t>(it - items.begin()) + 1;
  } else {
    // Pages count from 1: page 3 of 10 starts at index 20, and page 0 or a negative one reads as
    // page 1. The factors are widened before they are multiplied, so a large page number does not
    // overflow an int.
    from = static_cast<size_t>(std::max(0, api_demo_content::number(params, "page_no", 1) - 1)) *
           static_cast<size_t>(count);
  }
  std::vector<demo::Article> out;
  for (size_t i = from; i < items.size() && out.size() < static_cast<size_t>(count); ++i) out.push_back(items[i]);
  return out;
}

}  // namespace

ApiDemoContent::ApiDemoContent(const demo::World& world, const demo::MarketModel& market)
    : world_(world), market_(market) {}

const demo::Security* ApiDemoContent::security(const std::string& prodCode) const {
  // The last dot splits code from suffix, and a code without a dot names nothing.
  const size_t dot = prodCode.rfind('.');
  if (dot == std::string::npos) return nullptr;
  const std::string code = prodCode.substr(0, dot), suffix = prodCode.substr(dot + 1);
  for (const auto& s : world_.securities) {
    if (s.code != code) continue;
    const bool match = (suffix == "SS" && s.market() == "XSHG") || (suffix == "SZ" && s.market() == "XSHE") ||
                       ((suffix == "HK" || suffix == "HKM") && isHongKong(s));
    // Only a security with a quote is returned. snapshotRow() depends on this, as it uses the
    // quote without a test.
    if (match && market_.quote(s)) return &s;
  }
  return nullptr;
}

Json ApiDemoContent::snapshotRow(const demo::Security& s, const std::string& fields) const {
  // The caller must have made sure that the security has a quote: security() does so, and the
  // ranking filters on it.
  const demo::Quote& q = *market_.quote(s);
  const int decimals = isHongKong(s) ? 3 : 2;
  Json row = Json::array();
  for (const auto& name : split(fields)) {
    if (name == "prod_name") {
      row.push_back(s.name);
    } else if (name == "last_px") {
      row.push_back(rounded(units(q.price), decimals));
    } else if (name == "px_change") {
      row.push_back(rounded(units(q.price - q.preClose), decimals));
    } else if (name == "px_change_rate") {
      // The change in percent of the previous close: 10500 after 10000 gives 5.0. A previous close
      // of 0 gives 0.0 instead of a division by zero.
      row.push_back(q.preClose ? rounded(100.0 * static_cast<double>(q.price - q.preClose) / static_cast<double>(q.preClose), 2) : 0.0);
    } else if (name == "hq_type_code") {
      row.push_back(hqTypeOf(s));
    } else {
      // A field that is not known still takes its place as null; leaving it out would shift the
      // later values under the wrong names.
      row.push_back(nullptr);
    }
  }
  return row;
}

Json ApiDemoContent::newsList(const std::string& kind, const Params& params, bool hongKong) const {
  const std::string prodCode = param(params, "prod_code");
  const demo::Security* s = security(prodCode);
  // Each path serves one side only: a Hong Kong code on a mainland path gets the same empty list
  // as an unknown code.
  if (!s || isHongKong(*s) != hongKong) return Json{{"data", Json::array()}};
  const auto items = page(world_.articlesAbout(*s, kind), params);
  if (items.empty()) return Json{{"data", Json::array()}};
  Json list = Json::array();
  for (const auto& a : items) list.push_back(item(a));
  // data → [0] → its first key's list → [0] → the product code's items.
  return Json{{"data", Json::array({Json{{"list", Json::array({Json{{prodCode, list}}})}}})}};
}

std::optional<Json> ApiDemoContent::openApi(const std::string& path, const Params& params) const {
  if (path == "/quote/v1/real") {
    const std::string fields = param(params, "fields");
    Json snapshot{{"fields", split(fields)}};
    for (const auto& code : split(param(params, "en_prod_code"))) {
      if (const demo::Security* s = security(code)) snapshot[code] = snapshotRow(*s, fields);
    }
    return Json{{"data", {{"snapshot", snapshot}}}};
  }
  if (path == "/quote/v1/wizard") {
    const std::string key = param(params, "prod_code");
    const size_t limit = static_cast<size_t>(std::max(0, api_demo_content::number(params, "data_count", 30)));
    Json list = Json::array();
    for (const auto& s : world_.securities) {
      const std::string code = prodCodeOf(s);
      // An empty key must be refused here, because every code starts with "" and the search would
      // list the whole market.
      if (list.size() >= limit || key.empty() || code.empty() || !isStock(s) || !market_.quote(s)) continue;
      if (code.rfind(key, 0) == 0 || s.name.find(key) != std::string::npos) {
        list.push_back(Json{{"prod_code", code}, {"prod_name", s.name}, {"hq_type_code", hqTypeOf(s)}});
      }
    }
    return Json{{"data", list}};
  }
  if (path == "/quote/v1/sort") {
    const std::string fields = param(params, "fields");
    const std::string type = param(params, "en_hq_type_code");
    const std::string by = param(params, "sort_field_name");
    std::vector<const demo::Security*> rows;
    for (const auto& s : world_.securities) {
      // The type is matched as a prefix, so a bare type takes in all its boards and an empty one
      // takes in every quoted stock.
      if (isStock(s) && !prodCodeOf(s).empty() && market_.quote(s) && hqTypeOf(s).rfind(type, 0) == 0) rows.push_back(&s);
    }
    // Sorts by the first field that `by` names; an unknown or missing one counts as 0.0 for all
    // rows, which leaves them in the world's order.
    auto value = [&](const demo::Security* s) {
      const Json v = snapshotRow(*s, by);
      return v.empty() || !v[0].is_number() ? 0.0 : v[0].get<double>();
    };
    const bool descending = param(params, "sort_type") == "1";
    // Stable, so stocks of equal value keep the same order from request to request and the pages
    // cut by start_pos neither repeat nor skip one.
    std::stable_sort(rows.begin(), rows.end(), [&](auto* a, auto* b) { return descending ? value(a) > value(b) : value(a) < value(b); });
    const size_t start = static_cast<size_t>(std::max(0, api_demo_content::number(params, "start_pos", 0)));
    const size_t count = static_cast<size_t>(std::max(0, api_demo_content::number(params, "data_count", 20)));
    Json sort{{"fields", split(fields)}};
    for (size_t i = start; i < rows.size() && i < start + count; ++i) sort[prodCodeOf(*rows[i])] = snapshotRow(*rows[i], fields);
    return Json{{"data", {{"sort", sort}}}};
  }
  if (path == "/quote/v1/fundflow") {
    Json flows = Json::object();
    for (const auto& code : split(param(params, "en_prod_code"))) {
      const demo::Security* s = security(code);
      if (!s) continue;
      Json entries = Json::array();
      for (const auto& [in, out] : market_.fundFlow(*s)) entries.push_back(Json::array({in, out}));
      // A security without flow entries is left out, as an unknown code is.
      if (!entries.empty()) flows[code] = entries;
    }
    return Json{{"data", {{"fundflow", flows}}}};
  }
  if (path == "/info/v2/news/company_news") return newsList("news", params, false);
  if (path == "/info/v2/news/hkf10_company_news") return newsList("news", params, true);
  if (path == "/info/v2/news/company_interim_announcement") return newsList("announcement", params, false);
  if (path == "/info/v2/news/hkf10_company_announcement") return newsList("announcement", params, true);
  if (path == "/info/v2/news/company_researchreport") return newsList("research", params, false);
  if (path == "/info/v2/news/equity_info") {
    const auto items = page(world_.marketNews, params);
    if (items.empty()) return Json{{"data", Json::array()}};
    Json list = Json::array();
    for (const auto& a : items) list.push_back(item(a));
    return Json{{"data", Json::array({Json{{"list", list}}})}};
  }
  return std::nullopt;
}

std::optional<std::string> ApiDemoContent::f10Page(bool hongKong, const std::string& code) const {
  const demo::Security* found = nullptr;
  for (const auto& s : world_.securities) {
    // The search runs to the end, so the last match would win if a code occurred twice on the same
    // side.
    if (s.code == code && isStock(s) && (hongKong ? isHongKong(s) : isMainland(s)) && market_.quote(s)) found = &s;
  }
  if (!found) return std::nullopt;
  const demo::Security& s = *found;
  const demo::Quote& q = *market_.quote(s);
  const double price = units(q.price);
  const char* currency = hongKong ? "港元" : "元";
  const int decimals = hongKong ? 3 : 2;
  std::string sectors;
  for (const demo::Security* sector : world_.sectorsOf(s)) sectors += (sectors.empty() ? "" : "、") + sector->name;
  std::string html = "<html><head><meta charset=\"utf-8\"><title>" + escaped(s.name) + "</title></head><body>";
  // The client measures this element: it holds the whole page, without a height of its own.
  html += "<div id=\"xxx\">";
  html += "<h3>" + escaped(s.name) + "(" + s.code + ")" + (hongKong ? " 公司资料" : " 公司概况") + "</h3>";
  html += "<p>" + escaped(s.intro.empty() ? s.name + "是一家上市公司。" : s.intro) + "</p>";
  if (!sectors.empty()) html += "<p>所属板块：" + escaped(sectors) + "</p>";
  html += "<h3>主要指标</h3>";
  html += "<p>最新价：" + fixed(price, decimals) + currency + "</p>";
  html += "<p>每股收益：" + fixed(s.eps, 2) + currency + "　每股净资产：" + fixed(s.book, 2) + currency + "</p>";
  // A loss gives a negative price-earnings ratio and only earnings of exactly 0 print "--"; for
  // the book value, zero and negative both do. A price of 12 with earnings of 0.5 gives "24.00".
  html += "<p>市盈率：" + (s.eps != 0 ? fixed(price / s.eps, 2) : std::string("--")) +
          "　市净率：" + (s.book > 0 ? fixed(price / s.book, 2) : std::string("--")) + "</p>";
  html += "<p>总股本：" + large(static_cast<double>(s.shares), "股") + "　流通股：" + large(static_cast<double>(s.floatShares), "股") + "</p>";
  html += "<p>总市值：" + large(static_cast<double>(s.shares) * price, currency) + "</p>";
  const auto notices = world_.articlesAbout(s, "announcement");
  if (!notices.empty()) {
    html += "<h3>" + std::string(hongKong ? "最新公告" : "近期公告") + "</h3>";
    for (size_t i = 0; i < notices.size() && i < 3; ++i) html += "<p>" + notices[i].date + " " + escaped(notices[i].title) + "</p>";
  }
  html += "</div></body></html>";
  return html;
}

}  // namespace tavi
