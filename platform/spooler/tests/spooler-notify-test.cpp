// Change notifications: a waitable change handle, and the job changes of a print
// job in their order with the fields asked for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/win32-errors.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/sync.h"
#include "platform/spooler/spooler-private.h"
#include "platform/spooler/tests/spooler-fixture.h"
#include "platform/spooler/winspool.h"

using namespace orvena::spooler::testing;
using orvena::spooler::to_utf8;

namespace {

// One job change rebuilt from its group of notify entries; a field the group lacks keeps its
// default, which is an empty string or a zeroed SYSTEMTIME.
struct Seen {
  DWORD change;
  DWORD status = 0;
  std::string status_text, document;
  SYSTEMTIME submitted{};
};

TEST(SpoolerNotify, JobChangesArriveInOrderWithTheirFields) {
  Daemon daemon;
  add_test_printers();
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Card", &printer, nullptr));
  WORD fields[] = {JOB_NOTIFY_FIELD_STATUS, JOB_NOTIFY_FIELD_STATUS_STRING, JOB_NOTIFY_FIELD_DOCUMENT,
                   JOB_NOTIFY_FIELD_SUBMITTED};
  // The type asks for the four fields above, so the count of 4 must match the array. The options
  // carry one type at version 2, the version the notify structures require.
  PRINTER_NOTIFY_OPTIONS_TYPE type{JOB_NOTIFY_TYPE, 0, 0, 0, 4, fields};
  PRINTER_NOTIFY_OPTIONS options{2, 0, 1, &type};
  HANDLE change = FindFirstPrinterChangeNotification(printer, PRINTER_CHANGE_JOB, 0, &options);
  ASSERT_NE(change, INVALID_HANDLE_VALUE) << "error " << GetLastError();
  // The handle must not be signalled before any job exists, so that any later signal comes from
  // this job.
  EXPECT_EQ(WaitForSingleObject(change, 0), WAIT_TIMEOUT);

  DWORD job = print_raw(u"Card", "notify me");
  ASSERT_NE(job, 0u);
  std::vector<Seen> seen;
  bool deleted = false;
  while (!deleted) {
    ASSERT_EQ(WaitForSingleObject(change, 20000), WAIT_OBJECT_0) << "no change within 20 s; seen " << seen.size();
    DWORD what = 0;
    PPRINTER_NOTIFY_INFO info = nullptr;
    // The returned buffer is released with FreePrinterNotifyInfo below; a null buffer is a signal
    // without data and is skipped.
    ASSERT_TRUE(FindNextPrinterChangeNotification(change, &what, nullptr, reinterpret_cast<LPVOID*>(&info)));
    if (!info) continue;
    // Entries come in groups of four, one per requested field for each change. A Count of 12, for
    // example, stands for three changes, read at i = 0, 4 and 8.
    ASSERT_EQ(info->Count % 4, 0u);
    for (DWORD i = 0; i < info->Count; i += 4) {
      Seen s{0};
      for (DWORD k = i; k < i + 4; ++k) {
        const auto& d = info->aData[k];
        EXPECT_EQ(d.Type, JOB_NOTIFY_TYPE);
        EXPECT_EQ(d.Id, job);
        if (d.Field == JOB_NOTIFY_FIELD_STATUS) s.status = d.NotifyData.adwData[0];
        if (d.Field == JOB_NOTIFY_FIELD_STATUS_STRING)
          s.status_text = to_utf8(static_cast<const WCHAR*>(d.NotifyData.Data.pBuf));
        if (d.Field == JOB_NOTIFY_FIELD_DOCUMENT)
          s.document = to_utf8(static_cast<const WCHAR*>(d.NotifyData.Data.pBuf));
        if (d.Field == JOB_NOTIFY_FIELD_SUBMITTED) {
          // The submitted time is copied only once its size has been checked to be exactly one
          // SYSTEMTIME.
          ASSERT_EQ(d.NotifyData.Data.cbBuf, sizeof(SYSTEMTIME));
          s.submitted = *static_cast<const SYSTEMTIME*>(d.NotifyData.Data.pBuf);
        }
      }
      seen.push_back(s);
      // Once any change carries JOB_STATUS_DELETED the flag stays set, and the outer loop ends
      // after this buffer.
      deleted = deleted || (s.status & JOB_STATUS_DELETED);
    }
    EXPECT_TRUE(FreePrinterNotifyInfo(info));
  }
  // At least the addition, a printing change and the deletion.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_TRUE(seen.front().status & JOB_STATUS_SPOOLING) << "the first change is the job's addition";
  bool printing_seen = false, text_seen = false;
  for (const auto& s : seen) {
    EXPECT_EQ(s.document, "test document");
    // The year check tells a filled time from the zeroed default, whose year is 0.
    EXPECT_GE(s.submitted.wYear, 2024);
    printing_seen = printing_seen || (s.status & JOB_STATUS_PRINTING);
    // The language monitor's text shows up while the job still exists.
    text_seen = text_seen || s.status_text == "card printed without errors";
  }
  EXPECT_TRUE(printing_seen);
  EXPECT_TRUE(text_seen);
  EXPECT_TRUE(seen.back().status & JOB_STATUS_DELETED);
  EXPECT_TRUE(seen.back().status & JOB_STATUS_PRINTED);

  // When the service goes away, the handle is signalled and the next fetch fails.
  daemon.kill_hard();
  ASSERT_EQ(WaitForSingleObject(change, 20000), WAIT_OBJECT_0);
  DWORD what = 0;
  // Changes may still be pending after the kill. The loop keeps fetching, waiting for the signal
  // between fetches, until a fetch fails; the error of that failure is checked next.
  while (FindNextPrinterChangeNotification(change, &what, nullptr, nullptr)) {
    ASSERT_EQ(WaitForSingleObject(change, 20000), WAIT_OBJECT_0);
  }
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
  EXPECT_TRUE(FindClosePrinterChangeNotification(change));
  // A second close of the same handle fails, so the first close consumed it.
  EXPECT_FALSE(FindClosePrinterChangeNotification(change));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  ClosePrinter(printer);
  daemon.start();
}

}  // namespace
