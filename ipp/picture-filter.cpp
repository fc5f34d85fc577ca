// PNG and JPEG documents turned the way the card leaves the printer. The medium is
// landscape; PAPPL's own picture filter only turns a landscape picture onto a portrait
// medium, so it would shrink or crop a portrait picture on the card. Here a portrait
// picture is turned clockwise onto the card, as CUPS turns a portrait document onto a
// landscape medium and as the driver lays a portrait card out, and then drawn by
// papplJobFilterImage like PAPPL's own filter does. An orientation the job asks for wins.
#include <cstring>
#include <string>
#include <vector>

#include "ipp/ippd-private.h"
#include "tools/cardprint/card-picture.h"

namespace orvena::ipp {

namespace {

// The picture's rows top-down as red, green, blue (the form papplJobFilterImage takes).
std::vector<unsigned char> top_down_rgb(const orvena::cardprint::Picture& picture) {
  std::vector<unsigned char> rgb(static_cast<std::size_t>(picture.width) * picture.height * 3);
  for (int y = 0; y < picture.height; ++y) {
    const std::uint8_t* row =
        picture.bits.data() + static_cast<std::size_t>(picture.stride()) * (picture.height - 1 - y);
    unsigned char* out = rgb.data() + static_cast<std::size_t>(y) * picture.width * 3;
    for (int x = 0; x < picture.width; ++x) {
      out[3 * x] = row[3 * x + 2];
      out[3 * x + 1] = row[3 * x + 1];
      out[3 * x + 2] = row[3 * x];
    }
  }
  return rgb;
}

bool filter_picture(pappl_job_t* job, pappl_device_t* device, void*) {
  const char* filename = papplJobGetFilename(job);
  orvena::cardprint::Picture picture;
  std::string error;
  if (filename == nullptr || !orvena::cardprint::load_picture(filename, picture, error)) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The picture cannot be read: %s", error.c_str());
    papplJobSetMessage(job, "%s", error.c_str());
    return false;
  }
  const std::vector<unsigned char> rgb = top_down_rgb(picture);
  picture.bits = {};
  pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 1, true);
  if (options == nullptr) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The job's print options cannot be made.");
    return false;
  }
  if (options->orientation_requested == IPP_ORIENT_NONE) {
    options->orientation_requested =
        picture.height > picture.width ? IPP_ORIENT_REVERSE_LANDSCAPE : IPP_ORIENT_PORTRAIT;
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Auto-orientation: %s",
                options->orientation_requested == IPP_ORIENT_PORTRAIT ? "portrait" : "reverse-landscape");
  }
  // No resolution: the picture is scaled onto the card as print-scaling says.
  const bool ok = papplJobFilterImage(job, device, options, rgb.data(), picture.width, picture.height, 3, 0, true);
  papplJobDeletePrintOptions(options);
  return ok;
}

}  // namespace

void add_picture_filters(pappl_system_t* system) {
  // PAPPL looks for a filter to the driver's own format before its raster filters, so
  // these are found before PAPPL's picture filters, which the system already holds.
  papplSystemAddMIMEFilter(system, "image/png", kCardFormat, filter_picture, nullptr);
  papplSystemAddMIMEFilter(system, "image/jpeg", kCardFormat, filter_picture, nullptr);
}

}  // namespace orvena::ipp
