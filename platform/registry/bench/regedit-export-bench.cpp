// The time of exporting one key as a .reg text, by the number of values it holds (10k
// and 20k): the export must grow with the data, not faster. The keys are filled with
// one import each, in a private $ORVENA_ROOT removed at the end.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/base/wide-string.h"
#include "platform/registry/regfile.h"

namespace {

// The process's store stays open on the first root it used: one root for every run.
struct BenchRoot {
  BenchRoot() {
    char pattern[] = "/tmp/orvena-export-bench-XXXXXX";
    path = mkdtemp(pattern);
    setenv("ORVENA_ROOT", path.c_str(), 1);
  }
  ~BenchRoot() { std::filesystem::remove_all(path); }
  std::string path;
};

// The key holding that many values, filled on first use (the benchmark calls back).
std::u16string fill_key(int values) {
  static BenchRoot root;
  static std::map<int, std::u16string> filled;
  if (auto done = filled.find(values); done != filled.end()) return done->second;
  const std::u16string path = u"SOFTWARE\\Bench" + utf8_to_utf16(std::to_string(values));
  std::vector<orvena::registry::RegFileEntry> entries;
  for (int i = 0; i < values; ++i) {
    orvena::registry::RegFileEntry entry;
    entry.kind = orvena::registry::RegFileEntry::Kind::set_value;
    entry.root = HKEY_LOCAL_MACHINE;
    entry.path = path;
    entry.name = utf8_to_utf16("value" + std::to_string(i));
    entry.type = REG_DWORD;
    entry.data = {static_cast<BYTE>(i), static_cast<BYTE>(i >> 8), 0, 0};
    entries.push_back(std::move(entry));
  }
  if (auto failure = orvena::registry::import_reg_entries(entries)) throw std::runtime_error(failure->message);
  return filled[values] = u"HKEY_LOCAL_MACHINE\\" + path;
}

void BM_ExportValues(benchmark::State& state) {
  const std::u16string key = fill_key(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    LONG error = 0;
    auto text = orvena::registry::export_reg_text(key, &error);
    if (!text) state.SkipWithError("the export failed");
    bytes = text ? text->size() : 0;
    benchmark::DoNotOptimize(text);
  }
  state.counters["values"] = static_cast<double>(state.range(0));
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ExportValues)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
