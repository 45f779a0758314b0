// Throughput of the page reader on generated pages of 1, 4 and 16 MiB. The pages look like
// the vendor's: mostly markup and text, with a download link (and its token) every ~2 KiB,
// character references throughout, and many files of which few are grandMA3 archives.
#include <benchmark/benchmark.h>

#include <string>

#include "release/page_reader.h"
#include "testsupport/page_builder.h"

namespace {

std::string makePage(size_t bytes) {
  using pultwacht::testkit::linkFor;
  using pultwacht::testkit::makeToken;
  const std::string filler =
      "<div class=\"teaser\"><h3>Release Notes &amp; Dokumentation</h3><p>Die grandMA3 Software "
      "bringt neue Funktionen f&uuml;r Pulte &ndash; bitte lesen Sie die Hinweise &#8222;vor dem "
      "Update&#8220; sorgf&auml;ltig.</p><img src=\"/fileadmin/img/teaser.jpg\" alt=\"\"></div>\n";
  std::string page = "<!DOCTYPE html><html lang=\"de\"><head><title>Downloads</title></head><body>\n";
  int n = 0;
  while (page.size() < bytes) {
    for (int i = 0; i < 4; ++i) page += filler;
    std::string name = n % 8 == 0 ? "grandMA3_stick_v2." : "release_notes_";
    name += std::to_string(n % 8 == 0 ? n % 50 : n);
    name += n % 8 == 0 ? ".1.zip" : ".pdf";
    page += linkFor(makeToken("https://www.example.test/fileadmin/user_upload/" + name, name), name);
    ++n;
  }
  page += "</body></html>\n";
  return page;
}

void BM_ParsePage(benchmark::State& state) {
  const std::string page = makePage(static_cast<size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    auto r = pultwacht::parsePage(page);
    if (!r) state.SkipWithError("page not read");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_ParsePage)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
