// Token reading speed over a 1 MB card job: the job header, card moves, colour and
// black panel blocks and their prints, parsed whole and in spooler-sized pieces.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "cardlang/command-encode.h"
#include "cardlang/stream-parse.h"

namespace {

class CountingHandler : public orvena::cardlang::StreamHandler {
 public:
  std::size_t commands = 0;
  std::size_t data_bytes = 0;
  void on_command(const orvena::cardlang::CommandHeader&) override { ++commands; }
  void on_block_data(std::span<const std::uint8_t> data) override { data_bytes += data.size(); }
  void on_block_end(bool) override {}
  void on_syntax_error(orvena::cardlang::SyntaxFault, const orvena::cardlang::CommandHeader&) override { std::abort(); }
};

std::string panel(std::size_t size, std::mt19937& random) {
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(random());
  return data;
}

void append_block(std::string& job, std::string_view mnemonic, orvena::cardlang::Params params,
                  const std::string& data) {
  orvena::cardlang::append_data_block(job, mnemonic, params,
                                      {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
}

// About 1 MB: cards of three colour panels, a black panel and an overlay print.
std::string job_stream() {
  std::mt19937 random(42);
  using orvena::cardlang::command_text;
  std::string job = command_text("pSTF", {1}) + command_text("pSCc", {0, 10, 10}) + command_text("pSBc", {0, 8}) +
                    command_text("pSTO", {0, 0}) + command_text("pSVc", {0, 5});
  while (job.size() < (1u << 20)) {
    job += command_text("pSCIO", {9, 0}) + command_text("mCM", {1, 2}) + command_text("mCM", {2, 5});
    for (int colour = 0; colour < 3; ++colour) {
      append_block(job, "bGc", {0, colour, 0, 0, 1004, 640}, panel(90000, random));
      job += command_text("Prp", {0, colour});
    }
    append_block(job, "bGm", {0, 0, 0, 0, 1004, 640, 0}, panel(40000, random));
    job += command_text("Prp", {0, 3}) + command_text("Prp", {0, 4});
    job += command_text("mCM", {5, 2}) + command_text("mCM", {2, 7});
  }
  return job;
}

void parse_in_pieces(benchmark::State& state) {
  const std::string job = job_stream();
  const std::size_t piece = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    orvena::cardlang::StreamParser parser;
    CountingHandler handler;
    for (std::size_t at = 0; at < job.size(); at += piece) {
      parser.feed(std::string_view(job).substr(at, piece), handler);
    }
    benchmark::DoNotOptimize(handler.data_bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * job.size()));
  state.counters["stream_bytes"] = static_cast<double>(job.size());
}
// Whole buffer, the spooler's 64 KiB pieces, and small network reads.
BENCHMARK(parse_in_pieces)->Arg(1 << 21)->Arg(65536)->Arg(1460);

void read_headers_only(benchmark::State& state) {
  // Every header of the job back to back: the worst case, all tokens and no data.
  std::string headers;
  while (headers.size() < (1u << 20)) {
    headers += orvena::cardlang::command_text("pSCc", {0, "07", 13}) + orvena::cardlang::command_text("mCM", {1, 2}) +
               orvena::cardlang::command_text("Prp", {0, 3}) +
               orvena::cardlang::command_text("eMb", {1, "%B1234567890^X?"});
  }
  for (auto _ : state) {
    orvena::cardlang::StreamParser parser;
    CountingHandler handler;
    parser.feed(headers, handler);
    benchmark::DoNotOptimize(handler.commands);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * headers.size()));
}
BENCHMARK(read_headers_only);

}  // namespace
