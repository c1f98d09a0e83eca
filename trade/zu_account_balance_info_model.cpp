/*
 * Turns a balance row and an income answer into display texts, each update overwriting its own
 * group of fields and leaving the other group alone.
 */
#include "trade/zu_account_balance_info_model.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/json.h"
#include "trade/zu_trade_common.h"

namespace {

std::string field(const nlohmann::ordered_json& dictionary, const char* key) {
  return trade::money(tavi::doubleValue(dictionary, key));
}

}  // namespace

ZUAccountBalanceInfoModel::ZUAccountBalanceInfoModel(const nlohmann::ordered_json& dictionary) {
  updateBalance(dictionary);
  updateIncome(dictionary);
}

// Assigns every balance field, so a key missing from a later row puts 0.00 in place of the earlier
// amount.
void ZUAccountBalanceInfoModel::updateBalance(const nlohmann::ordered_json& row) {
  moneyType = tavi::stringValue(row, "money_type");
  currentBalance = field(row, "current_balance");
  fetchCash = field(row, "fetch_cash");
  enableBalance = field(row, "enable_balance");
  beiginBalance = field(row, "begin_balance");
  fetchBalance = field(row, "fetch_balance");
  marketValue = field(row, "market_value");
  assetBalance = field(row, "asset_balance");
  // The key is fund_balance although the member is spelled funcBalance.
  funcBalance = field(row, "fund_balance");
}

void ZUAccountBalanceInfoModel::updateIncome(const nlohmann::ordered_json& answer) {
  sumIncomeBalance = field(answer, "sum_income_float");
  todayIncomeBalance = field(answer, "real_hold_income");
}
