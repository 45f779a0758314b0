// How long the window's UI thread is held up by the page's calls while slow work runs
// behind them, in two cases:
//
//  (a) a settings save that switches the Stapelo hand-off on, which copies the current
//      stick archive (1 GiB, a sparse file, so making it costs nothing; the copy writes and
//      checksums all of it) into Stapelo's group in a temporary folder;
//  (b) a drive listing that waits on a stick that does not answer (a lister that sleeps).
//
// The main window's whole table of page calls runs behind the real bridge, on a window
// stand-in whose queue this program's main thread runs as the UI thread would. While the
// slow call is open, the "page" makes another call every 10 ms (goInit, goListOld,
// goShowFile, goOpenPage). Every page call and every queued function (the answers) is
// timed; the longest of them is the longest UI-thread stall. For comparison, the same slow
// call made and waited for on the calling thread, as a synchronous call would hold the
// window, is timed as well. Goal: the longest stall stays below 50 ms.
//
//   page_call_stall_bench [LISTING_SECONDS]     (default 2)
//
// The temporary folder is below $HOME/tmp; about 1 GiB is written there and removed
// afterwards. The figures are printed, never judged.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/bridge.h"
#include "main/page_calls.h"
#include "stapelo/stapelo_hand_off.h"
#include "stick/eject.h"
#include "testsupport/app_fixture.h"
#include "testsupport/queue_host.h"
#include "util/files.h"

namespace {

using namespace pultwacht;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int64_t kGiB = int64_t{1} << 30;
constexpr const char* kVersion = "2.2.1.1";
constexpr const char* kArchive = "grandMA3_stick_v2.2.1.1.zip";

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// A stick that does not answer for a while: every listing sleeps, then finds one stick.
class SleepingLister final : public DriveLister {
 public:
  explicit SleepingLister(std::chrono::milliseconds sleep) : sleep_(sleep) {}
  std::vector<Drive> listSticks() const override {
    std::this_thread::sleep_for(sleep_);
    return {Drive{"/media/bench/STICK", "STICK (sdb1)", "STICK", 16 * kGiB, 3 * kGiB}};
  }

 private:
  const std::chrono::milliseconds sleep_;
};

struct Stalls {
  Clock::duration slowCall{};     // the open call's answer, from its message on
  Clock::duration longestCall{};  // the longest bridge.handleMessage
  Clock::duration longestRun{};   // the longest queued function (answers, events)
  int calls = 0;                  // page calls made while the slow one was open
  std::string answer;             // the slow call's settle script
};

// Sends `slow`, then a cheap call every 10 ms until the slow one is answered.
Stalls measure(App& app, const DriveLister& drives, const std::shared_ptr<HandOffSwitches>& switches,
               const std::string& method, const Json& params) {
  testkit::QueueHost host;
  Bridge bridge(host);
  // The stick folders here are stand-ins, and so is the ejector: it refuses as for one.
  const auto ejector = newStickEjector({"/nirgends"}, "");
  bridge.bindAll(pageCalls(app, drives, *ejector, switches));
  Stalls s;
  long long nextId = 1;
  auto send = [&](const std::string& name, Json p) {
    const long long id = nextId++;
    const std::string message = Json{{"id", id}, {"method", name}, {"params", std::move(p)}}.dump();
    const Clock::time_point start = Clock::now();
    bridge.handleMessage(message);
    s.longestCall = std::max(s.longestCall, Clock::now() - start);
    return id;
  };
  const std::vector<std::pair<std::string, Json>> others = {
      {"goInit", Json::array()},
      {"goListOld", Json::array({"software"})},
      {"goShowFile", Json::array({"software"})},
      {"goOpenPage", Json::array()},
  };

  const Clock::time_point start = Clock::now();
  const long long slowId = send(method, params);
  auto answered = [&] { return host.answerTo(slowId).has_value(); };
  while (!answered() && Clock::now() - start < std::chrono::minutes(10)) {
    const auto& [name, p] = others[s.calls % others.size()];
    send(name, p);
    ++s.calls;
    host.runUntil(answered, std::chrono::milliseconds(10));
  }
  s.slowCall = Clock::now() - start;
  s.longestRun = host.longestRun();
  s.answer = host.answerTo(slowId).value_or("(keine Antwort)");
  // Let the last cheap calls answer too, and count them.
  host.runUntil([] { return false; }, std::chrono::milliseconds(200));
  s.longestRun = host.longestRun();
  return s;
}

void print(const char* title, const Stalls& s, Clock::duration sync) {
  std::printf("%s\n", title);
  std::printf("  langsamer Aufruf beantwortet nach       %10.1f ms\n", ms(s.slowCall));
  std::printf("  Aufrufe der Seite währenddessen         %10d\n", s.calls);
  std::printf("  längster Aufruf auf dem UI-Thread       %10.3f ms\n", ms(s.longestCall));
  std::printf("  längste Antwort auf dem UI-Thread       %10.3f ms\n", ms(s.longestRun));
  std::printf("  LÄNGSTER HALT DES UI-THREADS            %10.3f ms   (Ziel: < 50 ms)\n",
              ms(std::max(s.longestCall, s.longestRun)));
  std::printf("  zum Vergleich, synchron abgewartet      %10.1f ms\n", ms(sync));
  std::printf("  Antwort: %.160s\n\n", s.answer.c_str());
}

Clock::duration timeSync(const Bindings& table, const std::string& method, const Json& params) {
  const Clock::time_point start = Clock::now();
  (void)callAndWait(table.at(method), params);
  return Clock::now() - start;
}

}  // namespace

