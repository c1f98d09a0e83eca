// What the API peer serves from the demo world besides its users: the open API's quotes, search and
// rankings over the demo market, each stock's fund flow and its news, announcement and research lists,
// the market news of index pages, and the F10 company pages. Answers are the open API's JSON forms;
// the F10 pages are HTML whose element "xxx" holds the whole content (its height is the page's).
//
// Read only once made: any thread may ask.
#pragma once

#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace demo {
class World;
class MarketModel;
struct Security;
}  // namespace demo

namespace tavi {

class ApiDemoContent {
 public:
  // Both must outlive the content.
  ApiDemoContent(const demo::World& world, const demo::MarketModel& market);

  // The security of an open-API product code: the code, ".", and "SS", "SZ", "HK" or "HKM".
  const demo::Security* security(const std::string& prodCode) const;

  // The answers of the open-API paths, from the request's parameters; nullopt for a path not served here.
  std::optional<nlohmann::ordered_json> openApi(const std::string& path,
                                                const std::multimap<std::string, std::string>& params) const;

  // The F10 page of a mainland (f10.html) or Hong Kong (hkf10.html) stock by its code; nullopt for a
  // code of no such stock.
  std::optional<std::string> f10Page(bool hongKong, const std::string& code) const;

 private:
  nlohmann::ordered_json snapshotRow(const demo::Security& s, const std::string& fields) const;
  nlohmann::ordered_json newsList(const std::string& kind, const std::multimap<std::string, std::string>& params,
                                  bool hongKong) const;

  const demo::World& world_;
  const demo::MarketModel& market_;
};

}  // namespace tavi
