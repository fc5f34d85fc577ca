// The record the spooler watcher's threads hand to the pop-up controller: one per
// message (a job's progress, an error, a printer status, the end of a job or an error).
// A record is made zero-filled by its producer and owned by the receiver from then on;
// it crosses threads inside a shared pointer, so that one dropped on the way (the
// program quitting with messages still queued) is freed all the same.
#pragma once

#include <QMetaType>
#include <QObject>

#include <cstdint>
#include <memory>

#include "platform/base/win32-types.h"

class status_enum_class : public QObject {
  Q_OBJECT

 public:
  enum status_enum { unspecified = 0, waiting = 1, working = 2, done = 3, aborted = 4 };
  Q_ENUM(status_enum)
};

enum JobFont : std::int32_t { kFontNormal = 0, kFontBold = 1, kFontGrayed = 2 };

constexpr std::int32_t kJobEnd = 0;     // job id of an end of job, or of a printer status
constexpr std::int32_t kErrorEnd = -1;  // job id of an end of error

struct JOBINFO {
  WCHAR printer[128];
  WCHAR document[128];
  std::int32_t job_id;
  std::int32_t pages;
  std::uint32_t error;
  SYSTEMTIME submitted;
  WCHAR status_string[128];
  std::uint32_t percent;
  std::int32_t status;  // a status_enum_class::status_enum value
  std::int32_t font;    // a JobFont value
};

using JobRecord = std::shared_ptr<JOBINFO>;

// A new zero-filled record for job with printer (cut to 127 characters).
JobRecord new_job_record(std::int32_t job, const WCHAR* printer);
// Copies text into a record's 128-character buffer, cut to 127 characters.
void copy_record_text(WCHAR (&buffer)[128], const WCHAR* text);

Q_DECLARE_METATYPE(JobRecord)
