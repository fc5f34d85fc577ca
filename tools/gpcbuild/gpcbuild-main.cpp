// orvena-gpcbuild: builds a device data file from its readable description, checked
// with the driver's own loader.
#include <CLI/CLI.hpp>
#include <fstream>
#include <iterator>

#include "tools/gpcbuild/gpc-description.h"

int main(int argc, char** argv) {
  CLI::App app{"orvena-gpcbuild: build a device data file (.gpc) from its text description"};
  std::string input, output;
  app.add_option("DESCRIPTION", input, "the text description")->required()->check(CLI::ExistingFile);
  app.add_option("-o,--output", output, "the data file to write")->required();
  // On bad arguments or --help, this returns from main with CLI11's exit code.
  CLI11_PARSE(app, argc, argv);

  std::ifstream in(input);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<unsigned char> bytes;
  std::string error;
  // check_gpc runs only when the build succeeded, and both write their message into the same
  // `error`.
  if (!orvena::gpcbuild::build_gpc(text, bytes, error) || !orvena::gpcbuild::check_gpc(bytes, error)) {
    std::fprintf(stderr, "orvena-gpcbuild: %s: %s; correct the description and build again\n", input.c_str(),
                 error.c_str());
    return 1;
  }
  // The output is opened only after both steps pass, so a refused description leaves any existing
  // file untouched.
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Checking after close also catches a failure to flush the last bytes.
  if (!out) {
    std::fprintf(stderr, "orvena-gpcbuild: cannot write %s: check the folder exists and is writable\n", output.c_str());
    return 1;
  }
  return 0;
}
