// A data file made in a test: the fixed part of the card device and a list of forms,
// written to a temporary file the driver reads.
#pragma once

#include <string>
#include <vector>

#include "render/plotgpc.h"

namespace render_test {

struct GpcImage {
  orvena::render::PLOTGPC fixed{};
  std::vector<orvena::render::FORMSRC> forms;
  std::vector<unsigned char> extra_tail;  // bytes after the forms

  GpcImage();  // a valid card device with one CR80 form
  // The file's bytes, the forms area placed right after the fixed part.
  std::vector<unsigned char> bytes() const;
  // Writes the bytes to path.
  void write(const std::string& path) const;
};

orvena::render::FORMSRC make_form(const char* name, int cx, int cy, int left = 0, int top = 0, int right = 0,
                                  int bottom = 0);

// A fresh folder for the test's files, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace render_test
