// What the Stapelo hand-off costs, in two figures:
//
//  (a) Rebuilding the index of a group of 20 archives of 100 MiB in which nothing changed:
//      wall time, bytes read by the process (/proc/self/io "rchar") and bytes handed to the
//      checksum. Goal: none of the archives is read, so both byte counts stay at the size of
//      the index. The archives are sparse files (cheap to make); the first, full rebuild
//      still reads their 2 GiB of zeros and is printed for comparison.
//  (b) Pushing a new 1 GiB archive as a whole process (this program run with --push) against
//      `cp` followed by `sha256sum` of the copy, also whole processes. Goal: push <= 1.1 x
//      (cp + sha256sum). The push flushes the archive to the disk before it names it, which
//      cp does not; "cp + sync + sha256sum" is printed as the like-for-like comparison, and
//      the copy alone with and without sync to show where the time goes.
//
//   stapelo_bench [WORK_FOLDER] [RUNS]        (defaults: the system's temporary folder, 3)
//   stapelo_bench --push SETTINGS LOCK_FOLDER ARCHIVE VERSION
//
// About 3 GiB of disk space is used under WORK_FOLDER and removed afterwards. The figures are
// printed, never judged: a benchmark does not fail on a time.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "stapelo/stapelo.h"
#include "util/files.h"

extern char** environ;

namespace {

using namespace pultwacht;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int64_t kMiB = int64_t{1} << 20;

int64_t readBytesSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

StapeloPlace placeFor(const std::string& work) {
  StapeloPlace place;
  place.SettingsPath = work + "/einstellungen.json";
  place.DocumentsDir = work + "/Dokumente";
  return place;
}

// ---- (a) rebuild without changes --------------------------------------------------------

void rebuildFigures(const std::string& work, int runs) {
  constexpr int kArchives = 20;
  constexpr int64_t kSize = 100 * kMiB;
  StapeloPlace place = placeFor(work);
  int64_t hashed = 0;
  place.Hash = [&](const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) hashed += st.st_size;
    return fileSHA256(path);
  };
  const std::string group = work + "/Gruppen/Wachtfirmware";
  if (Status made = makeDirs(group); !made) {
    std::printf("(a) übersprungen: %s\n", made.error().Message.c_str());
    return;
  }
  for (int i = 0; i < kArchives; ++i) {
    const std::string path = group + "/grandMA3_stick_v2." + std::to_string(i) + ".0.0.zip";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::ftruncate(fd, kSize) != 0) std::printf("kann %s nicht anlegen\n", path.c_str());
    if (fd >= 0) ::close(fd);
  }

  auto measure = [&](const char* label) {
    hashed = 0;
    const int64_t before = readBytesSoFar();
    const auto start = Clock::now();
    Status s = rebuildStapeloIndex(place, group);
    const double took = seconds(Clock::now() - start);
    const int64_t read = readBytesSoFar() - before;
    if (!s) std::printf("  Fehler: %s\n", s.error().Message.c_str());
    std::printf("  %-34s %9.4f s   gelesen %12lld B   Prüfsumme über %12lld B\n", label, took,
                static_cast<long long>(read), static_cast<long long>(hashed));
    return took;
  };

  std::printf("(a) Index neu aufbauen, %d Archive zu %lld MiB (dünn besetzt)\n", kArchives,
              static_cast<long long>(kSize / kMiB));
  measure("erster Aufbau (alles neu)");
  std::vector<double> times;
  for (int run = 0; run < std::max(runs, 5); ++run) times.push_back(measure("ohne Änderung"));
  std::printf("  ohne Änderung, Median: %.4f s; Index %lld B\n\n", median(times),
              static_cast<long long>(fs::file_size(group + "/" + kIndexFileName)));
}

// ---- (b) pushing 1 GiB as a whole process -----------------------------------------------

struct ProcessFigures {
  double Wall = 0;
  double Cpu = 0;
  int Status = -1;
};

ProcessFigures runProcess(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ProcessFigures f;
  const auto start = Clock::now();
  pid_t pid = -1;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return f;
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  f.Wall = seconds(Clock::now() - start);
  f.Cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
          usage.ru_stime.tv_usec / 1e6;
  f.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return f;
}

// 1 GiB that no file system can store as holes or compress away.
bool makeArchive(const std::string& path, int64_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<uint64_t> chunk(kMiB / 8);
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int64_t done = 0; done < size && out; done += kMiB) {
    for (uint64_t& w : chunk) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      w = x;
    }
    out.write(reinterpret_cast<const char*>(chunk.data()), kMiB);
  }
  return static_cast<bool>(out);
}

