/*
 * Checks the pasteboard's text, its change count and its link to the clipboard that text fields
 * paste from.
 */
#include "platform/services/pasteboard.h"

#include <gtest/gtest.h>

#include "platform/ui/text_input.h"

TEST(PasteboardTest, KeepsTheLastTextAndCountsChanges) {
  auto& board = tavi::UIPasteboard::generalPasteboard();
  // The board is shared by the whole process, so only the difference counts: one put and one
  // clearing add 2.
  int64_t before = board.changeCount();
  board.setString(std::string("http://page.example/a"));
  EXPECT_EQ(board.string(), "http://page.example/a");
  board.setString(std::nullopt);
  EXPECT_FALSE(board.string());
  EXPECT_EQ(board.changeCount(), before + 2);
}

// A link a screen copies is what a field's Paste then takes.
TEST(PasteboardTest, ATextPutHereIsWhatAFieldPastes) {
  tavi::UIPasteboard::generalPasteboard().setString(std::string("http://page.example/b"));
  EXPECT_EQ(tavi::clipboardText(), "http://page.example/b");
}
