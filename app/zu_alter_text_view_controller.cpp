#include "app/zu_alter_text_view_controller.h"

#include <any>

#include "app/uiviewcontroller_navbar.h"
#include "app/zu_text_field.h"
#include "platform/foundation/text.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/window.h"

void registerZUAlterTextViewControllerNib() {
  tavi::InterfaceBuilder::registerNib("ZUAlterTextViewController", [](const std::shared_ptr<UIResponder>& owner) {
    CGRect screen = UIScreen::mainScreen().bounds();
    auto root = std::make_shared<UIView>(screen);
    root->setBackgroundColor(UIColor(244.0 / 255, 244.0 / 255, 244.0 / 255, 1));
    auto field = tavi::makeUI<UITextField>(CGRectMake(0, 84, screen.size.width, 44));
    field->setBackgroundColor(UIColor::whiteColor());
    field->setClearButtonMode(UITextFieldViewMode::WhileEditing);
    auto label = std::make_shared<UILabel>(CGRectMake(15, 136, screen.size.width - 30, 20));
    label->setFont(UIFont::fontWithName("PingFangSC-Regular", 13));
    label->setTextColor(UIColor(142.0 / 255, 142.0 / 255, 142.0 / 255, 1));
    label->setTextAlignment(NSTextAlignment::Right);
    root->addSubview(field);
    root->addSubview(label);
    if (auto screenOwner = std::dynamic_pointer_cast<ZUAlterTextViewController>(owner)) {
      screenOwner->noteTextField = field;
      screenOwner->noteLabel = label;
      field->setDelegate(std::shared_ptr<UITextFieldDelegate>(screenOwner));
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}

ZUAlterTextViewController::~ZUAlterTextViewController() {
  tavi::NotificationCenter::defaultCenter().removeObserver(this);
}

void ZUAlterTextViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  UIViewControllerNavBar::addRightBarButtonItem(
      *this, nullptr, std::string("确定"), UIFont::fontWithName("PingFangSC-Regular", 16),
      UIColor(117.0 / 255, 117.0 / 255, 117.0 / 255, 1),
      tavi::bindAction(sharedAs<ZUAlterTextViewController>(), &ZUAlterTextViewController::confirm));
  if (auto field = noteTextField.lock()) {
    field->setText(oldNickname);
    field->becomeFirstResponder();
  }
  std::weak_ptr<ZUAlterTextViewController> weak = sharedAs<ZUAlterTextViewController>();
  tavi::NotificationCenter::defaultCenter().addObserver(this, UITextFieldTextDidChangeNotification, nullptr,
                                                        [weak](const tavi::Notification& notification) {
                                                          if (auto self = weak.lock())
                                                            self->textDidChange(notification);
                                                        });
  updateCounter(oldNickname);
}

void ZUAlterTextViewController::textDidChange(const tavi::Notification& notification) {
  const auto* field = std::any_cast<std::shared_ptr<UITextField>>(&notification.object());
  if (!field || !*field) return;
  updateCounter(UITextFieldMaxCount::subStringWithMaxCount(**field, kMaxCount));
}

void ZUAlterTextViewController::updateCounter(const std::string& text) {
  size_t length = tavi::utf16Length(text);
  size_t left = length > kMaxCount ? 0 : kMaxCount - length;
  if (auto label = noteLabel.lock()) label->setText(tavi::format("还剩%lu个字", left));
}

bool ZUAlterTextViewController::shouldChangeCharactersInRange(UITextField& field, tavi::Utf16Range range,
                                                              const std::string& replacement) {
  size_t before = tavi::utf16Length(field.text());
  size_t removed = range.location > before ? 0 : std::min(range.length, before - range.location);
  size_t after = before - removed + tavi::utf16Length(replacement);
  // A text already past the limit (a long oldNickname) could otherwise never be edited at all.
  return after <= kMaxCount || after < before;
}

void ZUAlterTextViewController::confirm() {
  auto d = delegate.lock();
  auto field = noteTextField.lock();
  if (d) d->controllerFreshText(*this, field ? field->text() : std::string());
}
