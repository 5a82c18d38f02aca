// A run without a QApplication (unattended): no dialog is made, and nothing
// waits for a click.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cError.h"
#include "fError.h"
#include "uApplication.h"
#include "uFormularTranslator.h"
#include "uMsg.h"

// Starts the units the message code works with and stops them in reverse order. With no
// QApplication, these calls have to get by without creating a widget.
class Headless : public ::testing::Test {
 protected:
  void SetUp() override {
    InitFormularTranslatorUnit();
    InitErrorDialogUnit();
    InitMessageUnit();
  }
  void TearDown() override {
    DoneMessageUnit();
    DoneErrorDialogUnit();
    DoneFormularTranslatorUnit();
  }
};

TEST_F(Headless, NoErrorDialogExists) {
  EXPECT_FALSE(Application().Interactive());
  // SetUp has already run InitErrorDialogUnit, so null means that the unit itself left the dialog
  // out.
  EXPECT_EQ(frmException, nullptr);
}

TEST_F(Headless, DialogTextGoesToStandardErrorAndTheSink) {
  std::vector<std::pair<std::string, TMsgDlgType>> sunk;
  // The sink writes into a local vector, so it must not be called after this test has ended.
  MessageController->SetHeadlessSink(
      [&](const std::string& text, TMsgDlgType kind) { sunk.emplace_back(text, kind); });
  testing::internal::CaptureStderr();
  MessageController->ShowWarning("Version veraltet \xFC", -1, 0, 0);
  const int32_t confirm = MessageController->ShowDialog(
      "Weiter?", TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, -1, 0, mrNo);
  const int32_t plain = MessageController->ShowDialog("Hinweis", TMsgDlgType::mtCustom,
                                                      {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(confirm, mrNo);  // the default result
  EXPECT_EQ(plain, mrOk);    // OK without a default
  // The single byte FC comes out as the UTF-8 pair C3 BC, while the sink below gets the text
  // unconverted. The custom kind has no caption, hence no prefix before "Hinweis".
  EXPECT_EQ(err, "Warnung: Version veraltet \xC3\xBC\nBest\xC3\xA4tigen: Weiter?\nHinweis\n");
  ASSERT_EQ(sunk.size(), 3u);
  EXPECT_EQ(sunk[0], std::make_pair(std::string("Version veraltet \xFC"), TMsgDlgType::mtWarning));
  EXPECT_EQ(sunk[1].second, TMsgDlgType::mtConfirmation);
}
