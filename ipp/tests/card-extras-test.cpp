// Our card attributes: which values become which marker texts, and which are refused.
#include <gtest/gtest.h>

#include "ipp/card-extras.h"
#include "tools/cardprint/card-draw.h"

namespace orvena::ipp {
namespace {

// Turns a layout item into the driver's marker text through the cardprint functions; any other
// kind of item gives "?", which matches no expected marker, so the case fails.
std::u16string marker(const orvena::cardprint::LayoutItem& item) {
  if (const auto* magnetic = std::get_if<orvena::cardprint::MagneticItem>(&item))
    return orvena::cardprint::magnetic_marker_text(*magnetic);
  if (const auto* chip = std::get_if<orvena::cardprint::ChipItem>(&item))
    return orvena::cardprint::chip_marker_text(*chip);
  return u"?";
}

// Each row is an attribute name and value, whether it is accepted, the marker it should add and a
// piece of the refusal text. Track 3 takes 107 characters and refuses 108; an empty track is
// accepted with no item, while an empty chip value is refused.
TEST(CardExtras, ValuesBecomeTheDriversMarkerTextsOrAreRefused) {
  const struct {
    const char* name;
    std::string value;
    bool accepted;
    std::u16string marker;  // empty: no item
    const char* refusal;    // part of the message
  } cases[] = {
      {"orvena-magnetic-track-1", "%B1234^ADA/LOVELACE^?", true, u"{1%B1234^ADA/LOVELACE^?}", ""},
      {"orvena-magnetic-track-2", "12345", true, u"{212345}", ""},
      {"orvena-magnetic-track-3", std::string(107, '7'), true, u"{3" + std::u16string(107, u'7') + u"}", ""},
      {"orvena-magnetic-track-2", "", true, u"", ""},
      {"orvena-magnetic-track-3", std::string(108, '7'), false, u"", "track 3 holds at most 107 characters, not 108"},
      {"orvena-magnetic-track-1", "12}34", false, u"", "track 1 cannot take '}' (character 3)"},
      {"orvena-magnetic-track-1", "12\n34", false, u"", "cannot take the byte 0x0A (character 3)"},
      {"orvena-magnetic-track-1", "ADA LOVELACE", false, u"", "cannot take a blank (character 4)"},
      {"orvena-magnetic-track-1", "CAF\xc3\xa9", false, u"", "cannot take the byte 0xC3 (character 4)"},
      {"orvena-chip", "contact", true, u"{4}", ""},
      {"orvena-chip", "contactless", true, u"{5}", ""},
      {"orvena-chip", "none", true, u"", ""},
      {"orvena-chip", "Contact", false, u"", "is not none, contact or contactless"},
      {"orvena-chip", "", false, u"", "is not none"},
      {"orvena-magnetic-track-4", "1", false, u"", "not a card attribute"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    // Fresh items and error for each row, so nothing from an earlier row leaks in.
    std::vector<orvena::cardprint::LayoutItem> items;
    std::string error;
    EXPECT_EQ(add_card_extra(c.name, c.value, items, error), c.accepted);
    if (c.accepted) {
      EXPECT_TRUE(error.empty()) << error;
      // ASSERT ends this row when the count is wrong, so items[0] is only read when one item
      // exists.
      ASSERT_EQ(items.size(), c.marker.empty() ? 0u : 1u);
      if (!c.marker.empty()) {
        EXPECT_TRUE(marker(items[0]) == c.marker);
      }
    } else {
      // A refused value must add no item at all.
      EXPECT_TRUE(items.empty());
      EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
      // rfind at 0 checks that the message begins with the attribute's name.
      EXPECT_EQ(error.rfind(c.name, 0), 0u) << "the message names the attribute: " << error;
    }
  }
}

}  // namespace
}  // namespace orvena::ipp