int main(int argc, char** argv) {
  const double listingSeconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  testkit::TestEnvironment t;
  const std::string groups = t.home() + "/Gruppen";
  const std::string downloads = t.home() + "/Downloads";
  t.env.StapeloSettings = t.home() + "/stapelo.json";
  std::ofstream(t.env.StapeloSettings) << Json{{"StoragePath", groups}}.dump();
  fs::create_directories(downloads);
  const std::string archive = downloads + "/" + kArchive;
  std::ofstream(archive).close();
  fs::resize_file(archive, kGiB);

  std::unique_ptr<Config> cfg = testkit::testConfig(t.env);
  (void)cfg->apply([&](ConfigData& d) { d.DownloadDir = downloads; });
  (void)cfg->recordDownload("software", kVersion);
  const SleepingLister drives(std::chrono::milliseconds(static_cast<int64_t>(listingSeconds * 1000)));
  App app(t.env, *cfg);
  auto stapelo = std::make_shared<StapeloHandOff>(stapeloPlace(t.env));
  app.setHandOff(stapelo);
  app.checkFn = [](const CancelToken&) -> Expected<CheckResult> {
    CheckResult r;
    r.Version = kVersion;
    r.Files["software"] = FileInfo{"https://example.invalid/stick", kArchive, "t"};
    r.CheckedAt = std::chrono::system_clock::now();
    return r;
  };
  app.check();
  const auto ejector = newStickEjector({"/nirgends"}, "");
  const Bindings table = pageCalls(app, drives, *ejector, stapelo);
  const Json switchOn = Json::array({Json{{"stapelo", true}, {"downloadDir", downloads}}});
  const std::string handedOver = groups + "/Wachtfirmware/" + kArchive;
  auto switchOff = [&] {
    (void)cfg->apply([](ConfigData& d) { d.Stapelo = false; });
    fs::remove_all(groups);
  };

  std::printf("Halt des UI-Threads durch Aufrufe der Seite (Ordner %s)\n\n", t.home().c_str());

  // (a) The save's hand-off, first behind the bridge, then waited for as a synchronous call.
  Stalls save = measure(app, drives, stapelo, "goSaveSettings", switchOn);
  const bool copied = pathExists(handedOver) && fs::file_size(handedOver) == static_cast<uintmax_t>(kGiB);
  switchOff();
  const Clock::duration saveSync = timeSync(table, "goSaveSettings", switchOn);
  print(copied ? "(a) Einstellungen speichern, Stapelo an: 1 GiB wird in die Gruppe übergeben"
               : "(a) Einstellungen speichern, Stapelo an: ACHTUNG, das Archiv kam nicht in der Gruppe an",
        save, saveSync);
  switchOff();

  // (b) A drive listing on a stick that does not answer.
  Stalls listing = measure(app, drives, stapelo, "goListSticks", Json::array());
  const Clock::duration listingSync = timeSync(table, "goListSticks", Json::array());
  char title[128];
  std::snprintf(title, sizeof title, "(b) USB-Sticks suchen, ein Stick antwortet %.1f s lang nicht",
                listingSeconds);
  print(title, listing, listingSync);

  std::printf("LÄNGSTER HALT insgesamt: %.3f ms\n",
              ms(std::max({save.longestCall, save.longestRun, listing.longestCall, listing.longestRun})));
  return 0;
}
