// The order form on its own: what each field lets through, the price steps and their debounce, the
// checks of the trade button and what a rendering writes.
#include "trade/zu_trade_process_buy_info_cell.h"

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/zu_text_field.h"
#include "platform/ui/button.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/list_test_helpers.h"
#include "platform/ui/ui_testing.h"
#include "quotekit/model/realtime_view_model.h"
#include "quotekit/model/stock.h"
#include "trade/trade_screens.h"
#include "trade/zu_trade_common.h"

namespace zu_trade_process_buy_info_cell_test {

// Records what the form reports. An order is joined into one string, such as "0 600000 10.23 200",
// so that a single comparison covers type, code, price and amount.
class Page : public ZUTradeProcessBuyInfoCellDelegate {
 public:
  void tradeProcessBuyInfoCellBeginSearchStock() override { ++began; }
  void tradeProcessBuyInfoCellDidChangeStockCode(const std::string& code) override { codes.push_back(code); }
  void tradeProcessTapStockEntrust(long type, const std::string& code, const std::string& price,
                                   const std::string& amount) override {
    orders.push_back(std::to_string(type) + " " + code + " " + price + " " + amount);
  }
  void tradeProcessSendAvailableVolumeForChangePrice(const std::string& price) override { prices.push_back(price); }
  int began = 0;
  std::vector<std::string> codes, orders, prices;
};

// A quote with limits 10% either side of the price, so a price of 8.00 has a low limit of 7.20.
// The code and type pair matters beyond the name: the form derives the number of decimals from it.
std::shared_ptr<VTRealtimeViewModel> model(const std::string& code, const std::string& type, const std::string& name,
                                           double price, int32_t status = 0) {
  auto realtime = std::make_shared<VTRealtime>();
  realtime->stock = std::make_shared<VTStock>();
  realtime->stock->stockCode = code;
  realtime->stock->setCodeType(type);
  realtime->stock->stockName = name;
  realtime->newPrice = price;
  realtime->highLimitPrice = price * 1.1;
  realtime->lowLimitPrice = price * 0.9;
  realtime->tradeStatus = status;
  auto m = std::make_shared<VTRealtimeViewModel>();
  m->realtime = realtime;
  return m;
}

// Loads the form by name, as a page would, and puts it in a window so that focus, taps and key
// input can reach it.
class BuyInfoCellTest : public testing::Test, public tavi::testing_support::AppFixture {
 protected:
  BuyInfoCellTest() {
    // Registration comes first, since loadObject finds the cell by its class name.
    registerTradeScreens();
    cell_ = tavi::InterfaceBuilder::loadObject<ZUTradeProcessBuyInfoCell>(ZUTradeProcessBuyInfoCell::kClassName);
    cell_->setFrame(CGRectMake(0, 0, 375, 240));
    window()->addSubview(cell_);
    cell_->layoutIfNeeded();
    page_ = std::make_shared<Page>();
    // The cell holds its delegate weakly; the page_ member is what keeps it alive through the
    // test.
    cell_->delegate = page_;
  }
  std::shared_ptr<ZUTextField> code() { return cell_->codeField.lock(); }
  std::shared_ptr<ZUTextField> price() { return cell_->priceField.lock(); }
  std::shared_ptr<ZUTextField> volume() { return cell_->volumeField.lock(); }
  // Types `text` one character at a time (or as one paste) into an emptied field; what it holds after.
  static std::string typed(const std::shared_ptr<ZUTextField>& field, const std::string& text, bool paste = false) {
    field->setText("");
    // Refused characters are the point: the callers check what the field kept.
    if (paste) {
      (void)tavi::typeText(field, text, true);  // as above
    } else {
      for (char c : text) (void)tavi::typeText(field, std::string(1, c));  // as above
    }
    return field->text();
  }
  std::string available() { return cell_->availableLabel.lock()->text(); }

