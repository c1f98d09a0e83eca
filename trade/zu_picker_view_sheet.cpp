/*
 * Builds a bottom sheet, slides it in and out of the key window, and passes the user's choice to a
 * delegate. A sheet has to come from initWithContentView, since the buttons and title item that
 * other methods use are made there. show() puts the backdrop and then the sheet into the window.
 * The bar buttons, the backdrop and chooseButton all lead to doOK or doCancel, which tell the
 * delegate and then call dismissViews. That slides the sheet down and leaves the removal to
 * disMissView.
 */
#include "trade/zu_picker_view_sheet.h"

#include "platform/ui/bars.h"
#include "platform/ui/button.h"
#include "platform/ui/control.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"

namespace {

const UIColor kButtonBlue(0.09, 0.47, 0.94, 1);

std::shared_ptr<UIButton> barButton(const std::string& title) {
  auto button = tavi::makeUI<UIButton>(CGRectMake(0, 0, 44, 44));
  button->setTitle(title, UIControlStateNormal);
  button->setTitleColor(kButtonBlue, UIControlStateNormal);
  return button;
}

}  // namespace

// Lays the sheet out at the screen's width, 44 + 216 = 260 high. The content may be null: the bar
// then takes the full width and the space below it stays empty. The frame starts at y 0, which
// show() recognises as not yet placed.
std::shared_ptr<ZUPickerViewSheet> ZUPickerViewSheet::initWithContentView(std::shared_ptr<UIView> contentView) {
  const CGFloat width = UIScreen::mainScreen().bounds().size.width;
  auto sheet = tavi::makeUI<ZUPickerViewSheet>(CGRectMake(0, 0, width, height()));
  sheet->currentView_ = std::move(contentView);
  // Whatever frame the caller gave the content is replaced here.
  if (sheet->currentView_) sheet->currentView_->setFrame(CGRectMake(0, kBarHeight, width, kContentHeight));
  const CGFloat barWidth = sheet->currentView_ ? sheet->currentView_->frame().size.width : width;
  sheet->titleBar_ = tavi::makeUI<UIToolbar>(CGRectMake(0, 0, barWidth, kBarHeight));
  sheet->titleBar_->setBarStyle(UIBarStyle::Default);
  sheet->titleBar_->setBarTintColor(UIColor(0.94, 0.94, 0.94, 1));
  sheet->titleBar_->setBackgroundColor(UIColor(0.94, 0.94, 0.94, 1));
  sheet->cancelButton_ = barButton("取消");
  sheet->cancelButton_->addTarget(sheet, &ZUPickerViewSheet::doCancel, UIControlEventTouchUpInside);
  sheet->doneButton_ = barButton("确定");
  sheet->doneButton_->addTarget(sheet, &ZUPickerViewSheet::doOK, UIControlEventTouchUpInside);
  sheet->leftButton_ = std::make_shared<UIBarButtonItem>(sheet->cancelButton_);
  sheet->rightButton_ = std::make_shared<UIBarButtonItem>(sheet->doneButton_);
  // An empty view holds the title's place until setSheetTitle swaps in a label. Until then
  // sheetTitle() finds no label and returns "".
  sheet->title_ = std::make_shared<UIBarButtonItem>(std::make_shared<UIView>(CGRectZero));
  // Each call makes a new item, as the bar needs a separate space on either side of the title to
  // keep it in the middle.
  auto flexible = [] { return std::make_shared<UIBarButtonItem>(UIBarButtonSystemItem::FlexibleSpace); };
  sheet->titleBar_->setItems({sheet->leftButton_, flexible(), sheet->title_, flexible(), sheet->rightButton_});
  sheet->addSubview(sheet->titleBar_);
  if (sheet->currentView_) sheet->addSubview(sheet->currentView_);
  sheet->setBackgroundColor(UIColor::whiteColor());
  return sheet;
}

void ZUPickerViewSheet::setSheetTitle(const std::string& title) {
  // Narrower than the bar, so the toolbar keeps both buttons beside the centred title.
  auto label = std::make_shared<UILabel>(CGRectMake(0, 0, 200, kBarHeight));
  label->setText(title);
  label->setFont(UIFont::systemFontOfSize(18));
  label->setTextAlignment(NSTextAlignment::Center);
  label->setTextColor(UIColor::blackColor());
  title_->setCustomView(label);
  // The items are the same as before; they are set again because the title item's view has just
  // been replaced.
  titleBar_->setItems(titleBar_->items());
}

std::string ZUPickerViewSheet::sheetTitle() const {
  auto label = title_ ? std::dynamic_pointer_cast<UILabel>(title_->customView()) : nullptr;
  return label ? label->text() : "";
}

