"""The fixed HTML around the download page's sections, as the vendor's CMS frames them."""

PAGE_HEAD = """<!DOCTYPE html>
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
"""

PAGE_FOOT = """<section class="newsletter">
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
"""