void pushFigures(const std::string& self, const std::string& work, int runs) {
  constexpr int64_t kSize = 1024 * kMiB;
  const std::string version = "9.9.9.9";
  const std::string name = "grandMA3_stick_v" + version + ".zip";
  const std::string source = work + "/downloads/" + name;
  const std::string copy = work + "/cp-ziel/" + name;
  StapeloPlace place = placeFor(work);
  Expected<std::string> group = ensureStapeloGroup(place);
  if (!group || !makeDirs(work + "/downloads") || !makeDirs(work + "/cp-ziel")) {
    std::printf("(b) übersprungen: Ordner fehlen\n");
    return;
  }
  const std::string pushed = *group + "/" + name;
  if (!makeArchive(source, kSize)) {
    std::printf("(b) übersprungen: %s kann nicht geschrieben werden\n", source.c_str());
    return;
  }
  ::sync();

  const std::vector<std::string> pushCmd = {self, "--push", place.SettingsPath, source, version};
  const std::vector<std::string> cpCmd = {"sh", "-c", "cp \"$0\" \"$1\" && sha256sum \"$1\" >/dev/null",
                                          source, copy};
  const std::vector<std::string> cpSyncCmd = {
      "sh", "-c", "cp \"$0\" \"$1\" && sync \"$1\" && sha256sum \"$1\" >/dev/null", source, copy};
  // For reading the ratio: what the copy alone costs, with and without the flush.
  const std::vector<std::string> cpOnlyCmd = {"cp", source, copy};
  const std::vector<std::string> cpOnlySyncCmd = {"sh", "-c", "cp \"$0\" \"$1\" && sync \"$1\"", source,
                                                  copy};
  struct Row {
    const char* Label;
    const std::vector<std::string>* Cmd;
    std::string Target;
    std::vector<ProcessFigures> Runs;
  } rows[] = {{"Pultwacht-Push (Kopie+fsync+SHA-256)", &pushCmd, pushed, {}},
              {"cp + sha256sum", &cpCmd, copy, {}},
              {"cp + sync + sha256sum", &cpSyncCmd, copy, {}},
              {"cp allein", &cpOnlyCmd, copy, {}},
              {"cp + sync", &cpOnlySyncCmd, copy, {}}};
  constexpr int kRows = sizeof rows / sizeof rows[0];

  std::printf("(b) Neues Archiv von %lld MiB übergeben, ganze Prozesse, %d Läufe je Zeile\n",
              static_cast<long long>(kSize / kMiB), runs);
  // One warm-up of each, so every row starts with the source in the page cache.
  for (int run = -1; run < runs; ++run) {
    for (Row& row : rows) {
      fs::remove(row.Target);
      fs::remove(*group + "/" + kIndexFileName);
      ::sync();  // nothing of the previous row is left to write back on this row's time
      ProcessFigures f = runProcess(*row.Cmd);
      if (f.Status != 0) std::printf("  %s: Ende mit Status %d\n", row.Label, f.Status);
      if (run >= 0) row.Runs.push_back(f);
    }
  }
  std::vector<double> wall[kRows], cpu[kRows];
  for (int i = 0; i < kRows; ++i) {
    for (const ProcessFigures& f : rows[i].Runs) {
      wall[i].push_back(f.Wall);
      cpu[i].push_back(f.Cpu);
    }
    std::printf("  %-38s Wand %7.3f s (Median; min %7.3f)   CPU %7.3f s\n", rows[i].Label, median(wall[i]),
                *std::min_element(wall[i].begin(), wall[i].end()), median(cpu[i]));
  }
  std::printf("  Verhältnis Push / (cp + sha256sum):        Wand %.3f   CPU %.3f   (Ziel Wand <= 1.1)\n",
              median(wall[0]) / median(wall[1]), median(cpu[0]) / median(cpu[1]));
  std::printf("  Verhältnis Push / (cp + sync + sha256sum): Wand %.3f   CPU %.3f\n",
              median(wall[0]) / median(wall[2]), median(cpu[0]) / median(cpu[2]));
}

int pushDriver(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "Aufruf: %s --push EINSTELLUNGEN ARCHIV VERSION\n", argv[0]);
    return 2;
  }
  StapeloPlace place;
  place.SettingsPath = argv[2];
  place.DocumentsDir = "/nonexistent";
  Status s = pushToStapelo(place, argv[3], argv[4]);
  if (!s) {
    std::fprintf(stderr, "%s\n", s.error().Message.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--push") return pushDriver(argc, argv);

  const std::string base = argc >= 2 ? argv[1] : fs::temp_directory_path().string();
  const int runs = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 3;
  std::string templ = base + "/stapelo-bench-XXXXXX";
  if (!::mkdtemp(templ.data())) {
    std::perror("mkdtemp");
    return 0;
  }
  const std::string work = templ;
  {
    std::ofstream settings(work + "/einstellungen.json");
    settings << "{\"StoragePath\": \"" << work << "/Gruppen\"}";
  }
  const std::string self = fs::read_symlink("/proc/self/exe").string();

  rebuildFigures(work + "/a", runs);
  fs::remove_all(work + "/a");
  pushFigures(self, work, runs);
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
