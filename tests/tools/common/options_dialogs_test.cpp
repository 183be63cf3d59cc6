// The Hints and Icons dialogs and the hint line, as the network manager and the connections tool
// have them: each tool keeps its settings under its own profile application.
#include "tools/common/options_dialogs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <string>

#include "platform/os2/profile.h"
#include "platform/pm/ids.h"
#include "platform/pm/strings.h"
#include "tests/platform/pm/temp_machine.h"
#include "tests/support/modal_script.h"
#include "tools/common/tool.h"

namespace qm::tools {
namespace {

using test::ModalScript;

constexpr uint16_t kHintedControl = 43200;
constexpr uint16_t kOtherControl = 43201;
const pm::Strings kStrings{{kHintedControl, "Pick a drive letter."},
                           {kOtherControl, "Disconnect the drive."}};

struct Variant {
  const char* app;
  HintOptionIds hints;
  IconOptionIds icons;
};

const Variant kVariants[] = {
    {"PMADMIN",
     {1800, 1810, 1811, 1812},
     {3700, 3710, {"~Accounts", "~Groups", "~Resources"}, {1, 1, 2}}},
    {"PMCONN",
     {1400, 1410, 1414, 1412},
     {1300, 1310, {"~Drives", "~Printers", "~Computers"}, {2, 2, 2}}},
};

class OptionsDialogs : public pm::testing::TempMachine {
 protected:
  void SetUp() override {
    TempMachine::SetUp();
    before_ = Tool();
  }
  void TearDown() override {
    SetTool(before_);
    TempMachine::TearDown();
  }
  void Become(const Variant& variant) {
    ToolIdentity identity = before_;
    identity.profile_app = variant.app;
    SetTool(identity);
  }
  static std::string Stored(const char* app, const char* key) {
    return os2::PrfQueryProfileString(os2::kUserProfile, app, key).value_or("<none>");
  }