  std::shared_ptr<ZUTradeProcessBuyInfoCell> cell_;
  std::shared_ptr<Page> page_;
};

// The first table runs before any rendering, when remain is 0 and two decimals apply; the second
// part renders a fund to get three.
TEST_F(BuyInfoCellTest, ThePriceFieldTakesOnlyAPriceOfTheStocksDecimals) {
  struct Case {
    const char* name;
    const char* typed;
    bool paste;
    const char* holds;
  };
  // A refused character drops out and typing goes on: in "1.2.3" the second point is lost and the
  // 3 lands behind "1.2", giving "1.23". Likewise ".5" loses its point and keeps the 5.
  const Case twoDecimals[] = {
      {"a third decimal", "12.345", false, "12.34"},
      {"a leading 0 gives way", "05", false, "5"},
      {"no second 0 at the front", "00", false, "0"},
      {"0 then a point", "0.5", false, "0.5"},
      {"no point first", ".5", false, "5"},
      {"no second point", "1.2.3", false, "1.23"},
      {"no letters", "1a2", false, "12"},
      {"a ninth digit", "123456789", false, "12345678"},
      {"a point after eight digits", "12345678.", false, "12345678."},
      {"a pasted price is cut", "3.14159", true, "3.14"},
      {"a pasted whole number", "42", true, "42"},
  };
  for (const auto& c : twoDecimals) EXPECT_EQ(typed(price(), c.typed, c.paste), c.holds) << c.name;

  cell_->renderBidOfferList(model("510300", "XSHG.EU", "沪深300ETF", 3.85));
  // The expectations below rest on three decimals, so the test stops here if the rendering did not
  // bring them.
  ASSERT_EQ(cell_->remain(), 3);
  EXPECT_EQ(typed(price(), "1.2345"), "1.234");
  EXPECT_EQ(typed(price(), "2.71828", true), "2.718");
}

TEST_F(BuyInfoCellTest, TheAmountAndCodeFieldsTakeDigitsWithinTheirLimits) {
  // In "1a0.0" the letter and the point are refused one by one, leaving "100"; the eleventh digit
  // of the last entry is refused for length.
  const std::pair<const char*, const char*> amounts[] = {
      {"0", ""}, {"01", "1"}, {"100", "100"}, {"1a0.0", "100"}, {"12345678901", "1234567890"}};
  for (const auto& [text, holds] : amounts) EXPECT_EQ(typed(volume(), text), holds) << text;
  // Pasted as one piece, "00" meets its own case in the filter; typed, each 0 would have been
  // refused singly.
  EXPECT_EQ(typed(volume(), "00", true), "");

  // Eight digits are typed; the page hears a code for each, and from the seventh on it hears the
  // code cut to six.
  EXPECT_EQ(typed(code(), "60000012"), "600000");
  EXPECT_EQ(page_->codes.back(), "600000") << "the page hears at most six characters";
  EXPECT_EQ(page_->codes[0], "6");
  EXPECT_EQ(typed(code(), "60 0"), "600") << "no blank in a code";
}

// What a person does to a filled form: select what a field holds (or put the caret in it) and type
// or paste over it. The field is judged as it will read after the change, not as if the new text
// were added to all it held.
TEST_F(BuyInfoCellTest, TypingOrPastingOverASelectionReplacesIt) {
  cell_->renderBidOfferList(model("600000", "XSHG.ESA", "浦发银行", 10.13));
  struct Case {
    const char* name;
    std::shared_ptr<ZUTextField> field;
    const char* holds;
    tavi::Utf16Range selected;
    const char* typed;
    bool paste;
    const char* after;
  };
  // A range is a start and a length in the text held: {0, 5} selects all of "10.13", {4, 1} its
  // last digit, and a length of 0 is a caret. Rows expecting the old text back show a refusal that
  // leaves the selected text in place.
  const Case cases[] = {
      {"a digit over the whole price", price(), "10.13", {0, 5}, "9", false, "9"},
      {"a new price over the whole price", price(), "10.13", {0, 5}, "10.12", true, "10.12"},
      {"no price of two points over the whole price", price(), "10.13", {0, 5}, "10.1.5", true, "10.13"},
      {"a digit before the point of a full price", price(), "1.23", {0, 0}, "5", false, "51.23"},
      {"a third decimal over the second", price(), "10.13", {4, 1}, "5", false, "10.15"},
      {"still no third decimal", price(), "10.13", {5, 0}, "5", false, "10.13"},
      {"a new amount over ten digits", volume(), "9999999900", {0, 10}, "100", false, "100"},
      {"a digit in front of an amount", volume(), "100", {0, 0}, "2", false, "2100"},
      {"still no eleventh digit", volume(), "9999999900", {10, 0}, "0", false, "9999999900"},
  };
  for (const auto& c : cases) {
    c.field->setText(c.holds);
    // The focus comes before the selection, and is given up at the end of the row so that the next
    // row starts a fresh edit.
    ASSERT_TRUE(c.field->becomeFirstResponder());
    c.field->setSelectedRange(c.selected);
    (void)tavi::typeText(c.field, c.typed, c.paste);  // a refusal is what some rows check
    EXPECT_EQ(c.field->text(), c.after) << c.name;
    ASSERT_TRUE(c.field->resignFirstResponder());
  }
}

// A number copied from elsewhere comes with blanks, a line break (a blank once in a field), full-width
// digits or thousands separators: the field takes the number in it, and nothing that is no number.
TEST_F(BuyInfoCellTest, APastedNumberIsTakenWithoutItsBlanksWidthOrGrouping) {
  // Gives the form a stock with two decimals, hence "10.50" for a pasted "10.5".
  cell_->renderBidOfferList(model("600000", "XSHG.ESA", "浦发银行", 10.13));
  struct Case {
    std::shared_ptr<ZUTextField> field;
    const char* clipboard;
    const char* after;
  };
  // Separators count only where they group thousands: "1,000" is taken and "1,00" is not. A blank
  // inside an amount is refused, though blanks around it are dropped.
  const Case cases[] = {
      {volume(), " 1000\n", "1000"},
      {volume(), "1,000", "1000"},
      {volume(), "１０００", "1000"},
      {volume(), "1，000，000", "1000000"},
      {volume(), "1,00", ""},
      {volume(), "-100", ""},
      {volume(), "1 000", ""},
      {volume(), "100股", ""},
      {price(), "\t10.50 \r\n", "10.50"},
      {price(), "１０．５", "10.50"},
      {price(), "1,800.00", "1800.00"},
      {price(), "-10.5", ""},
      {price(), "10.1.5", ""},
      {price(), "１０．１．５", ""},
      {code(), " 600000\n", "600000"},
      {code(), "６０００１９", "600019"},
  };
  for (const auto& c : cases) {
    // Emptied before each paste, so an empty field afterwards means that nothing was taken.
    c.field->setText("");
    ASSERT_TRUE(c.field->becomeFirstResponder());
    tavi::setClipboardText(c.clipboard);
    (void)tavi::sendEditingKey(UIEditingKey::Paste);  // a refusal is what some rows check
    EXPECT_EQ(c.field->text(), c.after) << c.clipboard;
    ASSERT_TRUE(c.field->resignFirstResponder());
  }
  // The code rows stand last in the table, and full-width digits must reach the page as plain
  // ones.
  EXPECT_EQ(page_->codes.back(), "600019") << "the page looks up the code the field took";
}

TEST_F(BuyInfoCellTest, StepsMoveThePriceByOneTickAndAskTheAmountHalfASecondAfterTheLast) {
  struct Case {
    const char* type;
    const char* from;
    long tag;
    const char* to;
  };
  // Covers the floor at 0, an empty field read as 0, and a tick of 0.01 or 0.001 depending on the
  // stock type.
  const Case cases[] = {{"XSHG.ESA", "0.01", 100, "0.00"},
                        {"XSHG.ESA", "10.00", 101, "10.01"},
                        {"XSHG.ESA", "", 101, "0.01"},
                        {"XSHG.ESA", "0.005", 100, "0.00"},
                        {"XSHG.EU", "0.015", 100, "0.014"},
                        {"XSHG.EU", "1.000", 101, "1.001"}};
  for (const auto& c : cases) {
    // Rendered just to set the decimals for the row; the price it writes is replaced on the next
    // line.
    cell_->renderBidOfferList(model(std::string(c.type) == "XSHG.EU" ? "510300" : "600000", c.type, "", 1));
    price()->setText(c.from);
    // changePrice looks at nothing but the tag, so a loose button stands in for the form's own.
    auto button = std::make_shared<UIButton>(CGRectZero);
    button->setTag(c.tag);
    cell_->changePrice(button.get());
    EXPECT_EQ(price()->text(), c.to) << c.from;
  }

  // The renderings above asked at once and filled the list. The question still pending from the
  // last step needs no clearing, because the first tap below cancels it.
  page_->prices.clear();
  tavi::tapButton(cell_->priceUpButton.lock());
  tavi::advanceClock(0.3);
  tavi::tapButton(cell_->priceUpButton.lock());
  // Now 0.75 s after the first step but 0.45 s after the second: had the first timer survived, it
  // would have fired by now.
  tavi::advanceClock(0.45);
  EXPECT_TRUE(page_->prices.empty()) << "the second step put the question off";
  tavi::advanceClock(0.1);
  // The last row left 1.001 and two taps add 0.002; both steps together lead to one question.
  EXPECT_EQ(page_->prices, (std::vector<std::string>{"1.003"}));

  VTPriceVolumeItem level;
  level.price = 9.876;
  cell_->didSelectPriceVolumeItem(&level);
  // Three decimals still apply from the last rendering, so the level's price is written in full.
  EXPECT_EQ(price()->text(), "9.876");
  tavi::advanceClock(0.5);
  EXPECT_EQ(page_->prices.back(), "9.876");
}

TEST_F(BuyInfoCellTest, TheTradeButtonChecksInOrderAndPassesTheBareCode) {
  // Presses the button and returns the alert's message, or an empty text if none came up. The
  // alert is closed so that the next press does not find the old one.
  auto press = [&] {
    tavi::tapButton(cell_->tradeBtn.lock());
    std::string message;
    if (auto alert = tavi::topAlert()) {
      message = alert->alertMessage().value_or("");
      EXPECT_TRUE(tavi::chooseAlertAction("确定"));
    }
    return message;
  };
  // Code and price are both wrong here, which shows which check speaks first.
  price()->setText("0.00");
  EXPECT_EQ(press(), "证券代码不能为空") << "checked first, whatever else is wrong";
  code()->setText("600000");
  EXPECT_EQ(press(), "您输入的证券代码不正确,请重新输入") << "no stock rendered since loading";

  cell_->renderBidOfferList(model("600000", "XSHG.ESA", "浦发银行", 10.23));
  EXPECT_EQ(code()->text(), "600000 浦发银行");
  struct Case {
    const char* price;
    const char* amount;
    const char* message;
  };
  // The third row fails on price and on the multiple of 100, and the price is expected to win. An
  // empty amount counts as 0.
  const Case cases[] = {{"0.00", "100", "价格或数量应大于0，请确认并重新输入。"},
                        {"10.23", "", "价格或数量应大于0，请确认并重新输入。"},
                        {"0.00", "150", "价格或数量应大于0，请确认并重新输入。"},
                        {"10.23", "150", "委托数量必须是100的整数倍，请确认并重新输入。"},
                        {"10.23", "200", ""}};
  for (const auto& c : cases) {
    price()->setText(c.price);
    volume()->setText(c.amount);
    EXPECT_EQ(press(), c.message) << c.price << " " << c.amount;
  }
  // One order in all: the refused rows sent nothing, and the name shown in the code field is left
  // out.
  EXPECT_EQ(page_->orders, (std::vector<std::string>{"0 600000 10.23 200"}));

  // After a reset (an empty model) the second check passes: the price check speaks.
  cell_->resetView();
  // The empty model is still a model, so the check for a missing one passes; the price it left
  // empty is what fails.
  cell_->renderBidOfferList(std::make_shared<VTRealtimeViewModel>());
  code()->setText("600001");
  EXPECT_EQ(press(), "价格或数量应大于0，请确认并重新输入。");
}

TEST_F(BuyInfoCellTest, RenderingWritesCodeAndPriceOnlyWhenAskedAndMarksAHaltedStock) {
  // A status of 7 brings the halted mark behind the name.
  cell_->renderBidOfferList(model("000002", "XSHE.ESA", "万科A", 7.85, 7));
  EXPECT_EQ(code()->text(), "000002 万科A(停牌)");
  EXPECT_EQ(price()->text(), "7.85");
  EXPECT_EQ(cell_->higntLimitPriceLabel.lock()->text(), "8.63");
  EXPECT_EQ(page_->prices.back(), "7.85") << "a rendered price asks the amount at once";

  // A polling update: limits and book follow, the user's price and code stay.
  price()->setText("7.50");
  // With updating off, neither the price nor the code field is written, whatever clearStockCode
  // says.
  cell_->setUpdatePrice(false);
  cell_->renderBidOfferList(model("000002", "XSHE.ESA", "万科A", 8.00));
  EXPECT_EQ(price()->text(), "7.50");
  // The second quote has status 0, yet the mark stays, because the code field was not rewritten.
  EXPECT_EQ(code()->text(), "000002 万科A(停牌)");
  EXPECT_EQ(cell_->lowLimitPriceLabel.lock()->text(), "7.20");
  // The book and the form hold the same model object after a rendering, even one that leaves the
  // price alone.
  EXPECT_EQ(cell_->bidOfferListView()->realtime(), cell_->realtimeModel());

  cell_->setUpdatePrice(true);
  // Separates the two flags: the price is written, here as an empty text, while the code being
  // typed is kept.
  cell_->setClearStockCode(false);
  code()->setText("00000");
  cell_->renderBidOfferList(std::make_shared<VTRealtimeViewModel>());
  EXPECT_EQ(code()->text(), "00000") << "the typed code stays";
  EXPECT_EQ(price()->text(), "") << "no stock: the placeholder, not 0.00";
  EXPECT_EQ(cell_->lowLimitPriceLabel.lock()->text(), "");
  EXPECT_EQ(cell_->higntLimitPriceLabel.lock()->text(), "");

  // Editing the code goes back to the bare code; ending it writes code and name again.
  cell_->setClearStockCode(true);
  cell_->renderBidOfferList(model("600000", "XSHG.ESA", "浦发银行", 10.23));
  // The delegate methods are called directly, so the texts are checked without moving the focus.
  cell_->textFieldDidBeginEditing(*code());
  EXPECT_EQ(code()->text(), "600000");
  EXPECT_EQ(page_->began, 1);
  cell_->textFieldDidEndEditing(*code());
  EXPECT_EQ(code()->text(), "600000 浦发银行");
}

// The book's rows fill the price of the chosen stock; without one they are not offered as taps.
TEST_F(BuyInfoCellTest, TheBooksRowsTakeTapsOnlyWhileAStockIsChosen) {
  // Gathers the rows of both sides into one list, so one comparison shows that no row differs from
  // the rest.
  auto rowsEnabled = [&] {
    std::vector<bool> states;
    for (const auto* side : {&cell_->bidOfferListView()->bidArray(), &cell_->bidOfferListView()->offerArray()}) {
      for (const auto& row : *side) states.push_back(row->isEnabled());
    }
    return states;
  };
  // Five levels on each side make ten rows.
  const std::vector<bool> none(10, false), all(10, true);
  EXPECT_EQ(rowsEnabled(), none) << "a new form has no stock";
  cell_->renderBidOfferList(model("600000", "XSHG.ESA", "浦发银行", 10.23));
  EXPECT_EQ(rowsEnabled(), all);
  cell_->renderBidOfferList(std::make_shared<VTRealtimeViewModel>());
  EXPECT_EQ(rowsEnabled(), none) << "the form cleared after an order";
}

TEST_F(BuyInfoCellTest, TheSellLookComesOnlyWithAChangeOfType) {
  cell_->setTradeType(1);
  auto button = cell_->tradeBtn.lock();
  EXPECT_EQ(button->currentTitle(), "卖出");
  EXPECT_EQ(button->currentTitleColor(), trade::orangeColor());
  EXPECT_EQ(button->layer().borderWidth(), 1);
  EXPECT_EQ(volume()->placeholder(), "卖出数量");
  EXPECT_EQ(available(), "可卖--股");
  // Puts a real amount in the label so that a second, needless restyling would show up as "--"
  // again.
  cell_->updateAviableAmount("可卖300股");
  cell_->setTradeType(1);
  EXPECT_EQ(available(), "可卖300股") << "the same type again changes nothing";
  // A reset does return to the placeholder text, and picks the wording of the current type.
  cell_->resetView();
  EXPECT_EQ(available(), "可卖--股");
  cell_->setTradeType(0);
  EXPECT_EQ(button->currentTitle(), "买入");
  EXPECT_EQ(volume()->placeholder(), "买入数量");
  EXPECT_EQ(available(), "可买--股");
}

}  // namespace zu_trade_process_buy_info_cell_test
