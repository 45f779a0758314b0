// Unpacks a stick archive with the engine into a folder, as stick_vs_unzip.sh times it
// against unzip: stick_extract_bench ZIP FOLDER. The folder must exist. Prints on stderr how
// the wall time splits into writing and the final flush, which the outside figures cannot
// tell apart.
#include <chrono>
#include <cstdio>

#include "stick/extract.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "Aufruf: %s ZIP-DATEI ORDNER\n", argv[0]);
    return 2;
  }
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto flushStart = start;
  int64_t bytes = 0;
  pultwacht::Status s = pultwacht::extractZip(
      pultwacht::CancelToken(), argv[1], argv[2], 0, [&](int64_t done, int64_t) { bytes = done; },
      [&](int64_t, int64_t) { flushStart = Clock::now(); });
  const auto end = Clock::now();
  if (!s) {
    std::fprintf(stderr, "%s\n", s.error().Message.c_str());
    return 1;
  }
  const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  std::fprintf(stderr, "%.0f MiB: geschrieben in %.2f s, auf das Gerät gebracht in %.2f s\n",
               double(bytes) / (1 << 20), seconds(flushStart - start), seconds(end - flushStart));
  return 0;
}
