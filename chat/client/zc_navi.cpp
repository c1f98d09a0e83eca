/*
 * Asks the navigation server for the chat and upload addresses and feature switches, and keeps the
 * last good answer in the user defaults. A request runs on one dedicated loop; its answer is
 * sorted by status, decoded, stored with the app key and token it was asked with, and passed to
 * the observers. Stored answers are decoded again from their text when an address is looked up.
 * One mutex orders storing against clearing, another guards the decoded copy and the observer
 * list. The clear count must be read before a request goes out, so that an answer asked before a
 * clear is dropped.
 */
#include "chat/client/zc_navi.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unicode/regex.h>

#include <atomic>
#include <ctime>
#include <nlohmann/json.hpp>

#include "chat/client/util/zc_logger.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/json.h"
#include "platform/foundation/loop_thread.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/http_session.h"

using json = nlohmann::ordered_json;

namespace {

// These entries form one record: they are written together when an answer is saved and removed
// together by clearNaviData(). The names are persisted, so renaming one loses what installed apps
// have stored.
constexpr char kXmlKey[] = "ZC_NAVIDATAINFO_XML";
constexpr char kAppKeyKey[] = "ZC_NAVIDATAINFO_KEY";
constexpr char kTokenKey[] = "ZC_NAVIDATAINFO_TOKEN";
constexpr char kTimestampKey[] = "ZC_NAVIDATAINFO_TIMESTAMP";
// Set beside a time stamp saved as plain seconds. Stamps saved without it were shifted by the time
// zone's offset, which drifts by an hour across daylight saving; they are still read the old way.
constexpr char kPlainTimestampKey[] = "ZC_NAVIDATAINFO_TIMESTAMP_PLAIN";
// Two hours, inclusive: an answer aged exactly 7200 seconds is still used.
constexpr int64_t kValidSeconds = 7200;

// Seconds east of UTC at this moment, daylight saving included, for example 3600 at UTC+1. Needed
// only for time stamps saved without the plain mark.
int64_t gmtOffsetSeconds() {
  time_t now = static_cast<time_t>(tavi::Clock::current().now());
  tm local{};
  localtime_r(&now, &local);
  return local.tm_gmtoff;
}

int64_t nowSeconds() { return static_cast<int64_t>(tavi::Clock::current().now()); }

bool truthValue(const std::string& text) { return tavi::boolValueOf(text); }

// The child elements of the root, by name, with their text.
struct XmlDocument {
  std::string root;
  std::vector<std::pair<std::string, std::string>> children;
  // The first of several elements with the same name wins. An empty element yields an empty
  // string, so it counts as present, unlike a missing one.
  std::optional<std::string> child(const char* name) const {
    for (const auto& [n, text] : children) {
      if (n == name) return text;
    }
    return std::nullopt;
  }
};

// nullopt means the text is not well-formed XML, which sends the decoder to its pattern scan.
// Names and texts are copied into strings, so the result stays valid after the libxml tree is
// freed.
[[nodiscard]] std::optional<XmlDocument> readXml(const std::string& text) {
  // No network, no entity substitution, no DTD loading.
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "navi.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return std::nullopt;
  XmlDocument out;
  xmlNodePtr root = xmlDocGetRootElement(doc);
  if (root) {
    out.root = reinterpret_cast<const char*>(root->name);
    for (xmlNodePtr node = root->children; node; node = node->next) {
      // Line breaks and indentation between elements are text nodes in libxml, so they are skipped
      // here.
      if (node->type != XML_ELEMENT_NODE) continue;
      // Returns a newly allocated copy that has to be released with xmlFree.
      xmlChar* content = xmlNodeGetContent(node);
      out.children.emplace_back(reinterpret_cast<const char*>(node->name),
                                content ? reinterpret_cast<const char*>(content) : "");
      if (content) xmlFree(content);
    }
  }
  xmlFreeDoc(doc);
  return out;
}

// Returns the whole leftmost match, tags included, not a capture group. A pattern that does not
// compile gives nullopt, just like no match.
std::optional<std::string> firstMatch(const std::string& pattern, const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  icu::RegexMatcher matcher(icu::UnicodeString::fromUTF8(pattern), 0, status);
  if (U_FAILURE(status)) return std::nullopt;
  // The ICU matcher keeps a reference to its input instead of copying it, so the string needs a
  // name and must live as long as the matcher is used.
  icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
  matcher.reset(input);
  if (!matcher.find()) return std::nullopt;
  icu::UnicodeString group = matcher.group(status);
  std::string out;
  group.toUTF8String(out);
  return out;
}

// The text between an element's opening and closing tag of a scanned match.
std::string between(const std::string& match, size_t open, size_t close) {
  if (match.size() < open + close) return "";
  return match.substr(open, match.size() - open - close);
}

// Levels build on each other: 0 switches both logs off, 1 only errors on, 2 both on. Any other
// number leaves the flags as they were.
void applyMonitor(ZCNaviDataInfo& info, int64_t monitor) {
  if (monitor == 0) {
    info.uploadErrorLog = false;
    info.uploadAllLog = false;
  } else if (monitor == 1) {
    info.uploadErrorLog = true;
    info.uploadAllLog = false;
  } else if (monitor == 2) {
    info.uploadErrorLog = true;
    info.uploadAllLog = true;
  }
}

std::vector<std::string> splitServer(const std::string& server) { return tavi::split(server, ":"); }

// Raised on the caller's thread and lowered on the navigation loop, hence atomic.
std::atomic<int> requestsInFlight{0};

std::shared_ptr<tavi::RunLoop> naviLoop() {
  // Kept for the process; the thread ends when the process exits.
  static auto* thread = new tavi::LoopThread();
  return thread->loop();
}

std::shared_ptr<tavi::HttpSession> naviSession() {
  static std::shared_ptr<tavi::HttpSession> session = [] {
    tavi::HttpSessionConfiguration configuration;
    configuration.acceptableStatusRanges.clear();
    // Answers are delivered on the same loop that runs the time-out timer, so the two cannot run
    // at the same moment and their shared flag needs no lock.
    configuration.deliveryLoop = naviLoop();
    return tavi::HttpSession::make(configuration);
  }();
  return session;
}

}  // namespace

