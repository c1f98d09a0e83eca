#include "chat/app/zu_message_filter_manager.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_im_models.h"
#include "chat/engine/client_context.h"
#include "chat/engine/store_format.h"
#include "platform/foundation/files.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"

namespace {

using Json = nlohmann::ordered_json;
namespace zu_message_filter_manager {
constexpr const char* kTag = "ZUMessageFilterManager";
}  // namespace zu_message_filter_manager
constexpr int kBusyTimeoutMs = 1000;

// The statements: every outside value is a parameter.
constexpr const char* kGroupedSql =
    "select id,count(target_id),target_id,content from zct_message where clazz_name='ZC:TxtMsg' "
    "and content like ?1 escape '\\' and category_id=?2 group by target_id order by id";
constexpr const char* kConversationSql =
    "select id,content from zct_message where clazz_name='ZC:TxtMsg' and content like ?1 escape '\\' "
    "and target_id=?2 order by id";
constexpr const char* kCountSql = "select count(id) from zct_message where target_id=?1";
constexpr const char* kCountUpToSql = "select count(id) from zct_message where id<=?1 and target_id=?2";

using Binder = std::function<void(sqlite3_stmt*)>;
using RowReader = std::function<void(sqlite3_stmt*)>;

std::string columnText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(statement, column)))
              : std::string();
}

void bindText(sqlite3_stmt* statement, int index, const std::string& text) {
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Opens the store read-only, runs the statement and reads every row; closes the file whatever
// happens. False when the file could not be opened or the statement failed.
bool querySql(const char* sql, const Binder& bind, const RowReader& read) {
  const std::string path = ZUMessageFilterManager::DBPath();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    TAVI_LOG(Warning, zu_message_filter_manager::kTag, "数据库打开失败");
    sqlite3_close(db);
    return false;
  }
  // The engine writes the same file through its own connection, a moment at a time: wait that moment
  // out rather than report a busy store as no records.
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_stmt* statement = nullptr;
  bool ok = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK;
  if (ok) {
    bind(statement);
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) read(statement);
    ok = step == SQLITE_DONE;
  }
  if (!ok)
    TAVI_LOG(Warning, zu_message_filter_manager::kTag, std::string("chat record query failed: ") + sqlite3_errmsg(db));
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return ok;
}

// The one count of a count statement; nothing when it could not be read.
std::optional<int64_t> queryCount(const char* sql, const Binder& bind) {
  std::optional<int64_t> count;
  if (!querySql(sql, bind, [&](sqlite3_stmt* statement) { count = sqlite3_column_int64(statement, 0); })) return std::nullopt;
  return count;
}

}  // namespace

ZUMessageFilterManager& ZUMessageFilterManager::manager() {
  static ZUMessageFilterManager instance;
  return instance;
}

std::string ZUMessageFilterManager::DBPath() {
  // The folder of the engine's stores (<documents>/<chat app key> once the chat client started) is
  // asked of the engine, which owns the file.
  const auto& engine = ZephCloud::CClientContext::Instance();
  const std::string app = tavi::joinPath(engine.DatabaseDirectory(), engine.AppKey());
  return tavi::joinPath(tavi::joinPath(app, ZUProfileManager::manager().userId().value_or("")),
                        ZephCloud::store_format::kFileName);
}

std::optional<std::string> ZUMessageFilterManager::extractMessageContent(const std::string& stored) {
  auto parsed = tavi::parseJson(stored);
  if (!parsed) return std::nullopt;
  return tavi::stringValue(*parsed, "content");
}

