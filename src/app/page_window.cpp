#include "app/page_window.h"

#include "app/page.h"
#include "app/web_assets.h"
#include "app/window_icons.h"

namespace pultwacht {

WindowSpec programWindowSpec(const Environment& env, const WindowLooks& looks, AutomationMode automation) {
  WindowSpec spec;
  spec.Role = looks.Role;
  spec.Title = looks.Title;
  // Without a data folder the engine keeps its data in memory (an empty DataDir); a suffix
  // alone would be a relative path.
  if (const std::string dir = env.Dirs.webviewDataDir(); !dir.empty())
    spec.DataDir = dir + looks.DataDirSuffix;
  spec.Width = looks.Width;
  spec.Height = looks.Height;
  spec.MinWidth = looks.MinWidth;
  spec.MinHeight = looks.MinHeight;
  spec.IconPngs = windowIconPngs();
  spec.Automation = automation;
  spec.AutomationName = "Pultwacht";
  spec.OpenLink = [shell = env.DesktopShell](const std::string& uri) { shell->openPath(uri); };
  spec.BenchMarks = env.BenchMarks;
  if (!env.ShellLog.empty()) {
    // Tests: the question goes into the shell's log, answered as the environment says.
    spec.Ask = askerFor(env);
  }
  spec.WebViewRuntime = env.WebViewRuntime;
  return spec;
}

void startPage(WebWindow& window, const std::shared_ptr<Bridge>& bridge, std::string_view tmpl,
               const Json& start) {
  window.setMessageHandler([bridge](std::string_view text) { bridge->handleMessage(text); });
  window.addStartScript(bridgeScript(web::bridgeJs(), bridge->names(), start));
  // The bound functions come from the start script, so the bridge text in the page itself
  // stays empty.
  window.loadHtml(page(tmpl, ""));
}

}  // namespace pultwacht
