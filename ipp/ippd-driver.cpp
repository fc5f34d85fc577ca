// The card printer as PAPPL sees it: CR80 cards at 300 dpi, borderless, one or two
// sides, our card attributes, and the raster callbacks that turn each page into a
// card side on the queue (see card-job.h). The queue is the printer's device.
#include <cups/cups.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ipp/card-extras.h"
#include "ipp/card-job.h"
#include "ipp/ippd-private.h"
#include "ipp/queue-watch.h"
#include "platform/spooler/job-follow.h"

namespace orvena::ipp {

namespace {

// The card as it leaves the printer: landscape, its long edge across. CUPS turns a page
// that does not fit the medium's shape by 90 degrees clockwise (the direction its
// driverless PPDs leave at the default, whatever the printer prefers), while PAPPL turns
// pictures the other way; on a landscape medium a landscape document needs no turn at all.
constexpr const char* kCardMedia = "om_cr80_85.6x54mm";
constexpr int kCardWidth = 8560;  // hundredths of millimetres
constexpr int kCardLength = 5400;
constexpr int kTrackOctets = 127;
constexpr int kCupsDefaultMargin = 1;  // hundredths of millimetres, see card_driver_setup

// What one IPP job is making: its card request and the sides of the card in progress.
struct CardJobState {
  CardRequest request;
  bool two_sided = false;
  std::vector<orvena::cardprint::Picture> sides;
  orvena::cardprint::Picture page;  // the page being written
  unsigned bytes_per_pixel = 3;
};

CardJobState* job_state(pappl_job_t* job) { return static_cast<CardJobState*>(papplJobGetData(job)); }

// The job's card attributes as items; false (the job is refused) for a value no card carries.
bool read_card_extras(pappl_job_t* job, std::vector<orvena::cardprint::LayoutItem>& items) {
  const char* const names[] = {kTrackAttributes[0], kTrackAttributes[1], kTrackAttributes[2], kChipAttribute};
  for (const char* name : names) {
    ipp_attribute_t* attr = papplJobGetAttribute(job, name);
    if (attr == nullptr) continue;
    const char* value = ippGetString(attr, 0, nullptr);
    std::string error;
    if (value == nullptr || ippGetCount(attr) != 1) {
      error = std::string(name) + " must be one text value";
    } else if (add_card_extra(name, value, items, error)) {
      continue;
    }
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Refused: %s.", error.c_str());
    papplJobSetMessage(job, "%s", error.c_str());
    return false;
  }
  return true;
}

// Spools the card in progress and follows it until it leaves the queue; a cancelled
// IPP job deletes its spooler job.
bool print_card(pappl_job_t* job, CardJobState& state) {
  std::string error;
  const DWORD id = spool_card(state.request, state.sides, error);
  state.sides.clear();
  if (id == 0) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Spooling the card failed: %s", error.c_str());
    return false;
  }
  papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Card spooled as job %u on \"%s\".", static_cast<unsigned>(id),
              state.request.queue.c_str());
  const auto result = orvena::spooler::follow_job(
      id, 0, [&](const std::string& text) { papplJobSetMessage(job, "%s", text.c_str()); },
      [&] { return papplJobIsCanceled(job); });
  if (result.stopped) {
    if (!cancel_card(state.request.queue, id, error)) papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
    return false;
  }
  if (result.error != 0) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Following spooler job %u failed (error %u).", static_cast<unsigned>(id),
                static_cast<unsigned>(result.error));
    return false;
  }
  if (!result.outcome.succeeded)
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Spooler job %u ended without its card: %s", static_cast<unsigned>(id),
                result.outcome.status_text.c_str());
  return result.outcome.succeeded;
}

bool start_job(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*) {
  auto state = std::make_unique<CardJobState>();
  if (!queue_from_device_uri(papplPrinterGetDeviceURI(papplJobGetPrinter(job)), state->request.queue)) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The printer's device is not a card queue.");
    return false;
  }
  const char* name = papplJobGetName(job);
  state->request.title = name != nullptr && *name != '\0' ? name : "card";
  state->two_sided = options->sides != PAPPL_SIDES_ONE_SIDED;
  if (!read_card_extras(job, state->request.extras)) return false;
  papplJobSetData(job, state.release());
  return true;
}

