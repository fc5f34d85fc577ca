// The job record's construction.
#include "manager/jobinfo.h"

#include <algorithm>

// Stops at the first null or at 127 characters, so the terminator always fits; a null text gives
// an empty string.
void copy_record_text(WCHAR (&buffer)[128], const WCHAR* text) {
  std::size_t length = 0;
  while (text && length < 127 && text[length]) ++length;
  std::copy_n(text ? text : u"", length, buffer);
  buffer[length] = 0;
}

JobRecord new_job_record(std::int32_t job, const WCHAR* printer) {
  auto record = std::make_shared<JOBINFO>();  // value-initialised: every field zero
  record->job_id = job;
  copy_record_text(record->printer, printer);
  return record;
}
