"""Writing a response, bent by the fault set for it."""
from .http_engine import (Response, body_size, response_head, send_endless, send_throttled, send_whole,
                          text_response)
from .pages import html_escape, render_error_page


def respond(conn, request, response, fault, stats):
    """Writes the response, bent by the fault if there is one. True: keep the connection.
    The faults that change which bytes are served, not how ("small", "changed", "norange",
    "badrange"), are not handled here."""
    normal = request.keep_alive()
    body, size = response.body, body_size(response)
    if fault:
        stats.count("faults_applied")

    def whole(status, resp, keep_open=normal):
        ok = send_whole(conn, response_head(status, resp, body_size(resp), keep_open), resp.body, body_size(resp))
        return ok and keep_open

    kind = fault.kind if fault else None
    if kind in (None, "small", "changed", "norange", "badrange"):
        # Counted before the last byte leaves: a client that has its answer and asks for the
        # counters at once must find this body among them. A send that fails takes it back.
        stats.count("body_bytes", size)
        ok = send_whole(conn, response_head(response.status, response, size, normal), body, size)
        if not ok:
            stats.count("body_bytes", -size)
        return ok and normal
    if kind == "status":
        status = fault.arg
        if status in (200, 206):
            # A 206 that carries the whole file: only the status tells the client it is wrong.
            partial = Response(response.status, response.content_type, response.headers, body)
            if status == 206 and size:
                partial.headers.append(("Content-Range", f"bytes 0-{size - 1}/{size}"))
            return whole(status, partial)
        if status in (204, 304):
            return conn.send(response_head(status, Response(status, ""), None, normal)) and normal
        error = text_response(status, "text/html; charset=utf-8",
                              render_error_page(status, "Die angeforderte Seite ist derzeit nicht verfügbar."))
        if status == 503:
            error.headers.append(("Retry-After", "120"))
        return whole(status, error)
    if kind == "nolength":
        send_whole(conn, response_head(response.status, response, None, False), body, size)
        return False
    if kind == "truncate":
        send_whole(conn, response_head(response.status, response, size, False), body,
                    min(size, size // 2 if fault.arg is None else fault.arg))
        return False
    if kind == "drop":
        return False
    if kind == "endless":
        # The answer's head as it would be (a 206 keeps its Content-Range), but chunked and
        # without a length, and a body that never ends.
        chunked = Response(response.status, response.content_type,
                           response.headers + [("Transfer-Encoding", "chunked")], body)
        return send_endless(conn, response_head(response.status, chunked, None, False), body, size)
    if kind == "stall":
        # Counted before the first byte leaves, so a client that has seen the bytes also
        # sees the stall in /_stats.
        stats.count("stalls_open")
        if send_whole(conn, response_head(response.status, response, size, False), body, min(size, fault.arg or 0)):
            conn.wait_for_client_to_leave()
        stats.stall_ended()
        return False
    if kind == "html200":
        return whole(200, text_response(200, "text/html; charset=utf-8", render_error_page(
            404, "Die angeforderte Datei wurde nicht gefunden. Bitte versuchen Sie es später erneut.")))
    if kind == "redirect":
        status = fault.arg or 302
        moved = text_response(status, "text/html; charset=utf-8",
                              f'<!DOCTYPE html><html><body><a href="{html_escape(fault.to)}">Weiter</a>'
                              "</body></html>\n")
        moved.headers.append(("Location", fault.to))
        return whole(status, moved)
    if kind == "slow":
        ok = conn.send(response_head(response.status, response, size, normal)) and (
            body is None or send_throttled(conn, body, size, fault.arg or 100000))
        return ok and normal
    return False
