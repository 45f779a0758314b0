#include "app/page.h"
#include "platform/wording.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "app/version.h"
#include "app/web_assets.h"

namespace pultwacht {
namespace {

TEST(FillMarkers, ReplacesInOnePass) {
  const PageParts parts{"CSS{{VERSION}}", "M3", "MP", "LG", "0.96 Beta", "example.org"};
  struct Case {
    const char* tmpl;
    const char* bridge;
    const char* want;
  };
  const Case cases[] = {
      {"no markers {here} <b>", "", "no markers {here} <b>"},
      // Both places that need the version get it.
      {"v={{VERSION}};<p>{{VERSION}}</p>", "", "v=0.96 Beta;<p>0.96 Beta</p>"},
      // Inserted text is not searched again: the marker inside the stylesheet stays.
      {"<style>{{CSS}}</style>", "", "<style>CSS{{VERSION}}</style>"},
      {"<head><!--BRIDGE--></head>", "", "<head></head>"},
      {"<!--BRIDGE-->", "<script>x</script>", "<script>x</script>"},
      {"{{MARK3}}|{{MARKP}}|{{LOGO}}|{{DOMAIN}}", "", "M3|MP|LG|example.org"},
      // Half a marker, or one at the very end, is handled like plain text.
      {"{{VERS {{LOGO", "", "{{VERS {{LOGO"},
      {"x{{LOGO}}", "", "xLG"},
  };
  for (const Case& c : cases) EXPECT_EQ(fillMarkers(c.tmpl, parts, c.bridge), c.want) << c.tmpl;
}

// What both assembled pages must hold: no marker left, the lock-down policy, the version,
// the three images as inline data and the page's own script.
void expectComplete(const std::string& html, std::string_view inlineMarker, std::string_view boundName) {
  for (std::string_view marker : {"{{CSS}}", "{{MARK3}}", "{{MARKP}}", "{{LOGO}}", "{{VERSION}}",
                                  "{{DOMAIN}}", "<!--BRIDGE-->", "<!--INLINE:"})
    EXPECT_EQ(html.find(marker), std::string::npos) << marker;
  EXPECT_EQ(html.find(inlineMarker), std::string::npos) << inlineMarker;
  EXPECT_NE(html.find("Content-Security-Policy"), std::string::npos);
  EXPECT_NE(html.find("img-src data:"), std::string::npos);
  EXPECT_NE(html.find(std::string("Version ") + kAppVersion), std::string::npos);
  // The shared stylesheet is in.
  EXPECT_NE(html.find("--orange: #f07d00;"), std::string::npos);
  size_t uris = 0;
  for (size_t at = html.find("data:image/png;base64,iVBORw0KGgo"); at != std::string::npos;
       at = html.find("data:image/png;base64,iVBORw0KGgo", at + 1))
    ++uris;
  EXPECT_EQ(uris, 3u);
  EXPECT_NE(html.find("<script>"), std::string::npos);
  EXPECT_NE(html.find(boundName), std::string::npos) << boundName;
}

TEST(Page, MainTemplateIsCompleteAndLocked) {
  expectComplete(page(web::mainHtml(), ""), "<!--INLINE:main.js-->", "goInit");
}

TEST(Page, SetupTemplateIsCompleteAndLocked) {
  const std::string html = page(web::setupHtml(), "");
  expectComplete(html, "<!--INLINE:setup.js-->", "goSetupInfo");
  EXPECT_NE(html.find("<html lang=\"de\">"), std::string::npos);
  EXPECT_NE(html.find("<title>Pultwacht Setup</title>"), std::string::npos);
  // Header, footer and the script's fallback for the update text all carry the version.
  EXPECT_NE(html.find(std::string("Installation · Version ") + kAppVersion), std::string::npos);
  EXPECT_NE(html.find(std::string("APP_VERSION = '") + kAppVersion + "'"), std::string::npos);
  for (const char* call : {"goInstall", "goLaunch", "goClose", "window.onInstalled"})
    EXPECT_NE(html.find(call), std::string::npos) << call;
}

// The words each platform's pages use for what the system names differently; the other
// platform's words must not show.
struct PlatformTexts {
  std::string_view Autostart, OtherAutostart, Eject, System, OtherMenu, DoneLead, MenuHint;
};
#ifdef _WIN32
// Windows keeps the templates' own words; nothing is swapped.
constexpr PlatformTexts kHere{
    "Mit Windows starten", "Beim Anmelden starten",        "Bitte vorher in Windows „Auswerfen“ wählen.",  "",
    "Anwendungsmenü",      "'Sie finden es im Startmenü'", "Ein Eintrag im Startmenü wird immer angelegt."};
#else
constexpr PlatformTexts kHere{"Beim Anmelden starten",
                              "Windows starten",
                              "Bitte vorher im Dateimanager „Auswerfen“ wählen.",
                              "Windows",
                              "Startmenü",
                              "'Sie finden es im Anwendungsmenü'",
                              "Ein Eintrag im Anwendungsmenü wird immer angelegt."};
#endif

TEST(Page, SpeaksThisPlatformsWording) {
  const std::pair<const char*, std::string_view> templates[] = {{"main", web::mainHtml()},
                                                                {"setup", web::setupHtml()}};
  for (const auto& [name, tmpl] : templates) {
    const std::string html = page(tmpl, "");
    for (const Wording& w : platformWordings())
      EXPECT_EQ(html.find(w.Windows), std::string::npos) << name << ": " << w.Windows;
    EXPECT_EQ(html.find(kHere.OtherAutostart), std::string::npos) << name;
    EXPECT_NE(html.find(kHere.Autostart), std::string::npos) << name;
  }
  EXPECT_NE(page(web::mainHtml(), "").find(kHere.Eject), std::string::npos);

  // The setup page names no other system and no other system's menu: the check box, the
  // done view (built by the script) and the hint under the install folder all speak this
  // platform's words.
  const std::string setup = page(web::setupHtml(), "");
  if (!kHere.System.empty()) {
    EXPECT_EQ(setup.find(kHere.System), std::string::npos);
  }
  EXPECT_EQ(setup.find(kHere.OtherMenu), std::string::npos);
  EXPECT_NE(setup.find(kHere.DoneLead), std::string::npos);
  EXPECT_NE(setup.find(kHere.MenuHint), std::string::npos);

  EXPECT_EQ(withPlatformWording("a Mit Windows starten b Mit Windows starten"),
            std::string("a ") + std::string(kHere.Autostart) + " b " + std::string(kHere.Autostart));
}

TEST(BridgeScript, PutsInTheBoundNames) {
  const std::string js = bridgeScript(web::bridgeJs(), {"goCheck", "goInit"});
  EXPECT_NE(js.find(R"(const names = ["goCheck","goInit"];)"), std::string::npos);
  EXPECT_EQ(js.find("/*NAMES*/"), std::string::npos);
  EXPECT_NE(js.find("const start = JSON.parse(\"null\");"), std::string::npos);
}

// The start data reaches the page as it was: read back from the script the way the page
// reads it (a JSON string given to JSON.parse), never searched for the names' marker, and
// with bytes that are not UTF-8 as U+FFFD.
TEST(BridgeScript, PutsInTheStartDataAsText) {
  const Json start{{"view", {{"downloadDir", "/home/a/\"x\"/*NAMES*/[]\u2028</script>"}}},
                   {"__proto__", {{"polluted", true}}},
                   {"bad", std::string("a\xff")}};
  const std::string js = bridgeScript(web::bridgeJs(), {"goInit"}, start);
  EXPECT_NE(js.find(R"(const names = ["goInit"];)"), std::string::npos);
  const std::string lead = "const start = JSON.parse(";
  const size_t from = js.find(lead);
  ASSERT_NE(from, std::string::npos);
  const size_t to = js.find(");\n", from);
  ASSERT_NE(to, std::string::npos);
  const Json literal = Json::parse(js.substr(from + lead.size(), to - from - lead.size()));
  ASSERT_TRUE(literal.is_string());
  Json expected = start;
  expected["bad"] = "a\uFFFD";
  EXPECT_EQ(Json::parse(literal.get<std::string>()), expected);
}

}  // namespace
}  // namespace pultwacht
