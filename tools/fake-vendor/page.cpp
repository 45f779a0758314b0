/*
 * Builds the site's HTML as strings from fixed German text and the entries of a catalogue.
 * renderDownloadPage walks the entries in order, works out from each file name which section and
 * version heading it belongs under, and lets a PageWriter append the markup between a fixed head
 * and foot. The writer gives each entry a link with a token, whose address comes from fileUrl
 * unless the entry sets its own. Names, titles and error details pass through htmlEscape on their
 * way into the page.
 */
#include "page.h"

#include <cstdio>
#include <optional>

#include "names.h"
#include "token.h"

namespace pultwacht::fakevendor {

namespace {

// Ends with the main element still open; kFoot closes it, so whatever is written between the two
// lands inside the page's main part. The whole literal goes to the client, the remark in the
// script included.
constexpr std::string_view kHead = R"(<!DOCTYPE html>
<html lang="de" dir="ltr">
<head>
<meta charset="utf-8">
<!--
	This website is powered by TYPO3 - inspiring people to share!
-->
<title>grandMA3 - Downloads | MA Lighting</title>
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="description" content="Software, Release Notes und Dokumentation für die grandMA3 Produktfamilie.">
<meta property="og:title" content="grandMA3 Downloads">
<link rel="canonical" href="https://www.malighting.com/de/downloads/produkt/grandma3/">
<link rel="alternate" hreflang="en" href="/downloads/products/grandma3/">
<link rel="stylesheet" href="/typo3temp/assets/compressed/merged-5a1f0c2e-min.css?1699999999" media="all">
<script src="/typo3temp/assets/compressed/jquery-3.7.1.min.js?1699999999"></script>
<script>
  window.dataLayer = window.dataLayer || [];
  function gtag(){dataLayer.push(arguments);}
  gtag('consent', 'default', {'analytics_storage': 'denied'});
  // The link is built at run time; the text after "download=" is no token.
  function trackDownload(el) {
    var id = el.getAttribute('data-file');
    dataLayer.push({event: 'file_download', file_name: id, link_url: '/?eID=csForceDownload&download=' + id});
  }
</script>
</head>
<body class="page-downloads lang-de" data-page-uid="4711">
<a class="skip-link" href="#main">Zum Inhalt springen</a>
<header class="site-header">
  <a class="logo" href="/de/"><img src="/typo3conf/ext/ma_site/Resources/Public/Images/logo.svg" alt="MA Lighting" width="160" height="40"></a>
  <nav class="main-nav" aria-label="Hauptnavigation">
    <ul>
      <li><a href="/de/produkte/">Produkte</a></li>
      <li><a href="/de/loesungen/">Lösungen</a></li>
      <li class="active"><a href="/de/downloads/">Downloads</a></li>
      <li><a href="/de/service-support/">Service &amp; Support</a></li>
      <li><a href="/de/schulungen/">Schulungen</a></li>
      <li><a href="/de/unternehmen/">Unternehmen</a></li>
      <li><a href="/de/kontakt/">Kontakt</a></li>
    </ul>
  </nav>
  <form class="search" action="/de/suche/" method="get"><input type="search" name="q" placeholder="Suche&hellip;"></form>
</header>
<nav class="breadcrumb" aria-label="Brotkrumen"><a href="/de/">Startseite</a> &rsaquo; <a href="/de/downloads/">Downloads</a> &rsaquo; <span>grandMA3</span></nav>
<main id="main">
<h1>grandMA3 Downloads</h1>
<p class="intro">Hier finden Sie die aktuelle Software für die grandMA3 Konsolen, onPC und Nodes sowie Release Notes und Handbücher. Ältere Versionen stehen weiterhin zur Verfügung.</p>
<div class="notice">Hinweis: Bitte lesen Sie vor jedem Update die Release Notes. Für die Nutzung der Software gelten die <a href="/de/eula/">Lizenzbedingungen</a>.</div>
)";

constexpr std::string_view kFoot = R"(<section class="newsletter">
  <h2>Immer auf dem neuesten Stand</h2>
  <p>Melden Sie sich für unseren Newsletter an. <a href="/de/newsletter/?download=abc123">Jetzt anmelden</a></p>
</section>
</main>
<footer class="site-footer">
  <ul>
    <li><a href="/de/impressum/">Impressum</a></li>
    <li><a href="/de/datenschutz/">Datenschutz</a></li>
    <li><a href="/de/agb/">AGB</a></li>
  </ul>
  <p>&copy; 2023 MA Lighting &middot; Alle Rechte vorbehalten</p>
</footer>
<div id="cookie-consent" hidden>
  <p>Wir verwenden Cookies, um unsere Website für Sie optimal zu gestalten.</p>
  <button type="button" data-consent="all">Alle akzeptieren</button>
  <button type="button" data-consent="necessary">Nur notwendige</button>
</div>
<script src="/typo3temp/assets/compressed/merged-9c3e1b7a-min.js?1699999999"></script>
<script>
  document.querySelectorAll('a.download-link').forEach(function (a) {
    a.addEventListener('click', function () { trackDownload(a); });
  });
</script>
</body>
</html>
)";

