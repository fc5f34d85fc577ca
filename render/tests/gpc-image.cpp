// Test data files: the card device record and forms, written where the driver reads them.
#include "render/tests/gpc-image.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace render_test {

orvena::render::FORMSRC make_form(const char* name, int cx, int cy, int left, int top, int right, int bottom) {
  orvena::render::FORMSRC form{};
  // form{} zeroes every byte and strncpy copies at most sizeof Name − 1 characters, so a longer
  // name is cut short but always stays terminated.
  std::strncpy(form.Name, name, sizeof form.Name - 1);
  form.Size = {cx, cy};
  form.Margin = {left, top, right, bottom};
  return form;
}

GpcImage::GpcImage() {
  std::memcpy(fixed.ID, "Plot", 4);
  fixed.cjThis = 256;
  std::strcpy(fixed.DeviceName, "Card");
  // DeviceSize uses the same numbers as the CR80 form added below.
  fixed.DeviceSize = {85600, 54000};
  fixed.Flags = 0x1;
  fixed.PlotDPI[0] = fixed.PlotDPI[1] = 300;
  fixed.RasterDPI[0] = fixed.RasterDPI[1] = 300;
  fixed.MaxScale = 100;
  fixed.MaxQuality = 1;
  fixed.ColorInfo[11] = 1;  // colour information given
  for (int i = 0; i < 30; ++i) fixed.ColorInfo[i] = 1000 + i;
  fixed.HTPatternSize = 5;
  forms.push_back(make_form("CR80", 85600, 54000));
}

std::vector<unsigned char> GpcImage::bytes() const {
  // Working on a copy leaves fixed untouched, so bytes() can be called repeatedly; with no forms,
  // the Forms field keeps whatever fixed holds.
  orvena::render::PLOTGPC head = fixed;
  const std::size_t form_bytes = forms.size() * sizeof(orvena::render::FORMSRC);
  if (!forms.empty()) head.Forms = {static_cast<WORD>(forms.size()), 56, 256};
  // SizeExtra counts the forms and the tail and is cast to WORD, so a larger total is truncated.
  head.SizeExtra = static_cast<WORD>(form_bytes + extra_tail.size());
  std::vector<unsigned char> out(sizeof head + form_bytes + extra_tail.size());
  std::memcpy(out.data(), &head, sizeof head);
  if (form_bytes) std::memcpy(out.data() + sizeof head, forms.data(), form_bytes);
  if (!extra_tail.empty()) std::memcpy(out.data() + sizeof head + form_bytes, extra_tail.data(), extra_tail.size());
  return out;
}

void GpcImage::write(const std::string& path) const {
  auto b = bytes();
  // trunc replaces any earlier file; a failed open or write only shows in the stream state checked
  // after writing.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

TempFolder::TempFolder() {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp.
  path_ = std::string(base && *base ? base : "/tmp") + "/orvena-render-XXXXXX";
  // mkdtemp replaces the XXXXXX in place in path_'s buffer, so path_ then names the created
  // folder.
  if (!mkdtemp(path_.data())) throw std::runtime_error("mkdtemp failed");
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing; removal failures are ignored.
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace render_test
