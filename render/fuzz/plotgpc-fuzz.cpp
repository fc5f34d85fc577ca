// Fuzz target of the device data-file reader: any file content is read, validated and
// its forms walked without leaving the block it loaded.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/kernel/memory.h"
#include "render/plot-devmode.h"
#include "render/plotgpc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!file) return 0;
  orvena::render::PLOTGPC* gpc = orvena::render::read_plotgpc_stream(file);
  std::fclose(file);
  if (!gpc) return 0;
  orvena::render::FORMSIZE form;
  orvena::render::GetDefaultPlotterForm(gpc, &form);
  for (WORD i = 0; i < gpc->Forms.Count; ++i) (void)orvena::render::plotgpc_form(gpc, i);
  orvena::render::PLOTDEVMODE dm;
  orvena::render::SetDefaultPLOTDM(nullptr, gpc, nullptr, &dm, nullptr);
  LocalFree(gpc);
  return 0;
}
