"""The catalogue: which files the page offers, built in or read from a JSON file."""
import json

from .packages import PACKAGES, package_file_name
from .tokens import FORMS


class Entry:
    """One link of the page."""

    def __init__(self, name):
        self.name = name
        self.form = None   # one of FORMS; None: the page's rotation picks one
        self.url = None    # "u" instead of the site's own address; "{base}" is http://HOST
        self.token = None  # written into the link verbatim instead of a generated token
        self.size = None   # bytes when downloaded


class Catalog:
    """What the page offers: `files` grouped into package sections in the order given,
    `extra` after them under documentation, `html` verbatim after the last section."""

    def __init__(self, files, extra, html=""):
        self.files, self.extra, self.html = files, extra, html

    def size_of(self, name):
        for entry in self.files + self.extra:
            if entry.name == name and entry.size is not None:
                return entry.size
        return None


class CatalogError(Exception):
    pass


def default_catalog():
    """Newest 2.2.1.1 for four packages, viz-key only up to 2.1.1.2, older versions for all
    five, with release notes and other documents beside the archives."""
    files = []
    for pkg in range(len(PACKAGES)):
        versions = ("2.1.1.2", "2.0.2.0") if pkg == 4 else ("2.2.1.1", "2.1.1.2", "2.0.2.0")
        for i, version in enumerate(versions):
            files.append(Entry(package_file_name(pkg, version)))
            if pkg == 0:
                files.append(Entry(f"grandMA3_release_notes_v{version}_de.pdf"))
            elif i == 0 and pkg in (1, 3, 4):
                files.append(Entry({1: "grandMA3_onPC_installationsanleitung_de.pdf",
                                    3: "grandMA3_onPC_macOS_hinweise_de.pdf",
                                    4: "grandMA3_viz-key_kurzanleitung_de.pdf"}[pkg]))
    extra = [Entry("grandMA3_bedienungsanleitung_v2.2_de.pdf"), Entry("grandMA3_quick_start_guide_de.pdf"),
             Entry("grandMA3_update_tool_setup.exe")]
    return Catalog(files, extra)


def _dump(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def _parse_entry(item):
    if isinstance(item, str):
        return Entry(item)
    if not isinstance(item, dict):
        raise CatalogError("Eintrag ist weder Text noch Objekt: " + _dump(item))
    if not isinstance(item.get("name"), str):
        raise CatalogError('Eintrag ohne "name": ' + _dump(item))
    entry = Entry(item["name"])
    for key, value in item.items():
        if key == "name":
            continue
        if key == "form":
            if value not in FORMS:
                raise CatalogError("unbekannte Link-Form: " + _dump(value))
            entry.form = value
        elif key in ("url", "token") and isinstance(value, str):
            setattr(entry, key, value)
        elif key == "size" and isinstance(value, int) and not isinstance(value, bool) and value >= 0:
            entry.size = value
        else:
            raise CatalogError(f'unbekannter oder falsch getypter Schlüssel "{key}" in {_dump(item)}')
    return entry


def parse_catalog(text):
    try:
        doc = json.loads(text)
    except ValueError:
        raise CatalogError("Katalog ist kein gültiges JSON") from None
    if not isinstance(doc, dict):
        raise CatalogError("Katalog muss ein JSON-Objekt sein")
    for key in doc:
        if key not in ("files", "extra", "html"):
            raise CatalogError("unbekannter Schlüssel im Katalog: " + key)
    lists = {}
    for key in ("files", "extra"):
        if not isinstance(doc.get(key, []), list):
            raise CatalogError(f'"{key}" ist keine Liste')
        lists[key] = [_parse_entry(item) for item in doc.get(key, [])]
    if not isinstance(doc.get("html", ""), str):
        raise CatalogError('"html" muss Text sein')
    return Catalog(lists["files"], lists["extra"], doc.get("html", ""))


def load_catalog(path):
    try:
        with open(path, "rb") as f:
            text = f.read()
    except OSError:
        raise CatalogError("Katalog kann nicht gelesen werden: " + path) from None
    try:
        return parse_catalog(text)
    except CatalogError as e:
        raise CatalogError(f"{path}: {e}") from None
