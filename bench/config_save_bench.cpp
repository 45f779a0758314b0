// Time to turn the settings into the file's bytes and back, for download histories of 1,000
// to 1,000,000 entries. Both directions must grow linearly with the history: the time per
// entry (items_per_second) should stay about the same from row to row.
#include <benchmark/benchmark.h>

#include <string>

#include "settings/config.h"

namespace {

pultwacht::ConfigData withHistory(int64_t entries) {
  pultwacht::ConfigData data = pultwacht::defaultConfigData("/home/ma/Downloads/grandMA3");
  for (int64_t i = 0; i < entries; ++i)
    data.Downloaded["paket-" + std::to_string(i)] = "2." + std::to_string(i % 97) + ".1.0";
  return data;
}

void BM_SerializeConfig(benchmark::State& state) {
  const pultwacht::ConfigData data = withHistory(state.range(0));
  for (auto _ : state) {
    std::string bytes = pultwacht::serializeConfig(data);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SerializeConfig)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

void BM_MergeConfigText(benchmark::State& state) {
  const std::string bytes = pultwacht::serializeConfig(withHistory(state.range(0)));
  for (auto _ : state) {
    pultwacht::ConfigData data = pultwacht::defaultConfigData("/x");
    if (!pultwacht::mergeConfigText(bytes, data)) state.SkipWithError("not read back");
    benchmark::DoNotOptimize(data);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_MergeConfigText)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
