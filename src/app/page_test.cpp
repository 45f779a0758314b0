#include "app/page.h"
#include "platform/wording.h"

#include <gtest/gtest.h>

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

TEST(Page, MainTemplateIsCompleteAndLocked) {
  const std::string html = page(web::mainHtml(), "");
  for (const char* marker : {"{{CSS}}", "{{MARK3}}", "{{MARKP}}", "{{LOGO}}", "{{VERSION}}", "{{DOMAIN}}",
                             "<!--BRIDGE-->", "<!--INLINE:main.js-->"})
    EXPECT_EQ(html.find(marker), std::string::npos) << marker;
  EXPECT_NE(html.find("Content-Security-Policy"), std::string::npos);
  EXPECT_NE(html.find("img-src data:"), std::string::npos);
  EXPECT_NE(html.find(std::string("Version ") + kAppVersion), std::string::npos);
  // The three images are inline data, and the page's script is inlined.
  size_t uris = 0;
  for (size_t at = html.find("data:image/png;base64,iVBORw0KGgo"); at != std::string::npos;
       at = html.find("data:image/png;base64,iVBORw0KGgo", at + 1))
    ++uris;
  EXPECT_EQ(uris, 3u);
  EXPECT_NE(html.find("<script>"), std::string::npos);
  EXPECT_NE(html.find("goInit"), std::string::npos);
}

TEST(Page, SpeaksThisPlatformsWording) {
  const std::string html = page(web::mainHtml(), "");
  for (const Wording& w : platformWordings()) EXPECT_EQ(html.find(w.Windows), std::string::npos) << w.Windows;
  EXPECT_NE(html.find("Beim Anmelden starten"), std::string::npos);
  EXPECT_NE(html.find("Bitte vorher im Dateimanager „Auswerfen“ wählen."), std::string::npos);
  EXPECT_EQ(withPlatformWording("a Mit Windows starten b Mit Windows starten"),
            "a Beim Anmelden starten b Beim Anmelden starten");
}

TEST(BridgeScript, PutsInTheBoundNames) {
  const std::string js = bridgeScript(web::bridgeJs(), {"goCheck", "goInit"});
  EXPECT_NE(js.find(R"(const names = ["goCheck","goInit"];)"), std::string::npos);
  EXPECT_EQ(js.find("/*NAMES*/"), std::string::npos);
}

}  // namespace
}  // namespace pultwacht