// ---- Reading an answer ----

std::shared_ptr<ZCNaviDataInfo> ZCNaviDataInfo::decodeWithXmlString(const std::string& xml) {
  // Tries real XML first and falls back to scanning the raw text when parsing fails. The result is
  // not null even for unusable text, so callers judge it by isSuccess and the server field.
  auto info = std::make_shared<ZCNaviDataInfo>();
  if (auto doc = readXml(xml)) {
    if (doc->root == "navi") {
      // Success is assumed for a "navi" root and withdrawn when either address is missing; the
      // other elements are optional and leave their defaults when absent.
      info->isSuccess = true;
      info->uploadServer = doc->child("uploadServer");
      if (!info->uploadServer) info->isSuccess = false;
      if (auto voip = doc->child("voipCallInfo")) parserVoIPConfig(*voip, *info);
      info->server = doc->child("server");
      if (!info->server) info->isSuccess = false;
      if (auto code = doc->child("code")) info->responseCode = tavi::integerValueOf(*code);
      // The XML parser has already turned &quot; into quotes here, so the text can go to the JSON
      // parser as it is. The pattern scan below has to do that replacement itself.
      if (auto location = doc->child("location")) parserLocation(*location, *info);
      if (auto monitor = doc->child("monitor")) applyMonitor(*info, tavi::integerValueOf(*monitor));
      if (auto openMp = doc->child("openMp")) info->isPublicServiceEnabled = tavi::integerValueOf(*openMp) != 0;
      if (auto history = doc->child("historyMsg")) info->isHistoryMessageStoreEnabled = truthValue(*history);
      if (auto chatroom = doc->child("chatroomMsg")) info->isChatroomMessageStoreEnabled = truthValue(*chatroom);
    } else if (doc->root == "error") {
      // An error document yields only its code, which complete() combines with the HTTP status to
      // recognise a refused token.
      if (auto code = doc->child("code")) info->responseCode = tavi::integerValueOf(*code);
    }
    if (!info->server) ZCLog("failed decode navi with xml : " + xml, 6, true);
    return info;
  }

  std::string text;
  // Spaces, tabs and line ends are dropped so that the patterns below also match text broken
  // across lines. This removes them inside values as well.
  for (char c : xml) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') text.push_back(c);
  }
  if (text.find("<code>200</code>") != std::string::npos) {
    auto server = firstMatch(
        "<server>(([01]?\\d\\d?|2[0-4]\\d|25[0-5])\\.){3}([01]?\\d\\d?|2[0-4]\\d|25[0-5]):\\d+</server>", text);
    if (!server) return info;
    info->server = between(*server, 8, 9);
    auto upload = firstMatch("<uploadServer>.*?</uploadServer>", text);
    // The server is already filled in at this return while isSuccess is not, so a present server
    // alone does not mean a usable answer.
    if (!upload || between(*upload, 14, 15).empty()) return info;
    info->uploadServer = between(*upload, 14, 15);
    info->responseCode = 200;
    info->isSuccess = true;
    if (auto location = firstMatch("<location>\\{.*?\\}</location>", text)) {
      parserLocation(tavi::replace(between(*location, 10, 11), "&quot;", "\""), *info);
    }
    if (auto voip = firstMatch("<voipCallInfo>\\{.*?\\}</voipCallInfo>", text)) {
      parserVoIPConfig(tavi::replace(between(*voip, 14, 15), "&quot;", "\""), *info);
    }
    // An empty element is passed over so that the default stays, instead of being read as a
    // number. The same holds for the elements that follow.
    if (auto monitor = firstMatch("<monitor>.*?</monitor>", text); monitor && !between(*monitor, 9, 10).empty()) {
      applyMonitor(*info, tavi::integerValueOf(between(*monitor, 9, 10)));
    }
    if (auto openMp = firstMatch("<openMp>.*?</openMp>", text); openMp && !between(*openMp, 8, 9).empty()) {
      info->isPublicServiceEnabled = tavi::integerValueOf(between(*openMp, 8, 9)) != 0;
    }
    if (auto history = firstMatch("<historyMsg>.*?</historyMsg>", text);
        history && !between(*history, 12, 13).empty()) {
      info->isHistoryMessageStoreEnabled = truthValue(between(*history, 12, 13));
    }
    if (auto room = firstMatch("<chatroomMsg>.*?</chatroomMsg>", text); room && !between(*room, 13, 14).empty()) {
      info->isChatroomMessageStoreEnabled = truthValue(between(*room, 13, 14));
    }
  }
  if (!info->server) ZCLog("failed decode navi with xml : " + xml, 6, true);
  return info;
}

