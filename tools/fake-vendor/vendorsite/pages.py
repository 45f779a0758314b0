"""The pages the site renders: the download page with a link per catalogue entry, the home
page and the error page."""
from .packages import PACKAGES, SECTION_IDS, match_package
from .page_frame import PAGE_FOOT, PAGE_HEAD
from .text import ends_with_nocase
from .tokens import ROTATION, link_href, make_token

PAGE_PATH = "/de/downloads/produkt/grandma3/"
FILE_PREFIX = "/fileadmin/user_upload/downloads/grandMA3/"


def html_escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def human_size(size):
    if size >= 1 << 30:
        text = "%.1f GB" % (size / (1 << 30))
    elif size >= 1 << 20:
        text = "%.1f MB" % (size / (1 << 20))
    else:
        text = "%d KB" % ((size + 1023) // 1024)
    return text.replace(".", ",")  # German decimal comma


def file_url(host, name):
    return "http://" + host + FILE_PREFIX + name


def _label(name):
    match = match_package(name)
    if match:
        return f"{PACKAGES[match[0]][0]} v{match[1]} (ZIP)"
    return "PDF herunterladen" if ends_with_nocase(name, ".pdf") else "Herunterladen"


class _PageWriter:
    def __init__(self, host, size_of):
        self.host, self.size_of = host, size_of
        self.out = [PAGE_HEAD]
        self.links = 0
        self.in_section = self.in_version = False

    def link(self, entry):
        form = entry.form or ROTATION[self.links % len(ROTATION)]
        self.links += 1
        token = entry.token
        if token is None:
            url = (entry.url.replace("{base}", "http://" + self.host) if entry.url is not None
                   else file_url(self.host, entry.name))
            token = make_token(url, entry.name, form)
        name = html_escape(entry.name)
        self.out.append(f'      <li class="download"><a class="download-link" href="{link_href(token, form)}" '
                        f'data-file="{name}" rel="nofollow">{html_escape(_label(entry.name))}</a> '
                        f'<span class="file-name">{name}</span> '
                        f'<span class="file-size">{human_size(self.size_of(entry.name))}</span></li>\n')

    def open_section(self, section_id, title):
        self.close_section()
        self.out.append(f'<section class="download-group" id="{section_id}">\n  <h2>{html_escape(title)}</h2>\n')
        self.in_section = True

    def open_version(self, heading):
        self.close_version()
        self.out.append(f'  <div class="download-version">\n    <h3>{html_escape(heading)}</h3>\n    <ul>\n')
        self.in_version = True

    def close_version(self):
        if self.in_version:
            self.out.append("    </ul>\n  </div>\n")
        self.in_version = False

    def close_section(self):
        self.close_version()
        if self.in_section:
            self.out.append("</section>\n")
        self.in_section = False


def render_download_page(catalog, host, size_of):
    """The download page offering the catalogue's files; tokens point at `host`."""
    page = _PageWriter(host, size_of)
    # A new section starts whenever the package changes; files that belong to no package
    # stay with the archive before them, like release notes beside their software.
    no_group, other_zips = -1, -2
    group, version = no_group, ""
    for entry in catalog.files:
        match = match_package(entry.name)
        entry_group = group
        if match:
            entry_group = match[0]
        elif ends_with_nocase(entry.name, ".zip") or group == no_group:
            entry_group = other_zips
        if entry_group != group:
            if entry_group == other_zips:
                page.open_section("weitere", "Weitere Downloads")
            else:
                page.open_section(SECTION_IDS[entry_group], PACKAGES[entry_group][0])
            group, version = entry_group, ""
        if match and match[1] != version:
            version = match[1]
            page.open_version("Version " + version)
        elif not match and not version and group == other_zips:
            version = "-"
            page.open_version("Dateien")
        page.link(entry)
    if catalog.extra:
        page.open_section("dokumentation", "Dokumentation & Werkzeuge")
        page.open_version("Handbücher und Hilfsprogramme")
        for entry in catalog.extra:
            page.link(entry)
    page.close_section()
    return "".join(page.out) + catalog.html + PAGE_FOOT


def render_home_page():
    return ('<!DOCTYPE html>\n<html lang="de"><head><meta charset="utf-8"><title>MA Lighting</title></head>\n'
            f'<body><h1>MA Lighting</h1><p><a href="{PAGE_PATH}">grandMA3 Downloads</a></p></body></html>\n')


def render_error_page(status, detail):
    return (f'<!DOCTYPE html>\n<html lang="de"><head><meta charset="utf-8"><title>Fehler {status} | MA Lighting'
            f'</title></head>\n<body><h1>Fehler {status}</h1>\n<p>{html_escape(detail)}</p>\n'
            '<p><a href="/de/">Zur Startseite</a></p></body></html>\n')
