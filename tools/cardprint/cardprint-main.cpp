// cardprint: prints a card layout (JSON) or one or two pictures on a card printer
// queue and follows the job to its end, or previews a side as a PNG file.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/spooler/job-follow.h"
#include "tools/cardprint/card-print.h"
#include "tools/cardprint/card-queue-check.h"

namespace {

using namespace orvena::cardprint;

// Filled by CLI11 from the command line; side is used only by the preview, and copies, title,
// no_wait and timeout only when printing. timeout stays 0 unless given, which the help text calls
// never giving up.
struct Options {
  std::string queue;
  std::vector<std::string> files;
  std::string preview;
  std::string side = "front";
  std::string title;
  int copies = 1;
  bool no_wait = false;
  double timeout = 0;
};

// True when the file starts like a PNG or JPEG picture (anything else is read as a layout).
bool is_picture_file(const std::string& path) {
  // At most four bytes are read; a missing or shorter file leaves gcount below the heads, so it is
  // read as a layout and load_layout reports the problem.
  std::ifstream in(path, std::ios::binary);
  std::uint8_t head[4] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  return looks_like_picture(head, static_cast<std::size_t>(in.gcount()));
}

// One or two pictures, each stretched over its whole side with HALFTONE. A picture
// taller than it is wide makes a portrait card.
bool picture_layout(const std::vector<std::string>& files, CardLayout& layout, LayoutPictures& pictures,
                    std::string& error) {
  // Every picture is decoded before any side is built, so a bad back picture stops the command
  // before anything else is done.
  for (const auto& file : files) {
    Picture picture;
    if (!load_picture(file, picture, error)) return false;
    if (layout.sides.empty()) layout.landscape = picture.width >= picture.height;
    // Keyed by the path as given, the same string the image item carries, so draw_side finds it;
    // the same file named twice is kept once and serves both sides.
    pictures.emplace(file, std::move(picture));
  }
  // "cards/front.png" gives the document name "front.png".
  layout.document = std::filesystem::path(files.front()).filename().string();
  for (const auto& file : files) {
    ImageItem image;
    image.path = file;
    // Each picture is stretched over the whole card: 1004x640 landscape, 640x1004 portrait.
    image.width = layout.width();
    image.height = layout.height();
    layout.sides.push_back(LayoutSide{{image}});
  }
  return true;
}

// Everything is read and checked before anything is spooled.
bool read_input(const Options& options, CardLayout& layout, LayoutPictures& pictures, std::string& error) {
  // Two files are always taken as pictures, whatever their first bytes; a file that is neither PNG
  // nor JPEG is then refused by decode_picture. A single file is sniffed.
  if (options.files.size() == 2 || is_picture_file(options.files.front()))
    return picture_layout(options.files, layout, pictures, error);
  // A layout's pictures load right after it, so a missing picture fails before the queue is looked
  // at.
  return load_layout(options.files.front(), layout, error) && load_layout_pictures(layout, pictures, error);
}

int preview(const Options& options, const CardLayout& layout, const LayoutPictures& pictures) {
  SideRaster raster;
  std::string error;
  // "back" gives index 1, anything else the front; a preview never touches a queue.
  if (!render_side(layout, pictures, options.side == "back" ? 1 : 0, raster, error) ||
      !write_raster_png(raster, options.preview, error)) {
    std::fprintf(stderr, "cardprint: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s side written to %s (%dx%d)\n", options.side.c_str(), options.preview.c_str(), raster.width,
              raster.height);
  return 0;
}

int print(const Options& options, const CardLayout& layout, const LayoutPictures& pictures) {
  std::string error;
  // The queue's card settings are checked before anything is spooled, so a refused layout leaves
  // no job behind.
  if (!layout_fits_queue(layout, options.queue, error)) {
    std::fprintf(stderr, "cardprint: %s\n", error.c_str());
    return 1;
  }
  const DWORD job = print_layout(layout, pictures, PrintRequest{options.queue, options.title, options.copies}, error);
  if (job == 0) {
    std::fprintf(stderr, "cardprint: %s\n", error.c_str());
    return 1;
  }
  if (options.no_wait) {
    // Only the bare job id goes to standard output.
    std::printf("%u\n", job);
    return 0;
  }
  std::printf("job %u queued on \"%s\"\n", job, options.queue.c_str());
  // Flushed so the queued line shows before follow_job starts waiting.
  std::fflush(stdout);
  const auto result = orvena::spooler::follow_job(job, options.timeout, [&](const std::string& text) {
    std::printf("job %u: %s\n", job, text.c_str());
    std::fflush(stdout);
  });
  // A failure to follow is reported first, then a timeout, and only then the job's outcome; each
  // leads to exit status 1.
  if (result.error != 0) {
    std::fprintf(stderr, "cardprint: following job %u failed (error %u); `orvena jobs` shows the queue\n", job,
                 result.error);
    return 1;
  }
  if (result.timed_out) {
    std::fprintf(stderr, "cardprint: job %u still in its queue after %g seconds; `orvena wait %u` follows it on\n", job,
                 options.timeout, job);
    return 1;
  }
  std::printf("job %u %s\n", job, result.outcome.succeeded ? "completed" : "did not complete");
  return result.outcome.succeeded ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "cardprint: print a card layout (JSON) or pictures (PNG, JPEG) on a card printer queue, or preview a side.\n"
      "  cardprint -P QUEUE LAYOUT.json [--copies N] [--title TEXT] [--no-wait]\n"
      "  cardprint -P QUEUE FRONT.png [BACK.png]\n"
      "  cardprint --preview OUT.png LAYOUT.json [--side front|back]"};
  Options options;
  auto* queue = app.add_option("-P,--printer", options.queue, "the print queue");
  auto* preview_out =
      app.add_option("--preview", options.preview, "render a side into this PNG file instead of printing");
  app.add_option("FILES", options.files, "a layout file, or the front (and back) picture")->required()->expected(1, 2);
  app.add_option("--side", options.side, "the side to preview")->check(CLI::IsMember({"front", "back"}));
  // The upper bound keeps the count within the short dmCopies field it ends up in.
  app.add_option("--copies", options.copies, "cards to print")->check(CLI::Range(1, 999));
  app.add_option("--title", options.title, "the job's document name (default: the layout's, or the picture's)");
  app.add_flag("--no-wait", options.no_wait, "print the job id once it is spooled instead of following the job");
  app.add_option("--timeout", options.timeout, "give up following the job after this many seconds (default: never)");
  // CLI11 rejects -P together with --preview, so exactly one mode remains once the check below has
  // passed.
  queue->excludes(preview_out);
  // Returns from main on a parse error or after --help.
  CLI11_PARSE(app, argc, argv);
  if (options.queue.empty() && options.preview.empty()) {
    std::fprintf(stderr, "cardprint: name a queue with -P QUEUE, or --preview OUT.png; see --help\n");
    return 1;
  }
  CardLayout layout;
  LayoutPictures pictures;
  std::string error;
  // Input is read and checked the same way in both modes, so a bad file fails before any queue or
  // output file is touched.
  if (!read_input(options, layout, pictures, error)) {
    std::fprintf(stderr, "cardprint: %s\n", error.c_str());
    return 1;
  }
  // A non-empty --preview selects the preview; otherwise the queue is set and the layout is
  // printed.
  return options.preview.empty() ? print(options, layout, pictures) : preview(options, layout, pictures);
}
