"""The site as its connections see it: Site answers one request at a time, choosing the
page, a file or a control endpoint and the fault that applies."""
import json
import re
import sys

from .catalog import CatalogError, default_catalog, load_catalog
from .faults import FaultError, FaultTable, parse_fault_command
from .files import DEFAULT_DOCUMENT_SIZE, FileStore
from .http_engine import Response, text_response
from .pages import PAGE_PATH, render_download_page, render_error_page, render_home_page
from .params import decoded_params, percent_decode, split_query
from .ranges import WHOLE_ANSWER_FAULTS, ranged_answer, validator_headers
from .respond import respond
from .stats import Stats
from .text import ends_with_nocase
from .tokens import token_file_name

PAGE_FAULT_NAME = "PAGE"


def _quoted_file_name(name):
    """The name quoted for Content-Disposition; nothing a header could break on survives."""
    out = "".join("\\" + c if c in '"\\' else c for c in name if ord(c) >= 0x20 and ord(c) != 0x7F)
    return f'"{out}"'


def _content_type(name):
    if ends_with_nocase(name, ".zip"):
        return "application/zip"
    return "application/pdf" if ends_with_nocase(name, ".pdf") else "application/octet-stream"


class Site:
    """Routes each request to the page, a file, the forced-download endpoint or a control
    endpoint and applies the faults set. Shared by all connection threads: the options are
    read-only, faults, counters and files lock themselves, and the catalogue and page files
    are read afresh for every request."""

    def __init__(self, options, own_host):
        self.opts, self.own_host = options, own_host
        self.faults, self.stats, self.files = FaultTable(), Stats(), FileStore()

    def handle(self, conn, request):
        """Answers one request; True when the connection stays open for the next."""
        if request.method != "GET":
            r = text_response(405, "text/html; charset=utf-8", render_error_page(405, "Nur GET wird unterstützt."))
            r.headers.append(("Allow", "GET"))
            return self.simple(conn, request, "other", r)
        path = request.path
        if path == "/_fault":
            return self.fault_control(conn, request)
        if path == "/_stats":
            return self.stats_control(conn, request)
        if path == PAGE_PATH:
            return self.page(conn, request)
        # The CMS answers its eID requests on the site root and on index.php alike.
        if path in ("/", "/index.php") and request.query:
            return self.forced(conn, request)
        if path.startswith("/fileadmin/"):
            name = percent_decode(path.rsplit("/", 1)[1], False)
            if name:
                return self.file(conn, request, "direct", name)
        if path == PAGE_PATH[:-1]:
            r = text_response(301, "text/html; charset=utf-8", "")
            r.headers.append(("Location", PAGE_PATH))
            return self.simple(conn, request, "other", r)
        if path in ("/", "/de/"):
            return self.simple(conn, request, "other",
                               text_response(200, "text/html; charset=utf-8", render_home_page()))
        return self.not_found(conn, request, "other", "Die angeforderte Seite wurde nicht gefunden.")

    def log(self, request, kind, name="", fault=None):
        if self.opts.log:
            line = f"fake-vendor: {request.method} {request.target} [{kind}"
            line += f" {name}" if name else ""
            line += f", Fehler {fault.kind}" if fault else ""
            sys.stderr.write(line + "]\n")

    def simple(self, conn, request, kind, response):
        self.stats.count_request(kind)
        self.log(request, kind)
        return respond(conn, request, response, None, self.stats)

    def not_found(self, conn, request, kind, detail):
        return self.simple(conn, request, kind,
                           text_response(404, "text/html; charset=utf-8", render_error_page(404, detail)))

    def size_for(self, name, catalog):
        if name in self.opts.sizes:
            return self.opts.sizes[name]
        if catalog is not None and catalog.size_of(name) is not None:
            return catalog.size_of(name)
        return self.opts.default_size if ends_with_nocase(name, ".zip") else DEFAULT_DOCUMENT_SIZE

    def host_for(self, request):
        host = request.headers.get("host", "")
        return host if re.fullmatch(r"[A-Za-z0-9.:\[\]-]+", host) else self.own_host

    def page(self, conn, request):
        self.stats.count_request("page")
        fault = self.faults.take(PAGE_FAULT_NAME, "page")
        self.log(request, "page", "", fault)
        if self.opts.page_file:
            try:
                with open(self.opts.page_file, "rb") as f:
                    html = f.read()
            except OSError:
                return respond(conn, request, text_response(500, "text/plain; charset=utf-8",
                                                            "Seitendatei nicht lesbar: " + self.opts.page_file),
                               None, self.stats)
        else:
            try:
                catalog = load_catalog(self.opts.catalog_file) if self.opts.catalog_file else default_catalog()
            except CatalogError as e:
                return respond(conn, request, text_response(500, "text/plain; charset=utf-8", f"{e}\n"), None,
                               self.stats)
            html = render_download_page(catalog, self.host_for(request), lambda n: self.size_for(n, catalog))
        r = text_response(200, "text/html; charset=utf-8", html)
        r.headers.append(("Content-Language", "de"))
        return respond(conn, request, r, fault, self.stats)

    def file(self, conn, request, kind, name):
        self.stats.count_request(kind, name)
        fault = self.faults.take(name, kind)
        self.log(request, kind, name, fault)
        catalog = None
        if self.opts.catalog_file:
            try:
                catalog = load_catalog(self.opts.catalog_file)
            except CatalogError:
                pass  # the page reports it; files fall back to the command line's sizes
        size = self.size_for(name, catalog)
        if fault and fault.kind == "small":
            size = 50000 if fault.arg is None else fault.arg
        edition = 1
        if fault and fault.kind == "changed":
            edition = 2
            if fault.arg is not None:
                size = fault.arg
        body = self.files.get(name, size, edition)
        r = Response(200, _content_type(name), validator_headers(self.opts.validators, name, body.size, edition),
                     body)
        if kind == "forced":
            r.headers += [("Content-Disposition", "attachment; filename=" + _quoted_file_name(name)),
                          ("Content-Transfer-Encoding", "binary")]
        if "range" in request.headers and not (fault and fault.kind in WHOLE_ANSWER_FAULTS):
            r = ranged_answer(request, r, fault, name, self.files, self.opts.validators)
        return respond(conn, request, r, fault, self.stats)

    def forced(self, conn, request):
        forced, token = False, None
        for raw_name, raw_value in split_query(request.query):
            name = percent_decode(raw_name, True)
            if name == "eID":
                forced = percent_decode(raw_value, True) == "csForceDownload"
            # The parameter may carry a prefix and a closing bracket: tx_x[download], download].
            if token is None and name.endswith(("download", "download]")):
                token = raw_value
        if not forced:
            return self.not_found(conn, request, "other", "Die angeforderte Seite wurde nicht gefunden.")
        name = token_file_name(token) if token is not None else None
        if name is None:
            self.stats.count("bad_tokens")
            return self.not_found(conn, request, "forced", "Der Download-Link ist ungültig oder abgelaufen.")
        return self.file(conn, request, "forced", name)

    def fault_control(self, conn, request):
        self.stats.count_request("control")
        self.log(request, "control")
        try:
            command = parse_fault_command(decoded_params(request.query))
        except FaultError as e:
            text = json.dumps({"error": str(e), "ok": False}, ensure_ascii=False, separators=(",", ":"))
            return respond(conn, request, text_response(400, "application/json", text + "\n"), None, self.stats)
        listing = self.faults.apply(*command)
        text = json.dumps({"ok": True, "faults": listing}, indent=2, ensure_ascii=False) + "\n"
        return respond(conn, request, text_response(200, "application/json", text), None, self.stats)

    def stats_control(self, conn, request):
        self.stats.count_request("control")
        self.log(request, "control")
        reset = False
        for name, value in decoded_params(request.query):
            if name == "reset":
                reset = value != "0"
        return respond(conn, request, text_response(200, "application/json", self.stats.as_json(reset)), None,
                       self.stats)