// Steps are binary: 1572864 bytes give "1,5 MB" and 307200 give "300 KB". Kilobytes are rounded
// up, so one byte shows as 1 KB and only an empty file as 0 KB.
std::string humanSize(uint64_t bytes) {
  char buf[32];
  if (bytes >= (1ULL << 30)) {
    std::snprintf(buf, sizeof buf, "%.1f GB", double(bytes) / double(1ULL << 30));
  } else if (bytes >= (1ULL << 20)) {
    std::snprintf(buf, sizeof buf, "%.1f MB", double(bytes) / double(1ULL << 20));
  } else {
    std::snprintf(buf, sizeof buf, "%llu KB", static_cast<unsigned long long>((bytes + 1023) / 1024));
  }
  std::string s = buf;
  for (char& c : s) {
    if (c == '.') c = ',';  // German decimal comma
  }
  return s;
}

// `what` must not be empty: an empty search text matches at every position and the loop would not
// end. The search resumes behind the inserted text, so a replacement that contains `what` is not
// replaced again.
std::string replaceAll(std::string text, std::string_view what, std::string_view with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

// Collects the page in one string and remembers whether a section and a version list are open, so
// that opening the next one first closes the last. Version lists lie inside sections, hence
// openSection comes before openVersion. Host and SizeOf only refer to the caller's objects, which
// must outlive the writer.
class PageWriter {
 public:
  PageWriter(std::string_view host, const std::function<uint64_t(std::string_view)>& sizeOf)
      : Host(host), SizeOf(sizeOf) {}

  void link(const CatalogEntry& entry, std::string_view label) {
    // An entry without a form of its own takes the one whose turn it is. LinkIndex counts every
    // link, so the turn depends on the position on the page alone: with three forms, links 0 to 3
    // would get 0, 1, 2 and 0.
    const LinkForm form = entry.Form.value_or(kAllLinkForms[LinkIndex % std::size(kAllLinkForms)]);
    ++LinkIndex;
    std::string token;
    if (entry.Token) {
      token = *entry.Token;
    } else {
      // Replaces {base} with the scheme and the host the client used, so a catalogue file need not
      // know the port.
      const std::string url = entry.Url ? replaceAll(*entry.Url, "{base}", "http://" + std::string(Host))
                                        : fileUrl(Host, entry.Name);
      token = makeToken(TokenFields{url, entry.Name}, form);
    }
    const std::string name = htmlEscape(entry.Name);
    Out += "      <li class=\"download\"><a class=\"download-link\" href=\"" + linkHref(token, form) +
           "\" data-file=\"" + name + "\" rel=\"nofollow\">" + htmlEscape(label) +
           "</a> <span class=\"file-name\">" + name + "</span> <span class=\"file-size\">" +
           humanSize(SizeOf(entry.Name)) + "</span></li>\n";
  }

  void openSection(std::string_view id, std::string_view title) {
    closeSection();
    Out += "<section class=\"download-group\" id=\"" + std::string(id) + "\">\n  <h2>" + htmlEscape(title) +
           "</h2>\n";
    InSection = true;
  }

  void openVersion(std::string_view heading) {
    closeVersion();
    Out += "  <div class=\"download-version\">\n    <h3>" + htmlEscape(heading) + "</h3>\n    <ul>\n";
    InVersion = true;
  }

  void closeVersion() {
    if (InVersion) Out += "    </ul>\n  </div>\n";
    InVersion = false;
  }

  void closeSection() {
    closeVersion();
    if (InSection) Out += "</section>\n";
    InSection = false;
  }

  std::string& text() { return Out; }

 private:
  std::string_view Host;
  const std::function<uint64_t(std::string_view)>& SizeOf;
  std::string Out;
  size_t LinkIndex = 0;
  bool InSection = false;
  bool InVersion = false;
};

// Indexed by the package index from matchPackage, just like packagePatterns(), so both must keep
// the same order and a new package needs an entry here.
constexpr std::string_view kSectionIds[] = {"software", "onpc-windows", "full-package", "onpc-macos",
                                            "viz-key"};

std::string labelFor(const CatalogEntry& entry) {
  if (const auto m = matchPackage(entry.Name)) {
    return std::string(packagePatterns()[m->Index].Title) + " v" + m->Version + " (ZIP)";
  }
  if (endsWithNoCase(entry.Name, ".pdf")) return "PDF herunterladen";
  return "Herunterladen";
}

}  // namespace

