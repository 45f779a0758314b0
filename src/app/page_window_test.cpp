/*
 * Checks the window description and the start of a page without opening a real window. The first
 * two tests build a WindowSpec in a test environment and call its callbacks, reading the effects
 * from that environment's shell. The last test puts a recording window under a real Bridge, so a
 * message can travel from the page through the bridge and back as a script.
 */
#include "app/page_window.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>

#include "app/version.h"
#include "testsupport/app_fixture.h"

namespace pultwacht {
namespace {

// A window that records what it was given; posted functions wait for drain().
class RecordingWindow final : public WebWindow {
 public:
  // Only queues, so a test decides when posted work runs. There is no lock, so a test has to keep
  // posting and draining on one thread.
  void post(std::function<void()> fn) override { posted.push_back(std::move(fn)); }
  void evaluate(const std::string& script) override { evaluated.push_back(script); }
  void setMessageHandler(MessageFn fn) override { onMessage = std::move(fn); }
  void addStartScript(const std::string& script) override { startScripts.push_back(script); }
  void loadHtml(const std::string& html) override { loaded.push_back(html); }
  void run() override {}
  void quit() override {}
  FolderChoice chooseFolder(const std::string&, const std::string&) override { return {}; }
  void present() override {}

  // Each function is taken off the queue before it runs, so it may post more without disturbing
  // the loop; what it posts runs in the same drain.
  void drain() {
    while (!posted.empty()) {
      auto fn = std::move(posted.front());
      posted.pop_front();
      fn();
    }
  }

  std::deque<std::function<void()>> posted;
  std::vector<std::string> evaluated, startScripts, loaded;
  MessageFn onMessage;
};

TEST(ProgramWindowSpec, AddsWhatEveryWindowSharesToItsLooks) {
  testkit::TestEnvironment t;
  // Role, title, folder suffix, then width, height and the two minimums. All four sizes differ, so
  // a mix-up between them would show.
  const WindowLooks looks{WindowRole::Setup, "Fenster", "-Probe", 800, 600, 700, 500};
  WindowSpec spec = programWindowSpec(t.env, looks, AutomationMode::On);
  EXPECT_EQ(spec.Role, WindowRole::Setup);
  EXPECT_EQ(spec.Title, "Fenster");
  EXPECT_EQ(spec.DataDir, t.env.Dirs.webviewDataDir() + "-Probe");
  EXPECT_EQ((std::array{spec.Width, spec.Height, spec.MinWidth, spec.MinHeight}),
            (std::array{800, 600, 700, 500}));
  EXPECT_EQ(spec.Automation, AutomationMode::On);
  EXPECT_EQ(spec.AutomationName, "Pultwacht") << "the name the WebDriver tests ask for";
  EXPECT_FALSE(spec.IconPngs.empty());
  // Fatal on failure, because calling an empty std::function on the next line would throw.
  ASSERT_TRUE(spec.OpenLink);
  spec.OpenLink("https://example.org/a");
  EXPECT_EQ(t.shell->opened(), std::vector<std::string>{"https://example.org/a"})
      << "a web link goes to the desktop";
}

// With the tests' shell log, a question the window has to ask goes into the log and is
// answered as the environment says; without it, the desktop's own message box asks.
TEST(ProgramWindowSpec, AsksThroughTheShellLogOnlyWhenThereIsOne) {
  const WindowLooks looks{WindowRole::Main, "Pultwacht", "", 800, 600, 700, 500};
  {
    testkit::TestEnvironment t;
    EXPECT_FALSE(programWindowSpec(t.env, looks, AutomationMode::Off).Ask) << "no log: the real box";
  }
  for (bool yes : {false, true}) {
    // A fresh environment for each answer, so the message list checked below holds this pass's
    // question alone.
    testkit::TestEnvironment t;
    t.env.ShellLog = "/stands/for/a/log";
    t.env.ShellAnswersYes = yes;
    t.env.WebViewRuntime = "C:\\probe\\120.0.1.2";
    WindowSpec spec = programWindowSpec(t.env, looks, AutomationMode::Off);
    ASSERT_TRUE(spec.Ask);
    EXPECT_EQ(spec.Ask("Frage?", MessageStyle::YesNoWarning), yes ? MessageAnswer::Yes : MessageAnswer::No);
    EXPECT_EQ(t.shell->messages(), std::vector<std::string>{"Frage?"});
    EXPECT_EQ(spec.WebViewRuntime, "C:\\probe\\120.0.1.2");
  }
}

TEST(StartPage, BindsTheCallsIntoTheStartScriptAndLoadsTheAssembledPage) {
  // Made before the bridge, which is constructed with a reference to it.
  RecordingWindow window;
  auto bridge = std::make_shared<Bridge>(window);
  int calls = 0;
  bridge->bind("goProbe", Binding{0, [&calls](const Json&) -> Expected<Json> {
                                    ++calls;
                                    return Json("ja");
                                  }});
  // The template holds two markers. The version marker becomes kAppVersion and the bridge marker
  // leaves nothing behind, so the loaded text is just the version between the html tags. The
  // binding's name has to turn up in the start script instead.
  startPage(window, bridge, "<html>{{VERSION}}<!--BRIDGE--></html>");

  ASSERT_EQ(window.startScripts.size(), 1u);
  EXPECT_NE(window.startScripts[0].find("goProbe"), std::string::npos) << window.startScripts[0];
  ASSERT_EQ(window.loaded.size(), 1u);
  EXPECT_EQ(window.loaded[0], std::string("<html>") + kAppVersion + "</html>")
      << "the bridge text in the page stays empty";

  // The page's messages reach the bridge, whose answer is queued back to the document.
  ASSERT_TRUE(window.onMessage);
  // The id 7 belongs to the caller: the same number must come back in the resolve script, which is
  // how the page matches an answer to its call.
  window.onMessage(R"({"id":7,"method":"goProbe","params":[]})");
  // Runs what the bridge posted; the answer's script reaches evaluated through this queue.
  window.drain();
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(window.evaluated.size(), 1u);
  EXPECT_EQ(window.evaluated[0], Bridge::resolveScript(7, R"("ja")"));
}

}  // namespace
}  // namespace pultwacht