bool start_page(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned) {
  CardJobState* state = job_state(job);
  const auto& header = options->header;
  if (state == nullptr || (header.cupsBitsPerPixel != 24 && header.cupsBitsPerPixel != 8) || header.cupsWidth == 0 ||
      header.cupsHeight == 0) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unexpected page raster (%u bits per pixel).", header.cupsBitsPerPixel);
    return false;
  }
  state->bytes_per_pixel = header.cupsBitsPerPixel / 8;
  state->page.width = static_cast<int>(header.cupsWidth);
  state->page.height = static_cast<int>(header.cupsHeight);
  state->page.bits.assign(static_cast<std::size_t>(state->page.stride()) * header.cupsHeight, 0xFF);
  return true;
}

// A line of red, green, blue (or grey) pixels into the bottom-up blue, green, red side.
bool write_line(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned y, const unsigned char* line) {
  CardJobState* state = job_state(job);
  orvena::cardprint::Picture& page = state->page;
  if (y >= static_cast<unsigned>(page.height)) return true;
  std::uint8_t* row = page.bits.data() + static_cast<std::size_t>(page.stride()) * (page.height - 1 - y);
  for (int x = 0; x < page.width; ++x, line += state->bytes_per_pixel) {
    const bool grey = state->bytes_per_pixel == 1;
    row[3 * x] = grey ? line[0] : line[2];
    row[3 * x + 1] = grey ? line[0] : line[1];
    row[3 * x + 2] = line[0];
  }
  return true;
}

bool end_page(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned) {
  CardJobState* state = job_state(job);
  state->sides.push_back(std::move(state->page));
  state->page = {};
  if (state->two_sided && state->sides.size() < 2) return true;  // the back comes next
  return print_card(job, *state);
}

// PAPPL hands a document in the driver's own format (or one it cannot tell) to this
// callback as it is. Cards go through a DC of the queue, never through the device: such
// a document is refused instead of vanishing.
bool print_file(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Refused: documents in \"%s\" are not printed.", papplJobGetFormat(job));
  papplJobSetMessage(job, "Send PNG, JPEG, PWG raster or Apple raster.");
  return false;
}

bool end_job(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
  std::unique_ptr<CardJobState> state(job_state(job));
  papplJobSetData(job, nullptr);
  if (state == nullptr) return false;
  if (!state->sides.empty()) return print_card(job, *state);  // a two-sided job with an odd last page
  return true;
}

// The device of a printer is its queue: nothing goes through it, pages go through a DC.
bool device_list(pappl_device_cb_t cb, void* data, pappl_deverror_cb_t err_cb, void* err_data) {
  std::vector<QueueState> queues;
  std::string error;
  if (!read_queue_states(false, queues, error)) {
    if (err_cb) err_cb(error.c_str(), err_data);
    return false;
  }
  for (const auto& queue : queues) {
    const std::string uri = queue_device_uri(queue.name);
    if (cb(queue.name.c_str(), uri.c_str(), "MFG:Orvena;MDL:Card Printer;CMD:PWGRaster;", data)) return true;
  }
  return false;
}
bool device_open(pappl_device_t*, const char* uri, const char*) {
  std::string queue;
  return queue_from_device_uri(uri, queue);
}
void device_close(pappl_device_t*) {}
ssize_t device_read(pappl_device_t*, void*, size_t) { return 0; }
ssize_t device_write(pappl_device_t*, const void*, size_t bytes) { return static_cast<ssize_t>(bytes); }
pappl_preason_t device_status(pappl_device_t*) { return PAPPL_PREASON_NONE; }

}  // namespace

std::string queue_device_uri(const std::string& queue) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = std::string(kDeviceScheme) + ":";
  for (unsigned char c : queue) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

bool queue_from_device_uri(const char* uri, std::string& queue) {
  const std::string prefix = std::string(kDeviceScheme) + ":";
  if (uri == nullptr || std::strncmp(uri, prefix.c_str(), prefix.size()) != 0) return false;
  queue.clear();
  for (const char* p = uri + prefix.size(); *p != '\0'; ++p) {
    if (*p != '%') {
      queue += *p;
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(p[1])) || !std::isxdigit(static_cast<unsigned char>(p[2])))
      return false;
    const char hex[3] = {p[1], p[2], '\0'};
    const auto c = static_cast<char>(std::strtol(hex, nullptr, 16));
    if (c == '\0') return false;
    queue += c;
    p += 2;
  }
  return !queue.empty();
}