std::string ZUMessageFilterManager::likePattern(const std::string& text) {
  // The store holds the text as JSON writes it (quotes and backslashes escaped), so the search text
  // is written the same way; then the characters LIKE would read as wildcards are escaped.
  const std::string quoted = Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
  const std::string asStored = quoted.substr(1, quoted.size() - 2);
  std::string escaped;
  for (char c : asStored) {
    if (c == '%' || c == '_' || c == '\\') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return "{\"content\":%" + escaped + "%\"}";
}

// ---- The per-user store

std::vector<std::shared_ptr<ZUUserModel>> ZUMessageFilterManager::FriendsFilterWithName(const std::string& text) {
  if (text.empty()) return {};
  auto users = ZUCoreDataIMManager::manager().findAllUsersByName(text).value_or(std::vector<std::shared_ptr<ZUUserModel>>{});
  // Each opens as a friend's page.
  std::erase_if(users, [](const auto& user) { return !user->isFriend(); });
  return users;
}

std::shared_ptr<ZUUserModel> ZUMessageFilterManager::userWithId(const std::string& userId) {
  return ZUCoreDataIMManager::manager().findUserByID(userId);
}

std::shared_ptr<ZUGroupModel> ZUMessageFilterManager::groupWithId(const std::string& groupId) {
  return ZUCoreDataIMManager::manager().findGroupByID(groupId);
}

std::vector<std::shared_ptr<ZUGroupMemberModel>> ZUMessageFilterManager::groupMembersWithGroupId(const std::string& groupId) {
  return ZUCoreDataIMManager::manager().findMembersByGroupId(groupId).value_or(std::vector<std::shared_ptr<ZUGroupMemberModel>>{});
}

// ---- The chat store

Json ZUMessageFilterManager::groupedMessagesWithContent(const std::string& text, uint64_t conversationType) {
  Json rows = Json::array();
  const std::string pattern = likePattern(text);
  // querySql logs a failure; the search then shows what was read, which is no rows at worst.
  (void)querySql(
      kGroupedSql,
      [&](sqlite3_stmt* statement) {
        bindText(statement, 1, pattern);
        sqlite3_bind_int64(statement, 2, static_cast<sqlite3_int64>(conversationType));
      },
      [&](sqlite3_stmt* statement) {
        rows.push_back(Json{{"id", sqlite3_column_int64(statement, 0)},
                            {"count", sqlite3_column_int(statement, 1)},
                            {"targetId", columnText(statement, 2)},
                            {"content", extractMessageContent(columnText(statement, 3)).value_or("")}});
      });  // a failure is logged and leaves no rows
  return rows;
}

Json ZUMessageFilterManager::privateMessageWholeInfoWithContent(const std::string& text) {
  return formInfoWithMessages(groupedMessagesWithContent(text, kPrivate), kPrivate);
}

Json ZUMessageFilterManager::groupMessageWholeInfoWithContent(const std::string& text) {
  return formInfoWithMessages(groupedMessagesWithContent(text, kGroup), kGroup);
}

Json ZUMessageFilterManager::formInfoWithMessages(const Json& rows, uint64_t conversationType) {
  Json hits = Json::array();
  if (!rows.is_array() || (conversationType != kPrivate && conversationType != kGroup)) return hits;
  for (const auto& row : rows) {
    const std::string targetId = tavi::stringValue(row, "targetId");
    Json hit{{"targetId", targetId}};
    if (conversationType == kPrivate) {
      auto user = userWithId(targetId);
      if (!user) continue;  // a stranger's chat is not offered
      hit["userName"] = user->name();
      hit["avatar"] = user->portraitUri.value_or("");
    } else {
      auto group = groupWithId(targetId);
      if (!group) continue;
      hit["groupName"] = group->groupName.value_or("");
      hit["avatar"] = group->portraitUri.value_or("");
    }
    hit["content"] = row.value("content", "");
    hit["count"] = row.value("count", 0);
    hit["id"] = row.value("id", int64_t{0});
    hits.push_back(std::move(hit));
  }
  return hits;
}

Json ZUMessageFilterManager::messagesInConversationId(const std::string& conversationId, const std::string& text,
                                                      uint64_t) {
  Json messages = Json::array();
  const std::string pattern = likePattern(text);
  // querySql logs a failure; the search then shows what was read, which is no rows at worst.
  (void)querySql(
      kConversationSql,
      [&](sqlite3_stmt* statement) {
        bindText(statement, 1, pattern);
        bindText(statement, 2, conversationId);
      },
      [&](sqlite3_stmt* statement) {
        messages.push_back(Json{{"id", std::to_string(sqlite3_column_int64(statement, 0))},
                                {"content", extractMessageContent(columnText(statement, 1)).value_or("")}});
      });  // a failure is logged and leaves no rows
  return messages;
}

int32_t ZUMessageFilterManager::countOfGapWithMessage(int64_t messageId, const std::string& conversationId) {
  // The id is bound as text, so conversation ids that are not numbers count as well.
  const auto all = queryCount(kCountSql, [&](sqlite3_stmt* statement) { bindText(statement, 1, conversationId); });
  const auto upTo = queryCount(kCountUpToSql, [&](sqlite3_stmt* statement) {
    sqlite3_bind_int64(statement, 1, messageId);
    bindText(statement, 2, conversationId);
  });
  const int64_t a = all.value_or(0) + 1;
  const int64_t b = upTo.value_or(0);
  // A message the counts no longer find (deleted meanwhile) still opens with one message, never none.
  return static_cast<int32_t>(std::clamp<int64_t>(a - b, 1, INT32_MAX));
}
