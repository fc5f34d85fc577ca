// cardjob: writes the card job stream of one card from one or two PNG pictures, with
// the driver's panel coders, ready to be sent to a printer or the virtual printer.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/cardjob/job-stream.h"

namespace {

// Lets unique_ptr close the file on every early return.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The PanelWriter callback, with the FILE as context. A short fwrite returns false, which stops
// the job.
BOOL write_to_file(void* context, const BYTE* bytes, DWORD size) {
  return std::fwrite(bytes, 1, size, static_cast<std::FILE*>(context)) == size;
}

std::string upper(std::string text) {
  // Goes through unsigned char because passing a negative char to toupper is undefined.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Returns exit status 1, so callers can write return fail(...).
int fail(const std::string& message) {
  std::fprintf(stderr, "cardjob: %s\n", message.c_str());
  return 1;
}

// Writes the job into a temporary file beside the output and renames it at the end,
// so a failed run never leaves a partial job behind.
int write_job_file(const std::string& output, const orvena::cardjob::JobOptions& options,
                   std::vector<orvena::cardjob::CardRaster>& sides) {
  // For example, card.prn is written as card.prn.partial first.
  const std::string partial = output + ".partial";
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(partial.c_str(), "wb"));
  if (!file) return fail("cannot create " + output + ": " + std::strerror(errno));
  std::string error;
  const orvena::render::PanelWriter writer{&write_to_file, file.get()};
  bool ok = false;
  // Turns an allocation failure into a message, so the partial file is still removed below.
  try {
    ok = orvena::cardjob::write_card_job(writer, options, sides, error);
  } catch (const std::bad_alloc&) {
    error = "out of memory";
  }
  // A write failure leaves error empty, so the errno left by the failed fwrite describes it.
  if (!ok && error.empty()) error = "cannot write " + output + ": " + std::strerror(errno);
  // The pointer is released before fclose so the deleter cannot close it again. fclose flushes
  // buffered bytes, so a failure here means the job is incomplete.
  if (ok && std::fclose(file.release()) != 0) {
    ok = false;
    error = "cannot write " + output + ": " + std::strerror(errno);
  }
  std::error_code ec;
  // Renames only after a successful close, replacing any existing output file.
  if (ok) std::filesystem::rename(partial, output, ec);
  if (ok && ec) {
    ok = false;
    error = "cannot create " + output + ": " + ec.message();
  }
  if (!ok) {
    // Closes the stream if it is still open (after release this does nothing) before the partial
    // file is removed.
    file.reset();
    // The error_code overload keeps a removal failure from throwing, so the original error is the
    // one reported.
    std::filesystem::remove(partial, ec);
    return fail(error);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Writes the job stream of one plastic card from one or two PNG pictures (front, optional back),\n"
      "coded into ribbon panels the way the card driver codes them."};
  app.footer(
      "Pictures must be exactly 1004x640 (landscape) or 640x1004 (portrait) pixels at 300 dpi;\n"
      "other sizes are refused, never scaled. Transparent parts print as white (no ink).\n"
      "Example: cardjob front.png back.png -o card.prn --black-from-pure");

  std::string front;
  std::string back;
  std::string output;
  orvena::cardjob::JobOptions options;
  // Defaults for the string options. IsMember matches them ignoring case, and they are upper-cased
  // after parsing.
  std::string ribbon = "YMCKO";
  std::string overlay = "ALL";

  app.add_option("FRONT", front, "front side picture (PNG)")->required();
  app.add_option("BACK", back, "back side picture (PNG); makes the job double-sided");
  app.add_option("-o,--output", output, "job stream file to write")->required();
  app.add_option("--ribbon", ribbon, "ribbon: YMCKO (colour, black, overlay) or K (black only)")
      ->check(CLI::IsMember({"YMCKO", "K"}, CLI::ignore_case))
      ->capture_default_str();
  app.add_option("--bpp", options.bits_per_pixel, "bits per pixel of the colour panels: 7 for printers with firmware 2.x, 5 for firmware 1.x")
      ->check(CLI::IsMember({5, 7}))
      ->capture_default_str();
  app.add_flag("--black-from-pure", options.black_from_pure,
               "YMCKO: print pixels whose red, green and blue are all below the black threshold with the K "
               "panel instead of the colours (default: everything in colour)");
  app.add_option("--black-threshold", options.black_threshold,
                 "a pixel (YMCKO) or halftoned grey byte (K) is black when below this")
      ->check(CLI::Range(0, 255))
      ->capture_default_str();
  app.add_option("--sharpness", options.sharpness, "YMCKO sharpening strength, 0 = none")
      ->check(CLI::Range(0, 255))
      ->capture_default_str();
  app.add_option("--dither", options.dither,
                 "K ribbon halftoning: 0 threshold, 1 and 2 ordered 8x8, 3 ordered 18x18, 4 error diffusion")
      ->check(CLI::Range(0, 4))
      ->capture_default_str();
  app.add_option("--overlay", overlay, "YMCKO overlay: ALL (varnish the whole side) or NO")
      ->check(CLI::IsMember({"ALL", "NO"}, CLI::ignore_case))
      ->capture_default_str();
  CLI11_PARSE(app, argc, argv);
  // Anything but "K" means YMCKO, since IsMember has already limited the choices to those two.
  options.ribbon = upper(ribbon) == "K" ? orvena::cardjob::Ribbon::k : orvena::cardjob::Ribbon::ymcko;
  options.overlay = upper(overlay) == "ALL";

  // One side unless BACK is given. sides[1] is loaded only in that case.
  std::vector<orvena::cardjob::CardRaster> sides(back.empty() ? 1 : 2);
  std::string error;
  try {
    // Pictures load before any output file is created, so a bad picture leaves no file behind.
    if (!orvena::cardjob::load_card_png(front, sides[0], error)) return fail(error);
    if (!back.empty() && !orvena::cardjob::load_card_png(back, sides[1], error)) return fail(error);
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  }
  return write_job_file(output, options, sides);
}
