/*
 * Cuts a field's text at its first blank, then at kMaxLength; with no blank, find gives npos and
 * only the length limit applies.
 */
#include "app/zu_stock_code_text.h"

#include "platform/foundation/text.h"

std::string ZUStockCodeText::codeOf(std::string_view text) {
  return tavi::utf16Prefix(text.substr(0, text.find(' ')), kMaxLength);
}