  ToolIdentity before_{};
};

TEST_F(OptionsDialogs, TheHintDelayIsReadAsEachToolStoredIt) {
  const struct {
    const char* text;  // nullptr: no entry
    uint16_t delay;
  } cases[] = {{nullptr, 4}, {"0", 0},  {"39", 39}, {"65535", kHintsOff}, {"40", 4}, {"x", 4},
               {"7 ", 4},    {"-1", 4}, {"", 4},    {"9999", 4}};
  for (const Variant& variant : kVariants) {
    Become(variant);
    for (const auto& [text, delay] : cases) {
      if (text == nullptr) {
        (void)os2::PrfDeleteProfile(os2::kUserProfile, variant.app, "HINTS");
      } else {
        ASSERT_EQ(os2::PrfWriteProfileString(os2::kUserProfile, variant.app, "HINTS", text),
                  NO_ERROR);
      }
      EXPECT_EQ(QueryHintDelay(), delay) << variant.app << " '" << (text ? text : "none") << "'";
    }
    ASSERT_TRUE(StoreHintDelay(kHintsOff));
    EXPECT_EQ(Stored(variant.app, "HINTS"), "65535");
  }
  // Each tool has its own.
  EXPECT_EQ(Stored("PMADMIN", "HINTS"), "65535");
  Become(kVariants[0]);
  ASSERT_TRUE(StoreHintDelay(12));
  EXPECT_EQ(Stored("PMCONN", "HINTS"), "65535");
}

TEST_F(OptionsDialogs, TheHintsDialogOffersQuarterSecondsAndSwitchesHintsOff) {
  for (const Variant& variant : kVariants) {
    const HintOptionIds& ids = variant.hints;
    Become(variant);
    // The delay shown, and a new one taken.
    std::optional<uint16_t> chosen;
    ModalScript()
        .On(ids.dialog,
            [&](QWidget* dialog) {
              auto* spin = pm::Item<QSpinBox>(dialog, ids.delay);
              ASSERT_NE(spin, nullptr);
              EXPECT_EQ(spin->value(), 6);
              EXPECT_EQ(spin->text(), "1.75");
              EXPECT_EQ(spin->minimum(), 0);
              EXPECT_EQ(spin->maximum(), 39);
              spin->setValue(39);
              EXPECT_EQ(spin->text(), "10.00");
              spin->setValue(0);
              EXPECT_EQ(spin->text(), "0.25");
              ModalScript::Shot(dialog, std::string(variant.app) + "-hints");
              ModalScript::Press(dialog, "ok");
            })
        .Run([&] { chosen = RunHintOptions(nullptr, 6, ids); });
    EXPECT_EQ(chosen, std::optional<uint16_t>(0)) << variant.app;

    // Clearing the box disables the delay and its label, and OK switches hints off.
    ModalScript()
        .On(ids.dialog,
            [&](QWidget* dialog) {
              auto* enable = pm::Item<QCheckBox>(dialog, ids.enable);
              ASSERT_NE(enable, nullptr);
              EXPECT_TRUE(enable->isChecked());
              enable->click();
              EXPECT_FALSE(pm::Item<QSpinBox>(dialog, ids.delay)->isEnabled());
              EXPECT_FALSE(pm::Item<QLabel>(dialog, ids.delay_label)->isEnabled());
              ModalScript::Press(dialog, "ok");
            })
        .Run([&] { chosen = RunHintOptions(nullptr, 6, ids); });
    EXPECT_EQ(chosen, std::optional<uint16_t>(kHintsOff)) << variant.app;

    // Hints off: the box is clear; switching them on offers the default delay. Cancel gives
    // nothing.
    ModalScript()
        .On(ids.dialog,
            [&](QWidget* dialog) {
              auto* enable = pm::Item<QCheckBox>(dialog, ids.enable);
              EXPECT_FALSE(enable->isChecked());
              auto* spin = pm::Item<QSpinBox>(dialog, ids.delay);
              EXPECT_FALSE(spin->isEnabled());
              enable->click();
              EXPECT_TRUE(spin->isEnabled());
              EXPECT_EQ(spin->value(), kDefaultHintDelay);
              ModalScript::Press(dialog, "cancel");
            })
        .Run([&] { chosen = RunHintOptions(nullptr, kHintsOff, ids); });
    EXPECT_EQ(chosen, std::nullopt) << variant.app;
  }
}

TEST_F(OptionsDialogs, IconSizesAreReadWithEachToolsDefaults) {
  for (const Variant& variant : kVariants) {
    Become(variant);
    const IconSizes defaults = variant.icons.defaults;
    EXPECT_EQ(QueryIconSizes(defaults), defaults) << variant.app;
    const struct {
      const char* text;
      IconSizes sizes;
    } cases[] = {
        {"0, 2, 1", {0, 2, 1}},
        {"1", {1, defaults[1], defaults[2]}},
        // What is no size of the three leaves the default.
        {"7, x", defaults},
        {"2, -1, 3", {2, defaults[1], defaults[2]}},
        {"", defaults},
    };
    for (const auto& [text, sizes] : cases) {
      ASSERT_EQ(os2::PrfWriteProfileString(os2::kUserProfile, variant.app, "ICONS", text),
                NO_ERROR);
      EXPECT_EQ(QueryIconSizes(defaults), sizes) << variant.app << " '" << text << "'";
    }
    ASSERT_TRUE(StoreIconSizes({2, 0, 1}));
    EXPECT_EQ(Stored(variant.app, "ICONS"), "2, 0, 1");
  }
}

TEST_F(OptionsDialogs, TheIconsDialogShowsAndStoresTheSizesOfTheThreeContainers) {
  for (const Variant& variant : kVariants) {
    const IconOptionIds& ids = variant.icons;
    Become(variant);
    (void)os2::PrfDeleteProfile(os2::kUserProfile, variant.app, "ICONS");
    std::optional<IconSizes> chosen;
    ModalScript()
        .On(ids.dialog,
            [&](QWidget* dialog) {
              // The defaults are checked; the groups carry the containers' names.
              for (uint32_t group = 0; group < 3; ++group) {
                auto* radio =
                    pm::Item<QRadioButton>(dialog, ids.first_radio + 3 * group +
                                                       static_cast<uint32_t>(ids.defaults[group]));
                ASSERT_NE(radio, nullptr);
                EXPECT_TRUE(radio->isChecked()) << group;
                auto* box = qobject_cast<QGroupBox*>(radio->parentWidget());
                ASSERT_NE(box, nullptr);
                EXPECT_EQ(box->title(), QString(ids.containers[group]).remove('~'));
              }
              pm::Item<QRadioButton>(dialog, ids.first_radio + 0)->click();  // none
              pm::Item<QRadioButton>(dialog, ids.first_radio + 4)->click();  // small
              pm::Item<QRadioButton>(dialog, ids.first_radio + 8)->click();  // large
              ModalScript::Shot(dialog, std::string(variant.app) + "-icons");
              ModalScript::Press(dialog, "ok");
            })
        .Run([&] { chosen = RunIconOptions(nullptr, ids); });
    EXPECT_EQ(chosen, (std::optional<IconSizes>(IconSizes{0, 1, 2}))) << variant.app;
    EXPECT_EQ(Stored(variant.app, "ICONS"), "0, 1, 2");

    // The stored sizes show next time; Cancel stores nothing.
    ModalScript()
        .On(ids.dialog,
            [&](QWidget* dialog) {
              EXPECT_TRUE(pm::Item<QRadioButton>(dialog, ids.first_radio + 4)->isChecked());
              pm::Item<QRadioButton>(dialog, ids.first_radio + 5)->click();
              ModalScript::Press(dialog, "cancel");
            })
        .Run([&] { chosen = RunIconOptions(nullptr, ids); });
    EXPECT_EQ(chosen, std::nullopt);
    EXPECT_EQ(Stored(variant.app, "ICONS"), "0, 1, 2");
  }
}

TEST(HintLineTicks, CountFromTheTickThePointerCameToRest) {
  HintLine line;
  EXPECT_EQ(line.TimeAt(7), 0U);
  EXPECT_EQ(line.TimeAt(7), 1U);
  EXPECT_EQ(line.TimeAt(7), 2U);
  EXPECT_EQ(line.TimeAt(8), 0U);
  EXPECT_EQ(line.TimeAt(8), 1U);
  EXPECT_EQ(line.TimeAt(7), 0U);
  // Resting on nothing counts too: the id is 0.
  EXPECT_EQ(line.TimeAt(0), 0U);
  EXPECT_EQ(line.TimeAt(0), 1U);
}

TEST_F(OptionsDialogs, TheHintShowsOnceThePointerRestedForTheDelay) {
  QLabel field;
  HintLine line;
  const QString hint = QStringLiteral("Pick a drive letter.");
  // With a delay of 4 the hint shows at the fifth tick on one control.
  for (int tick = 0; tick < 4; ++tick) {
    line.Hint(&field, kHintedControl, line.TimeAt(kHintedControl), 4);
    EXPECT_EQ(field.text(), QString()) << tick;
  }
  line.Hint(&field, kHintedControl, line.TimeAt(kHintedControl), 4);
  EXPECT_EQ(field.text(), hint);

  // The field is written only when the hint changes: a text set meanwhile stays.
  field.setText("kept");
  line.Hint(&field, kHintedControl, line.TimeAt(kHintedControl), 4);
  EXPECT_EQ(field.text(), "kept");
  // After a page change the same hint is written again.
  line.Forget();
  line.Hint(&field, kHintedControl, line.TimeAt(kHintedControl), 4);
  EXPECT_EQ(field.text(), hint);

  // Another control starts the count again, and clears the line meanwhile.
  line.Hint(&field, kOtherControl, line.TimeAt(kOtherControl), 1);
  EXPECT_EQ(field.text(), QString());
  line.Hint(&field, kOtherControl, line.TimeAt(kOtherControl), 1);
  EXPECT_EQ(field.text(), "Disconnect the drive.");

  // A control without a hint, or none at all, gives an empty line.
  line.Hint(&field, 43299, 10, 0);
  EXPECT_EQ(field.text(), QString());
  line.Hint(&field, kOtherControl, 10, 0);
  line.Hint(&field, 0, 10, 0);
  EXPECT_EQ(field.text(), QString());

  // Hints off: nothing shows however long the pointer rests; no field is no fault.
  line.Hint(&field, kHintedControl, 100000, kHintsOff);
  EXPECT_EQ(field.text(), QString());
  line.Hint(nullptr, kHintedControl, 10, 0);
}

}  // namespace
}  // namespace qm::tools
