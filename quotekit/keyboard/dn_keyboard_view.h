// The code-built stock keyboard: DnKeyboardView, a 216-point keyboard area showing one of two pages
// shared by the whole process, DnNumberKeyBoardView (a column of market-prefix keys, digits and
// function keys) and DnAlphabetKeyboardView (26 letters and function keys). A key goes from its page
// to the keyboard view, which flips pages on the switch keys itself and reports every other key to
// its delegate.
//
// Main thread only; make the views with tavi::makeUI.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/view.h"

class DnKeyboardKey;

class DnKeyboardDelegate {
 public:
  virtual ~DnKeyboardDelegate() = default;
  virtual void keyTapWithType(int32_t keyType, const std::string& inputText) = 0;
};

class DnNumberKeyBoardView : public UIView {
 public:
  explicit DnNumberKeyBoardView(CGRect frame);
  void didInit() override;

  const std::vector<std::string>& stockPrefixes() const { return stockPrefixes_; }
  // A different list is kept and the prefix column rebuilt on the main thread after the call
  // returns; an equal list changes nothing.
  void setStockPrefixes(std::vector<std::string> prefixes);
  // Rebuilds the prefix column: one key per prefix, each an equal share of the column's height.
  void layoutLeftView();
  // Hands the key to the keyboard view the page is in; ignored outside one.
  void keyPressed(DnKeyboardKey* key);
  bool enableInputClicksWhenVisible() const { return true; }
  std::shared_ptr<UIView> leftView() const { return leftView_; }

 private:
  std::vector<std::string> stockPrefixes_;
  std::shared_ptr<UIView> leftView_;
};

class DnAlphabetKeyboardView : public UIView {
 public:
  explicit DnAlphabetKeyboardView(CGRect frame);
  void didInit() override;
  void keyPressed(DnKeyboardKey* key);
  bool enableInputClicksWhenVisible() const { return true; }
};

class DnKeyboardView : public UIView {
 public:
  // The frame is always (0, 0, screen width, 216), whatever is asked.
  explicit DnKeyboardView(CGRect frame);
  void didInit() override;

  // Switch keys flip the page; every other key goes to the delegate.
  void keyPressed(DnKeyboardKey* key);

  std::shared_ptr<DnKeyboardDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<DnKeyboardDelegate> delegate) { delegate_ = std::move(delegate); }
  // The owner's prefixes, handed to the number page now (when it shows) and on every switch back.
  // Until the owner sets a list the number page keeps its own.
  const std::optional<std::vector<std::string>>& stockPrefixes() const { return stockPrefixes_; }
  void setStockPrefixes(std::vector<std::string> prefixes);
  std::shared_ptr<UIView> currentPage() const { return currentPage_; }

  // The process's pages, made on first use with the bounds given.
  static std::shared_ptr<DnNumberKeyBoardView> sharedNumberPage(CGRect bounds);
  static std::shared_ptr<DnAlphabetKeyboardView> sharedAlphabetPage(CGRect bounds);
  // Drops the shared pages, so the next keyboard makes them anew (tests; a change of screen size).
  static void releaseSharedPages();

 private:
  void show(const std::shared_ptr<UIView>& page);

  std::weak_ptr<DnKeyboardDelegate> delegate_;
  std::optional<std::vector<std::string>> stockPrefixes_;
  std::shared_ptr<UIView> currentPage_;
};
