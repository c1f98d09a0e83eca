// A text input still being edited when the program ends, owned by something that outlives the
// toolkit's own records (the application object, a screen kept by a singleton): the records of the
// caret, the keyboard and the first responder must still be there when it goes. They were not: a
// stop signal to the client with a conversation's input bar up ended in "free(): corrupted unsorted
// chunks".
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/ui/text_input.h"
#include "platform/ui/window.h"

namespace text_input_exit_test {

// Defined before `editedAtExit`, so destroyed after it: the text view's own records must be gone by
// then, and the object itself freed exactly once (the weak reference kept here sees it expire).
struct ExpiryCheck {
  std::weak_ptr<UIView> input;
  ~ExpiryCheck() {
    if (!input.expired()) std::_Exit(3);
  }
} expiryCheck;

// Built before main, like the application's own objects, hence destroyed after every record the
// toolkit makes once it runs.
struct EditedAtExit {
  std::shared_ptr<UIWindow> window;
  std::shared_ptr<UITextView> input;
} editedAtExit;

class TextInputExitTest : public ::testing::Test {
 protected:
  TextInputExitTest() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(TextInputExitTest, AnInputBeingEditedAtExitGoesCleanly) {
  EXPECT_EXIT(
      {
        editedAtExit.window = tavi::makeUI<UIWindow>();
        editedAtExit.window->makeKeyAndVisible();
        editedAtExit.input = tavi::makeUI<UITextView>(CGRectMake(0, 0, 200, 40));
        editedAtExit.window->addSubview(editedAtExit.input);
        if (!editedAtExit.input->becomeFirstResponder()) std::_Exit(2);
        if (!editedAtExit.input->insertText("写了一半")) std::_Exit(2);
        expiryCheck.input = editedAtExit.input;
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace text_input_exit_test
