// The address book, the SMS composer and the photo library's permission as the friends screens use
// them: what the settings say, and what a request for access turns into.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/foundation/clock.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/run_loop.h"
#include "platform/services/address_book.h"
#include "platform/services/message_composer.h"
#include "platform/services/photo_library.h"

namespace {

using tavi::ABAuthorizationStatus;

TEST(AddressBookTest, PeopleAreReadOnlyWithAccessAndARequestSettlesTheStatus) {
  tavi::ScopedManualClock clock;
  tavi::ABPerson person{7, "三", "张", "", {{"手机", "(138) 0013-8000"}}};
  struct Case {
    ABAuthorizationStatus status;
    bool answer;
    ABAuthorizationStatus after;
    size_t people;
  };
  // Only an undecided status is settled by the scripted answer; Denied and Restricted stand even
  // though the answer is yes. The same person is in the book in each row, so a count of 0 means
  // that access was withheld, not that the book was empty.
  const Case cases[] = {
      {ABAuthorizationStatus::NotDetermined, true, ABAuthorizationStatus::Authorized, 1},
      {ABAuthorizationStatus::NotDetermined, false, ABAuthorizationStatus::Denied, 0},
      {ABAuthorizationStatus::Denied, true, ABAuthorizationStatus::Denied, 0},
      {ABAuthorizationStatus::Restricted, true, ABAuthorizationStatus::Restricted, 0},
  };
  for (const auto& c : cases) {
    tavi::AddressBookSettings::set(c.status, {person});
    tavi::AddressBookSettings::setAnswerToRequest(c.answer);
    // Empty means not answered yet, which a plain bool could not tell from a refusal. An answer
    // that never comes also fails the comparison below, since an empty optional equals neither
    // true nor false.
    std::optional<bool> granted;
    tavi::AddressBook::requestAccess([&](bool g) { granted = g; });
    EXPECT_FALSE(granted) << "answered on the next turn";
    tavi::RunLoop::main().runPending();
    EXPECT_EQ(granted, c.after == ABAuthorizationStatus::Authorized);
    EXPECT_EQ(tavi::AddressBook::authorizationStatus(), c.after);
    EXPECT_EQ(tavi::AddressBook::people().size(), c.people);
  }
  // The settings are static and would otherwise carry the last row's status into later tests.
  tavi::AddressBookSettings::resetForTesting();
}

struct ComposeRecorder : MFMessageComposeViewControllerDelegate {
  std::vector<MessageComposeResult> results;
  void messageComposeViewControllerDidFinishWithResult(MFMessageComposeViewController&, MessageComposeResult r) override {
    results.push_back(r);
  }
};

TEST(MessageComposerTest, TheSendButtonComesToTheSetOutcomeAndCancelToCancelled) {
  auto recorder = std::make_shared<ComposeRecorder>();
  auto composer = std::make_shared<MFMessageComposeViewController>();
  composer->setMessageComposeDelegate(recorder);
  // Failed is chosen so that the test can tell a send button that reports the set outcome from one
  // that just reports Sent.
  MessageComposerSettings::set(true, MessageComposeResult::Failed);
  EXPECT_TRUE(MFMessageComposeViewController::canSendText());
  composer->tapSend();
  // Cancelling ignores the set outcome. The main loop is not run before the results are checked,
  // so both have to arrive inside the taps.
  composer->tapCancel();
  MessageComposerSettings::set(false, MessageComposeResult::Sent);
  EXPECT_FALSE(MFMessageComposeViewController::canSendText());
  EXPECT_EQ(recorder->results, (std::vector<MessageComposeResult>{MessageComposeResult::Failed, MessageComposeResult::Cancelled}));
  MessageComposerSettings::resetForTesting();
}

TEST(PhotoLibraryTest, ARequestAnswersOffTheMainThreadAndSettlesAnUndecidedStatus) {
  PhotoLibrarySettings::set(PHAuthorizationStatus::NotDetermined, PHAuthorizationStatus::Denied);
  // Atomic because the callback writes it on another thread. It stays at -1 if no answer comes, so
  // a missing answer fails the check.
  std::atomic<int> answered{-1};
  PHPhotoLibrary::requestAuthorization([&](PHAuthorizationStatus status) { answered = static_cast<int>(status); });
  // The callback refers to a local and the checks follow directly, so the answer has to be in by
  // the time this returns.
  tavi::drainGlobal();
  EXPECT_EQ(answered.load(), static_cast<int>(PHAuthorizationStatus::Denied));
  EXPECT_EQ(PHPhotoLibrary::authorizationStatus(), PHAuthorizationStatus::Denied);
  PhotoLibrarySettings::resetForTesting();
}

}  // namespace
