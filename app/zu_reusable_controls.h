// Base views that report a touch to the usage analytics with an event id, and the base view's
// build hooks. The id is absent or non-empty: setting an empty text leaves no id.
//
//  - ZUBaseView reports on a tap recognised by its tapGesture (made by the base initViews; a
//    subclass whose initViews does not call the base has none and reports nothing).
//  - ZUButton reports on touch-up-inside (its own target, registered exactly once).
//  - ZUTableViewCell reports at once whenever a non-empty id is set; touches report nothing.
// Make them with tavi::makeUI (the hooks run in didInit). Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/gesture.h"
#include "platform/ui/table_view.h"

class ZUBaseView : public UIView {
 public:
  using UIView::UIView;
  // initDatas, initViews, initLayouts, initNotification, in this order.
  void didInit() override;

  const std::optional<std::string>& eventId() const { return eventId_; }
  void setEventId(std::optional<std::string> eventId);
  std::shared_ptr<UITapGestureRecognizer> tapGesture() const { return tapGesture_; }
  void analysisClick();

 protected:
  // Drops the event id.
  virtual void initDatas();
  // Makes the tap recogniser (once) and adds it.
  virtual void initViews();
  virtual void initLayouts() {}
  virtual void initNotification() {}

 private:
  std::optional<std::string> eventId_;
  std::shared_ptr<UITapGestureRecognizer> tapGesture_;
};

class ZUButton : public UIButton {
 public:
  using UIButton::UIButton;
  void didInit() override;

  const std::optional<std::string>& eventId() const { return eventId_; }
  void setEventId(std::optional<std::string> eventId);
  // Drops the id and registers analysisClick for touch-up-inside exactly once.
  void addTapClick();
  void analysisClick();

 private:
  std::optional<std::string> eventId_;
};

class ZUTableViewCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;

  const std::optional<std::string>& eventId() const { return eventId_; }
  // Keeps a non-empty id and reports it at once.
  void setEventId(std::optional<std::string> eventId);
  void analysisClick();
  void awakeFromNib() override;

 private:
  std::optional<std::string> eventId_;
};