void ZUPickerViewSheet::setCancelButtonTitle(const std::string& title) { cancelButton_->setTitle(title, UIControlStateNormal); }
void ZUPickerViewSheet::setDoneButtonTitle(const std::string& title) { doneButton_->setTitle(title, UIControlStateNormal); }

void ZUPickerViewSheet::show() {
  auto window = UIApplication::sharedApplication().keyWindow();
  if (!window) return;
  const CGRect area = window->bounds();
  // A window exactly 260 high is refused too. Returning here leaves no backdrop behind and no
  // registered alert.
  if (area.size.height <= frame().size.height) return;
  // The backdrop is made at the first show and reused by later ones, keeping the size the window
  // had then.
  if (!backgroundView_) {
    backgroundView_ = tavi::makeUI<UIControl>(area);
    backgroundView_->setBackgroundColor(UIColor::lightGrayColor());
    backgroundView_->setAlpha(0.4);
    backgroundView_->addTarget(sharedAs<ZUPickerViewSheet>(), &ZUPickerViewSheet::doCancel, UIControlEventTouchDown);
  }
  // Added before the sheet, so that the sheet lies above it and still gets its own touches.
  window->addSubview(backgroundView_);
  const CGFloat finalTop = area.size.height - frame().size.height;
  CGRect start = frame();
  // In a window 800 high the final top is 800 - 260 = 540. A new sheet at y 0 is moved to 800 and
  // slides up from there. One dismissed earlier already lies at the bottom, and one standing at
  // 540 stays put.
  if (start.origin.y < finalTop) start.origin.y = area.size.height;
  setFrame(start);
  window->addSubview(sharedAs<UIView>());
  tavi::registerVisibleAlert(sharedAs<ZUPickerViewSheet>());
  std::weak_ptr<ZUPickerViewSheet> weak = sharedAs<ZUPickerViewSheet>();
  UIView::animateWithDuration(kSlide, [weak, finalTop] {
    if (auto self = weak.lock()) {
      CGRect f = self->frame();
      f.origin.y = finalTop;
      self->setFrame(f);
    }
  });
}

// The multi-sheet call takes precedence over the plain one. With no content view it has nothing to
// pass and is skipped. The sheet closes in every case, with or without a delegate.
void ZUPickerViewSheet::doOK() {
  auto delegate = sheetDelegate.lock();
  if (delegate && delegate->respondsToOnMultiSheetDidDone()) {
    if (currentView_) delegate->OnMultiSheetDidDone(*currentView_);
  } else if (delegate && delegate->respondsToOnSheetDidDone()) {
    delegate->onSheetDidDone();
  }
  dismissViews();
}

// The precedence is the reverse of doOK's: a delegate answering both kinds gets the plain call on
// cancel and the multi-sheet call on done.
void ZUPickerViewSheet::doCancel() {
  auto delegate = sheetDelegate.lock();
  if (delegate && delegate->respondsToOnSheetDidCancel()) {
    delegate->onSheetDidCancel();
  } else if (delegate && delegate->respondsToOnMultiSheetDidCancel()) {
    if (currentView_) delegate->OnMultiSheetDidCancel(*currentView_);
  }
  dismissViews();
}

void ZUPickerViewSheet::dismissViews() {
  // Unregistered before the slide starts, so that the sheet cannot be chosen as a visible alert
  // while it is leaving.
  tavi::unregisterVisibleAlert(this);
  std::weak_ptr<ZUPickerViewSheet> weak = sharedAs<ZUPickerViewSheet>();
  // The moving block holds the sheet weakly, but the completion holds it strongly, so it lives
  // until it has been taken out of the window even if its owner lets go first.
  UIView::animateWithDuration(
      kSlide,
      [weak] {
        if (auto self = weak.lock()) {
          CGRect f = self->frame();
          f.origin.y = UIScreen::mainScreen().bounds().size.height;
          self->setFrame(f);
        }
      },
      [self = sharedAs<ZUPickerViewSheet>()](bool) { self->disMissView(); });
}

// Can be called directly to skip the slide, which is why it unregisters as well. The backdrop
// leaves the window but is kept for the next show().
void ZUPickerViewSheet::disMissView() {
  tavi::unregisterVisibleAlert(this);
  removeFromSuperview();
  if (backgroundView_) backgroundView_->removeFromSuperview();
}

std::vector<std::string> ZUPickerViewSheet::buttonTitles() const {
  return {cancelButton_->currentTitle(), doneButton_->currentTitle()};
}

// Compares with the current titles, so renamed buttons are found by their new names. If both have
// the same title, cancel wins. An unknown title returns false and leaves the sheet open.
bool ZUPickerViewSheet::chooseButton(const std::string& title) {
  if (title == cancelButton_->currentTitle()) {
    doCancel();
  } else if (title == doneButton_->currentTitle()) {
    doOK();
  } else {
    return false;
  }
  return true;
}
