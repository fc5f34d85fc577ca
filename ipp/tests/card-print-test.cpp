// A card of an IPP job through a printer DC on a real spooler queue with the test-only
// driver: one document per card, the pages as HALFTONE pictures over whole portrait
// sides, the card attributes as marker texts on the front only; the queue list.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "ipp/card-extras.h"
#include "ipp/card-job.h"
#include "ipp/queue-watch.h"
#include "platform/gdi/tests/test-driver-queue.h"

using namespace orvena::spooler::testing;

namespace orvena::ipp {
namespace {

class IppCardPrintTest : public orvena::gdi::testing::TestDriverQueueTest {
 protected:
  void SetUp() override {
    TestDriverQueueTest::SetUp();
    std::remove(daemon_->path("port-TEST2.out").c_str());
  }
  static std::string port_output() { return read_file(daemon_->path("port-TEST2.out")); }
};

// A page as PAPPL hands it over: 638 x 1011 pixels is CR80 at 300 dpi.
orvena::cardprint::Picture page(std::uint8_t grey) {
  orvena::cardprint::Picture p;
  p.width = 638;
  p.height = 1011;
  p.bits.assign(static_cast<std::size_t>(p.stride()) * p.height, grey);
  return p;
}

TEST_F(IppCardPrintTest, AFrontAndABackMakeOneDocumentWithTheMarkersOnTheFront) {
  CardRequest request{"GDI Card", "badge.pdf", {}};
  std::string error;
  ASSERT_TRUE(add_card_extra(kTrackAttributes[1], "12345", request.extras, error)) << error;
  ASSERT_TRUE(add_card_extra(kChipAttribute, "contact", request.extras, error)) << error;
  const DWORD job = spool_card(request, {page(40), page(200)}, error);
  ASSERT_NE(job, 0u) << error;

  const std::string calls = log();
  const std::regex expected(
      "DrvEnablePDEV device=GDI Card output=TEST2 copies=1\n"
      "(.*\n)*DrvStartDoc badge.pdf job=" +
      std::to_string(job) +
      "\n"
      "DrvStartPage abort=0\n"
      "DrvStretchBlt mode=4\n"
      "DrvTextOut [^\n]* text=\\{212345\\}\n"
      "DrvTextOut [^\n]* text=\\{4\\}\n"
      "DrvSendPage\n"
      "DrvStartPage abort=0\n"
      "DrvStretchBlt mode=4\n"
      "DrvSendPage\n"
      "DrvEndDoc fl=0 abort=0\n");
  EXPECT_TRUE(std::regex_search(calls, expected)) << calls;
  ASSERT_TRUE(wait_until([&] { return job_gone(u"GDI Card", job); }, std::chrono::seconds(20)))
      << "job " << job << " stayed queued";
  EXPECT_TRUE(std::regex_match(port_output(), std::regex("page 1 0x[0-9a-f]+\npage 2 0x[0-9a-f]+\nend\n")))
      << port_output();
}

TEST_F(IppCardPrintTest, ACardWithoutSidesIsRefusedAndTheQueueIsListed) {
  std::string error;
  EXPECT_EQ(spool_card(CardRequest{"GDI Card", "t", {}}, {}, error), 0u);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(spool_card(CardRequest{"No Such Queue", "t", {}}, {page(0)}, error), 0u);
  EXPECT_NE(error.find("No Such Queue"), std::string::npos) << error;

  std::vector<QueueState> queues;
  ASSERT_TRUE(read_queue_states(true, queues, error)) << error;
  ASSERT_EQ(queues.size(), 1u);
  EXPECT_EQ(queues[0].name, "GDI Card");
  EXPECT_EQ(queues[0].reasons, PAPPL_PREASON_NONE) << "a queue without a monitor has nothing to report";
}

}  // namespace
}  // namespace orvena::ipp
