// Fuzz target of a stored card settings record: any 872 bytes taken by a device (the
// record copied into the device, the mask paths left alone) and shown by the settings
// front end, without reading outside the record.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "render/card-settings.h"
#include "render/pdev.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size != orvena::render::kSettingsSize) return 0;
  // Exactly the record's bytes on the heap, so a read past them is caught.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
  std::memcpy(copy.get(), data, size);
  orvena::render::CardSettings settings;
  std::memcpy(&settings.record, copy.get(), size);
  settings.stored = true;
  (void)orvena::render::describe_settings(settings);
  (void)orvena::render::settings_to_json(settings, true);
  std::string error;
  (void)orvena::render::check_settings(settings, error);
  auto pdev = std::make_unique<orvena::render::PDEV>();
  orvena::render::take_settings(pdev.get(), settings.record);
  return 0;
}