// "configure" is the gate: without it nothing in `info` changes, and at 0 or below location is
// switched off and the remaining keys are not read.
void ZCNaviDataInfo::parserLocation(const std::string& text, ZCNaviDataInfo& info) {
  auto parsed = tavi::parseJson(text);
  if (!parsed || !parsed->is_object() || !parsed->contains("configure")) return;
  info.isOpenLocation = tavi::integerValue(*parsed, "configure") > 0;
  if (!info.isOpenLocation) return;
  // The default conversation types are replaced as a whole, and only when the answer carries an
  // array.
  if (const json* types = tavi::jsonFind(*parsed, "conversationTypes"); types && types->is_array()) {
    info.locationSupportConversationTypes.clear();
    for (const auto& type : *types) info.locationSupportConversationTypes.push_back(tavi::integerValue(type));
  }
  // Checked for presence first, because a missing key must keep the default and not become a
  // number. The next two settings follow the same rule.
  if (tavi::jsonFind(*parsed, "distanceFilter")) {
    info.locationDistanceFilter = static_cast<int32_t>(tavi::integerValue(*parsed, "distanceFilter"));
  }
  if (tavi::jsonFind(*parsed, "maxParticipant")) {
    info.locationMaxParticipant = static_cast<int32_t>(tavi::integerValue(*parsed, "maxParticipant"));
  }
  if (tavi::jsonFind(*parsed, "refreshInterval")) {
    info.locationRefreshInterval = static_cast<int32_t>(tavi::integerValue(*parsed, "refreshInterval"));
  }
}

void ZCNaviDataInfo::parserVoIPConfig(const std::string& text, ZCNaviDataInfo& info) {
  // Cleared first, so each early return below leaves no list. Only strategy 1 with an array of
  // engines sets one; an empty array gives an empty list, which differs from none.
  info.voipCallInfoList.reset();
  auto parsed = tavi::parseJson(text);
  if (!parsed || !parsed->is_object()) return;
  const json* engines = tavi::jsonFind(*parsed, "callEngine");
  if (tavi::integerValue(*parsed, "strategy") != 1 || !engines || !engines->is_array()) return;
  std::vector<std::string> list;
  for (const auto& engine : *engines) list.push_back(tavi::jsonString(engine));
  info.voipCallInfoList = std::move(list);
}

// ---- The cache ----

ZCNaviDataManager& ZCNaviDataManager::sharedInstance() {
  // Allocated once and not deleted, so threads still running at process exit can go on using it.
  static ZCNaviDataManager* manager = new ZCNaviDataManager();
  return *manager;
}

