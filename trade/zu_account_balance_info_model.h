// ZUAccountBalanceInfoModel: the account summary of a trading home as eleven texts, each money
// value written "%.2f" of what the answer held (a number or a text of one; anything else 0.00).
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

class ZUAccountBalanceInfoModel {
 public:
  ZUAccountBalanceInfoModel() = default;
  // Every field from one dictionary: keys it lacks read 0.00 (and no money type).
  explicit ZUAccountBalanceInfoModel(const nlohmann::ordered_json& dictionary);

  // The balance fields from a func_balanceall_qry row; the two incomes stay.
  void updateBalance(const nlohmann::ordered_json& row);
  // The two incomes from a func_income_balance_qry answer; the rest stays.
  void updateIncome(const nlohmann::ordered_json& answer);

  std::string moneyType;
  std::string currentBalance = "0.00";
  std::string fetchCash = "0.00";
  std::string enableBalance = "0.00";
  std::string beiginBalance = "0.00";
  std::string fetchBalance = "0.00";
  std::string marketValue = "0.00";
  std::string assetBalance = "0.00";
  std::string funcBalance = "0.00";
  std::string sumIncomeBalance = "0.00";
  std::string todayIncomeBalance = "0.00";
};