void add_queue_device_scheme() {
  papplDeviceAddScheme(kDeviceScheme, PAPPL_DEVTYPE_CUSTOM_LOCAL, device_list, device_open, device_close, device_read,
                       device_write, device_status, nullptr);
}

bool card_driver_setup(pappl_system_t*, const char* driver_name, const char*, const char*, pappl_pr_driver_data_t* data,
                       ipp_t** attrs, void*) {
  if (std::strcmp(driver_name, kDriverName) != 0) return false;
  data->rstartjob_cb = start_job;
  data->rstartpage_cb = start_page;
  data->rwriteline_cb = write_line;
  data->rendpage_cb = end_page;
  data->rendjob_cb = end_job;
  data->printfile_cb = print_file;
  data->format = kCardFormat;
  std::snprintf(data->make_and_model, sizeof data->make_and_model, "Orvena Card Printer");
  data->ppm = 2;
  data->ppm_color = 2;
  data->kind = PAPPL_KIND_PHOTO;
  data->has_supplies = true;
  data->orient_default = IPP_ORIENT_NONE;
  data->color_supported =
      static_cast<pappl_color_mode_t>(PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_MONOCHROME);
  data->color_default = PAPPL_COLOR_MODE_AUTO;
  data->content_default = PAPPL_CONTENT_AUTO;
  data->quality_default = IPP_QUALITY_NORMAL;
  data->scaling_default = PAPPL_SCALING_AUTO;
  data->raster_types = static_cast<pappl_raster_type_t>(PAPPL_PWG_RASTER_TYPE_SRGB_8 | PAPPL_PWG_RASTER_TYPE_SGRAY_8);
  data->duplex = PAPPL_DUPLEX_NORMAL;
  data->sides_supported = static_cast<pappl_sides_t>(PAPPL_SIDES_ONE_SIDED | PAPPL_SIDES_TWO_SIDED_LONG_EDGE);
  data->sides_default = PAPPL_SIDES_ONE_SIDED;
  data->num_resolution = 1;
  data->x_resolution[0] = data->y_resolution[0] = 300;
  data->x_default = data->y_default = 300;
  // Cards print edge to edge. A bordered variant with margins of a hundredth of a millimetre
  // (a tenth of a dot) is offered too: CUPS 2.4 names the default size of a driverless
  // queue without ".Borderless", and with only borderless sizes that name matches none, so
  // its filters fell back to Letter and every PDF came out a small picture on the card.
  data->borderless = true;
  data->left_right = data->bottom_top = kCupsDefaultMargin;
  data->num_media = 1;
  data->media[0] = kCardMedia;
  pappl_media_col_t& media = data->media_default;
  std::snprintf(media.size_name, sizeof media.size_name, "%s", kCardMedia);
  media.size_width = kCardWidth;
  media.size_length = kCardLength;
  std::snprintf(media.source, sizeof media.source, "main");
  std::snprintf(media.type, sizeof media.type, "cardstock");
  data->media_ready[0] = media;
  data->num_source = 1;
  data->source[0] = "main";
  data->num_type = 1;
  data->type[0] = "cardstock";
  data->num_vendor = 0;
  for (const char* track : kTrackAttributes) data->vendor[data->num_vendor++] = track;
  data->vendor[data->num_vendor++] = kChipAttribute;

  *attrs = ippNew();
  for (const char* track : kTrackAttributes) {
    ippAddInteger(*attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, (std::string(track) + "-supported").c_str(), kTrackOctets);
    ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_TEXT, (std::string(track) + "-default").c_str(), nullptr, "");
  }
  ippAddStrings(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, (std::string(kChipAttribute) + "-supported").c_str(), 3,
                nullptr, kChipKeywords);
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, (std::string(kChipAttribute) + "-default").c_str(), nullptr,
               "none");
  // What IPP Everywhere clients look for and PAPPL leaves to the driver: the printer
  // renders colours one way only, and it does not offer preferred attribute values.
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported", nullptr, "auto");
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr, "auto");
  ippAddBoolean(*attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
  return true;
}

}  // namespace orvena::ipp