bool ZCNaviDataManager::saveNavi(const std::string& xml, const std::shared_ptr<ZCNaviDataInfo>& info,
                                 const std::string& key, const std::string& token) {
  // Dereferencing is fine because nullopt comes back only when a clear count was passed and no
  // longer matches; without one the check is skipped.
  return *saveNaviAskedAt(std::nullopt, xml, info, key, token);
}

// Taken before asking and handed back with the answer: a different count by then means the cache
// was cleared in between.
uint64_t ZCNaviDataManager::clearCount() {
  std::lock_guard<std::mutex> lock(cacheMutex_);
  return clearCount_;
}

std::optional<bool> ZCNaviDataManager::saveNaviAskedAt(std::optional<uint64_t> askedAt, const std::string& xml,
                                                       const std::shared_ptr<ZCNaviDataInfo>& info,
                                                       const std::string& key, const std::string& token) {
  bool changed = false;
  {
    std::lock_guard<std::mutex> cacheLock(cacheMutex_);
    // Checked under the lock that clearNaviData() takes and held through the writes, so a clear
    // cannot slip in between the check and storing the answer.
    if (askedAt && *askedAt != clearCount_) return std::nullopt;
    auto& defaults = tavi::UserDefaults::standard();
    auto before = getNaviServerInfo("cmp", defaults.stringForKey(kXmlKey));
    auto after = getNaviServerInfo("cmp", xml);
    // The last term reports a change even when neither the old nor the new text yields a server.
    changed = before != after || !before;
    // Texts: never refused.
    (void)defaults.setObject(xml, kXmlKey);
    (void)defaults.setObject(key, kAppKeyKey);    // a text: never refused
    (void)defaults.setObject(token, kTokenKey);  // a text: never refused
    defaults.setInteger(nowSeconds(), kTimestampKey);
    defaults.setBool(true, kPlainTimestampKey);
    (void)defaults.synchronize();  // a failed write is logged by the store, and the next change writes again
  }
  // Live observers are collected under the lock but called after it is released. The mutex is not
  // recursive, so an observer that adds or removes observers or calls getNaviData() from its
  // callback would otherwise deadlock.
  std::vector<std::shared_ptr<ZCNaviObserver>> observers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    naviData_ = info;
    for (const auto& weak : observerArray_) {
      if (auto observer = weak.lock()) observers.push_back(observer);
    }
  }
  for (const auto& observer : observers) observer->OnNaviDataRefresh(info);
  return changed;
}

bool ZCNaviDataManager::needRequestNavi(const std::string& key, const std::string& token) {
  auto& defaults = tavi::UserDefaults::standard();
  int64_t stamp = defaults.integerForKey(kTimestampKey);
  auto storedKey = getNaviKey();
  auto storedToken = getNaviToken();
  int64_t age = nowSeconds() - stamp;
  // An unmarked stamp lies one zone offset too low, so the offset is taken off the age. At UTC+1,
  // a stamp saved 100 seconds ago gives 3700, and minus 3600 that is 100.
  if (!defaults.boolForKey(kPlainTimestampKey)) age -= gmtOffsetSeconds();
  // The stored answer is reused only if it still yields a server, is young enough and was asked
  // with the same app key and token; a new login or another app key asks again.
  if (getNaviServerInfo("cmp") && stamp != 0 && storedKey && storedToken && age <= kValidSeconds &&
      *storedKey == key && *storedToken == token) {
    ZCLog("use old navi.", 2, true);
    return false;
  }
  ZCLog("need request navi.", 2, true);
  return true;
}

// Expires the answer without erasing it: the stored addresses remain readable until a new answer
// replaces them, while needRequestNavi() asks for one.
void ZCNaviDataManager::setNaviDataOverTime() {
  auto& defaults = tavi::UserDefaults::standard();
  int64_t stamp = defaults.integerForKey(kTimestampKey);
  // One second more than the validity, so an answer saved this very second counts as expired too.
  if (stamp > kValidSeconds - 1) {
    // A stamp of 1456790400 becomes 1456783199, so its age is at once 7201 and exceeds the limit.
    defaults.setInteger(stamp - kValidSeconds - 1, kTimestampKey);
    (void)defaults.synchronize();  // a failed write is logged by the store, and the next change writes again
  }
}