std::string fileUrl(std::string_view host, std::string_view fileName) {
  return "http://" + std::string(host) + std::string(kFilePrefix) + std::string(fileName);
}

std::string renderDownloadPage(const Catalog& catalog, std::string_view host,
                               const std::function<uint64_t(std::string_view)>& sizeOf) {
  PageWriter page(host, sizeOf);
  page.text() += kHead;

  // A new section starts whenever the package changes; files that belong to no package
  // stay with the archive before them, like release notes beside their software.
  constexpr size_t kNoGroup = size_t(-1);
  constexpr size_t kOtherZips = size_t(-2);
  size_t group = kNoGroup;
  std::string version;
  for (const auto& entry : catalog.Files) {
    const auto match = matchPackage(entry.Name);
    size_t entryGroup = group;
    if (match) {
      entryGroup = match->Index;
    } else if (endsWithNoCase(entry.Name, ".zip") || group == kNoGroup) {
      // A PDF as the very first entry has no archive to stay with and opens the general section,
      // as does a ZIP that fits no package.
      entryGroup = kOtherZips;
    }
    // Compares with the entry before only, so files of one package must be adjacent to share a
    // section; packages in the order A, B, A give three sections.
    if (entryGroup != group) {
      if (entryGroup == kOtherZips) {
        page.openSection("weitere", "Weitere Downloads");
      } else {
        page.openSection(kSectionIds[entryGroup], packagePatterns()[entryGroup].Title);
      }
      group = entryGroup;
      // Forgetting the version makes the new section open its own heading, even when both packages
      // have the same version number.
      version.clear();
    }
    if (match && match->Version != version) {
      version = match->Version;
      page.openVersion("Version " + version);
    } else if (!match && version.empty() && group == kOtherZips) {
      // The "-" only marks that the "Dateien" list is open; without it every further file here
      // would open another.
      version = "-";
      page.openVersion("Dateien");
    }
    page.link(entry, labelFor(entry));
  }
  if (!catalog.Extra.empty()) {
    page.openSection("dokumentation", "Dokumentation & Werkzeuge");
    page.openVersion("Handbücher und Hilfsprogramme");
    for (const auto& entry : catalog.Extra) page.link(entry, labelFor(entry));
  }
  page.closeSection();
  // Comes after the last section is closed and is not escaped, so its markup works as markup.
  page.text() += catalog.Html;
  page.text() += kFoot;
  // text() returns a reference, so without the move the whole page would be copied.
  return std::move(page.text());
}

std::string renderHomePage() {
  return "<!DOCTYPE html>\n<html lang=\"de\"><head><meta charset=\"utf-8\"><title>MA "
         "Lighting</title></head>\n"
         "<body><h1>MA Lighting</h1><p><a href=\"" +
         std::string(kPagePath) + "\">grandMA3 Downloads</a></p></body></html>\n";
}

// The status is only text here. Whoever sends the page sets the real status line, which is how a
// 200 answer can carry a page that says 404.
std::string renderErrorPage(int status, std::string_view detail) {
  const std::string code = std::to_string(status);
  return "<!DOCTYPE html>\n<html lang=\"de\"><head><meta charset=\"utf-8\"><title>Fehler " + code +
         " | MA Lighting</title></head>\n<body><h1>Fehler " + code + "</h1>\n<p>" + htmlEscape(detail) +
         "</p>\n<p><a href=\"/de/\">Zur Startseite</a></p></body></html>\n";
}

// Works character by character, so the ampersands it adds are not escaped again, but text that is
// already escaped would be. Single quotes stay, so a result used in an attribute needs double
// quotes around it.
std::string htmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace pultwacht::fakevendor
