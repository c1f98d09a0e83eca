/*
 * Builds and runs a screen for editing one short text with a counter of the characters left. The
 * registered builder makes the views and fills the owner's weak pointers, then viewDidLoad puts
 * oldNickname into the field and starts listening for text changes. An edit is first judged by
 * shouldChangeCharactersInRange; once the text has changed, textDidChange recounts it. Subclasses
 * steer the shared flow through look, confirm and updateCounter.
 */
#include "app/zu_alter_text_view_controller.h"

#include <any>

#include "app/uiviewcontroller_navbar.h"
#include "app/zu_text_field.h"
#include "platform/foundation/text.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/window.h"

void ZUAlterTextViewController::registerNib(const std::string& name, std::function<void(UITextField&)> styleField) {
  // styleField is captured by copy because the builder runs later, after registerNib has returned.
  tavi::InterfaceBuilder::registerNib(name, [styleField](const std::shared_ptr<UIResponder>& owner) {
    CGRect screen = UIScreen::mainScreen().bounds();
    auto root = std::make_shared<UIView>(screen);
    root->setBackgroundColor(UIColor(244.0 / 255, 244.0 / 255, 244.0 / 255, 1));
    auto field = tavi::makeUI<UITextField>(CGRectMake(0, 84, screen.size.width, 44));
    field->setBackgroundColor(UIColor::whiteColor());
    // The text starts 15 points in, as the count below it ends 15 points before the edge.
    field->setLeftView(tavi::makeUI<UIView>(CGRectMake(0, 0, 15, 44)));
    field->setLeftViewMode(UITextFieldViewMode::Always);
    // Runs after the shared settings, so a screen can override them.
    if (styleField) styleField(*field);
    // The field ends at 84 + 44 = 128, so the counter sits 8 points below it.
    auto label = std::make_shared<UILabel>(CGRectMake(15, 136, screen.size.width - 30, 20));
    label->setFont(UIFont::fontWithName("PingFangSC-Regular", 13));
    label->setTextColor(UIColor(142.0 / 255, 142.0 / 255, 142.0 / 255, 1));
    label->setTextAlignment(NSTextAlignment::Right);
    root->addSubview(field);
    root->addSubview(label);
    // An owner of another class gets the root view back but nothing is wired. The owner's pointers
    // to field and label are weak, so the view tree has to keep both alive.
    if (auto screenOwner = std::dynamic_pointer_cast<ZUAlterTextViewController>(owner)) {
      screenOwner->noteTextField = field;
      screenOwner->noteLabel = label;
      field->setDelegate(std::shared_ptr<UITextFieldDelegate>(screenOwner));
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}

void registerZUAlterTextViewControllerNib() {
  ZUAlterTextViewController::registerNib("ZUAlterTextViewController", [](UITextField& field) {
    field.setClearButtonMode(UITextFieldViewMode::WhileEditing);
  });
}

ZUAlterTextViewController::~ZUAlterTextViewController() {
  tavi::NotificationCenter::defaultCenter().removeObserver(this);
}

ZUAlterTextViewController::Look ZUAlterTextViewController::look() const {
  return Look{UIFont::fontWithName("PingFangSC-Regular", 16), UIColor(117.0 / 255, 117.0 / 255, 117.0 / 255, 1)};
}

void ZUAlterTextViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  const Look style = look();
  UIViewControllerNavBar::addRightBarButtonItem(
      *this, nullptr, std::string("确定"), style.confirmFont, style.confirmColour,
      tavi::bindAction(sharedAs<ZUAlterTextViewController>(), &ZUAlterTextViewController::confirm));
  if (auto field = noteTextField.lock()) {
    field->setText(oldNickname);
    if (style.focusOnLoad) field->becomeFirstResponder();
  }
  // A strong pointer in the stored handler would keep the screen alive, and the destructor that
  // removes the observer would not run.
  std::weak_ptr<ZUAlterTextViewController> weak = sharedAs<ZUAlterTextViewController>();
  tavi::NotificationCenter::defaultCenter().addObserver(this, UITextFieldTextDidChangeNotification, nullptr,
                                                        [weak](const tavi::Notification& notification) {
                                                          if (auto self = weak.lock())
                                                            self->textDidChange(notification);
                                                        });
  // The observer was added after setText, so the first count is set directly.
  updateCounter(oldNickname);
}

void ZUAlterTextViewController::textDidChange(const tavi::Notification& notification) {
  std::shared_ptr<UITextField> field;
  // The pointer form of any_cast gives null instead of throwing when the object is of another
  // type; the change is then ignored.
  if (look().countsOwnField) {
    field = noteTextField.lock();
  } else if (const auto* sender = std::any_cast<std::shared_ptr<UITextField>>(&notification.object())) {
    field = *sender;
  }
  if (!field) return;
  updateCounter(UITextFieldMaxCount::subStringWithMaxCount(*field, kMaxCount));
}

size_t ZUAlterTextViewController::charactersLeft(const std::string& text) {
  const size_t length = tavi::utf16Length(text);
  // The lengths are unsigned, so 16 - 20 would wrap to a huge number; the test gives 0 instead. A
  // text of 5 units leaves 11.
  return length > kMaxCount ? 0 : kMaxCount - length;
}

void ZUAlterTextViewController::updateCounter(const std::string& text) {
  if (auto label = noteLabel.lock()) label->setText(tavi::format("还剩%lu个字", charactersLeft(text)));
}

bool ZUAlterTextViewController::shouldChangeCharactersInRange(UITextField& field, tavi::Utf16Range range,
                                                              const std::string& replacement) {
  size_t before = tavi::utf16Length(field.text());
  // Clamps a range running past the end: with 12 units, location 10 and length 10 remove 2. The
  // location test comes first because the subtraction would wrap.
  size_t removed = range.location > before ? 0 : std::min(range.length, before - range.location);
  size_t after = before - removed + tavi::utf16Length(replacement);
  // A text already past the limit (a long oldNickname) could otherwise never be edited at all.
  return after <= kMaxCount || after < before;
}

void ZUAlterTextViewController::confirm() {
  auto d = delegate.lock();
  auto field = noteTextField.lock();
  // A field that is gone yields an empty string; without a delegate nothing happens.
  if (d) d->controllerFreshText(*this, field ? field->text() : std::string());
}