void ZCNaviDataManager::clearNaviData() {
  std::lock_guard<std::mutex> lock(cacheMutex_);
  // Raised under the lock together with the removal, so a request already on its way finds a
  // different count and cannot bring the removed data back.
  ++clearCount_;
  auto& defaults = tavi::UserDefaults::standard();
  for (const char* key : {kXmlKey, kAppKeyKey, kTokenKey, kTimestampKey, kPlainTimestampKey}) {
    defaults.removeObjectForKey(key);
  }
  (void)defaults.synchronize();  // a failed write is logged by the store, and the next change writes again
}

// Decodes the stored text on first use and keeps the result. Null means that nothing is held in
// memory and nothing is stored.
std::shared_ptr<ZCNaviDataInfo> ZCNaviDataManager::getNaviData() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (naviData_) return naviData_;
  auto xml = tavi::UserDefaults::standard().stringForKey(kXmlKey);
  if (!xml || xml->empty()) return nullptr;
  naviData_ = ZCNaviDataInfo::decodeWithXmlString(*xml);
  return naviData_;
}

// Requires exactly a host and a port; a host alone splits into one part and does not count.
bool ZCNaviDataManager::isServerAvailable(const std::string& name) {
  auto parts = getNaviServerInfo(name);
  return parts && parts->size() == 2;
}

std::optional<std::vector<std::string>> ZCNaviDataManager::getNaviServerInfo(const std::string& name) {
  return getNaviServerInfo(name, tavi::UserDefaults::standard().stringForKey(kXmlKey));
}

// Takes the text as an argument so that saveNaviAskedAt() can compare an answer it has not stored
// yet. Known names are "cmp", "upload" and "voip"; another name gives nullopt, as does a field
// missing from the answer.
std::optional<std::vector<std::string>> ZCNaviDataManager::getNaviServerInfo(const std::string& name,
                                                                             const std::optional<std::string>& xml) {
  if (!xml || xml->empty()) return std::nullopt;
  auto info = ZCNaviDataInfo::decodeWithXmlString(*xml);
  std::optional<std::string> field;
  if (name == "cmp") field = info->server;
  if (name == "upload") field = info->uploadServer;
  if (name == "voip") field = info->voipServer;
  if (!field) return std::nullopt;
  return splitServer(*field);
}

std::optional<std::string> ZCNaviDataManager::getNaviKey() {
  auto value = tavi::UserDefaults::standard().stringForKey(kAppKeyKey);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

std::optional<std::string> ZCNaviDataManager::getNaviToken() {
  auto value = tavi::UserDefaults::standard().stringForKey(kTokenKey);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

int64_t ZCNaviDataManager::getNaviTimestamp() { return tavi::UserDefaults::standard().integerForKey(kTimestampKey); }

// Held weakly, so registering does not keep an observer alive. There is no check for duplicates:
// one added twice is called twice.
void ZCNaviDataManager::addNaviObserver(const std::shared_ptr<ZCNaviObserver>& observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  observerArray_.push_back(observer);
}

void ZCNaviDataManager::removeNaviObserver(const std::shared_ptr<ZCNaviObserver>& observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Removes each entry of this observer and, in the same pass, those whose observer no longer
  // exists.
  std::erase_if(observerArray_, [&](const std::weak_ptr<ZCNaviObserver>& weak) {
    auto held = weak.lock();
    return !held || held == observer;
  });
}

// ---- The request ----

int ZCNaviThread::inFlight() { return requestsInFlight.load(); }

// The token is percent-encoded because a "+", "&" or "=" in it would change the form: "a+b="
// becomes "a%2Bb%3D". The version goes in unencoded, so it must not contain such characters.
std::string ZCNaviThread::requestBody(const std::string& token, const std::string& version) {
  return "token=" + tavi::percentEncode(token, tavi::PercentSet::Unreserved) + "&v=" + version;
}

void ZCNaviThread::complete(long status, const std::optional<std::string>& body, int64_t transportError,
                            const std::string& appKey, const std::string& token, const Success& success,
                            const Failure& failure, std::optional<uint64_t> askedAt) {
  // No body means there is nothing to decode, and the caller's `transportError` becomes the
  // failure code. An empty body is different and goes through the decoder.
  if (!body) {
    ZCLog(tavi::format("navi response code: %zd", static_cast<long long>(status)), 2, true);
    if (failure) failure(transportError, "");
    return;
  }
  auto info = ZCNaviDataInfo::decodeWithXmlString(*body);
  int64_t code = info->responseCode;
  if (status == 200 && info->isSuccess) {
    if (info->server && splitServer(*info->server).size() == 2) {
      auto& manager = ZCNaviDataManager::sharedInstance();
      auto changed = manager.saveNaviAskedAt(askedAt, *body, info, appKey, token);
      // This tests whether there is a value, not the value itself: false inside means stored with
      // an unchanged server, while nullopt means not stored.
      if (!changed) {
        ZCLog("navi answer dropped: the cache was cleared since it was asked", 5, true);
        if (failure) failure(30008, "navi data cleared");
        return;
      }
      if (success) success(*changed);
    } else {
      ZCLog("navi content error: " + *body, 6, true);
      if (failure) failure(30008, "no server info found");
    }
  } else if (status == 200) {
    ZCLog("navi content error: " + *body, 6, true);
    if (failure) failure(30008, "navi data error");
  } else if ((status == 401 && code == 403) || (status == 403 && code == 401)) {
    // Status and body code must be crossed, 401 with 403 or 403 with 401, to report 31004. Two
    // equal codes, such as 401 with 401, end in the general 30007.
    if (failure) failure(31004, "");
  } else {
    ZCLog(tavi::format("navi content code %zd, error: %@", static_cast<long long>(status), *body), 6, true);
    if (failure) failure(30007, "");
  }
}

void ZCNaviThread::requestNavi(const std::string& url, const std::string& appKey, const std::string& token,
                               const std::string& version, double timeout, Success success, Failure failure) {
  tavi::HttpRequest request = tavi::HttpRequest::post(url, requestBody(token, version), "");
  request.timeout = timeout;
  request.setHeader("Content-Length", std::to_string(request.body.size()));
  request.setHeader("User-Agent", "ZephCloud");
  request.setHeader("appId", appKey);
  // Counted before posting, so inFlight() also covers the time the request waits in the loop's
  // queue.
  ++requestsInFlight;
  // Read on the caller's thread before posting, so a clear made while the request is still queued
  // already invalidates its answer.
  const uint64_t askedAt = ZCNaviDataManager::sharedInstance().clearCount();
  naviLoop()->post([request = std::move(request), appKey, token, timeout, askedAt, success = std::move(success),
                    failure = std::move(failure)]() mutable {
    // The answer and the time-out both run on the navigation loop: whichever comes first answers.
    auto answered = std::make_shared<bool>(false);
    // Shared because the answer callback is built before the timer exists; it finds the id here
    // once the timer has been scheduled.
    auto timer = std::make_shared<tavi::RunLoop::TaskId>();
    auto task = naviSession()->dataTask(
        std::move(request), [appKey, token, askedAt, success, failure, answered, timer](const tavi::HttpResult& result) {
          // The time-out has already reported the failure and lowered the count, so a late or
          // cancelled result must do neither again.
          if (*answered) return;
          *answered = true;
          naviLoop()->unschedule(*timer);
          // Lowers the count on each return below, after the caller's callback has run.
          struct Done {
            ~Done() { --requestsInFlight; }
          } done;
          long status = result.response.statusCode;
          // Status 0 means that no HTTP answer came at all. An error that arrives with a status is
          // sorted by that status instead.
          if (result.error && status == 0) {
            ZCLog(tavi::format("NSURLConnection error:%ld,%@", static_cast<long>(result.error->code),
                               result.error->description),
                  6, true);
            complete(status, std::nullopt, 30004, appKey, token, success, failure, askedAt);
            return;
          }
          ZCLog(tavi::format("navi response code:%ld", status), 2, true);
          // The body of a server error is not decoded: passing nullopt makes complete() report
          // 30007 directly.
          if (status >= 500) {
            complete(status, std::nullopt, 30007, appKey, token, success, failure, askedAt);
            return;
          }
          complete(status, result.response.body, 0, appKey, token, success, failure, askedAt);
        });
    // The transfer's own time-out counts real time; this one counts the clock's, so a server that
    // stays silent is given up after `timeout` seconds of the app's time as well (and in tests, of
    // the manual clock, without waiting).
    if (timeout > 0) {
      // Weak, so the timer does not hold on to a transfer that has already ended.
      std::weak_ptr<tavi::HttpTask> weakTask = task;
      *timer = naviLoop()->scheduleAfter(timeout, [answered, weakTask, failure] {
        if (*answered) return;
        *answered = true;
        // Cancelled only after `answered` is set, so a result that the cancellation itself
        // delivers is ignored.
        if (auto running = weakTask.lock()) running->cancel();
        // Lowered by hand, because the answer callback returns before its own counting once the
        // flag is set.
        --requestsInFlight;
        ZCLog("navi request timed out", 6, true);
        if (failure) failure(30004, "");
      });
    }
  });
}
