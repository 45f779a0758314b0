"""The listening socket and a thread per connection, until SIGTERM or SIGINT."""
import os
import select
import signal
import socket
import sys
import threading
import time

from .http_engine import BAD_REQUEST, TOO_LARGE, Connection, HeaderTooLarge, Malformed
from .routes import Site


def serve_connection(site, sock, stop_fd):
    site.stats.connection_opened()
    conn = Connection(sock, stop_fd)
    try:
        while True:
            try:
                request = conn.read_request()
            except (Malformed, HeaderTooLarge) as e:
                conn.send(BAD_REQUEST if isinstance(e, Malformed) else TOO_LARGE)
                conn.linger()
                break
            if request is None or not site.handle(conn, request):
                break
    except Exception:  # a bug here must not take the site down, but must show
        import traceback
        traceback.print_exc()
    finally:
        # Counted before the client can see the end, so /_stats never lags behind it.
        site.stats.count("connections_open", -1)
        try:
            sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        sock.close()


def run(options):
    """Serves until SIGTERM or SIGINT; the exit status."""
    try:
        family, kind, proto, _, address = socket.getaddrinfo(
            options.bind, options.port, socket.AF_UNSPEC, socket.SOCK_STREAM, 0,
            socket.AI_NUMERICHOST | socket.AI_NUMERICSERV | socket.AI_PASSIVE)[0]
    except socket.gaierror as e:
        sys.stderr.write(f"fake-vendor: ungültige Adresse {options.bind}: {e.strerror}\n")
        return 1
    listener = socket.socket(family, kind, proto)
    try:
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(address)
        listener.listen(128)
    except OSError as e:
        sys.stderr.write(f"fake-vendor: Port {options.port} auf {options.bind} nicht verfügbar: {e.strerror}\n")
        return 1
    # Non-blocking, so a connection that vanishes between poll and accept cannot leave the
    # loop stuck where it no longer sees the stop pipe.
    listener.setblocking(False)
    port = listener.getsockname()[1]

    # SIGTERM and SIGINT write a byte to the stop pipe, from whichever thread the signal
    # lands on; every wait of every thread watches the pipe.
    stop_read, stop_write = os.pipe()
    os.set_blocking(stop_write, False)
    signal.set_wakeup_fd(stop_write)
    signal.signal(signal.SIGTERM, lambda *_: None)
    signal.signal(signal.SIGINT, lambda *_: None)

    host = "127.0.0.1" if options.bind in ("0.0.0.0", "::") else options.bind
    site = Site(options, (f"[{host}]" if ":" in host else host) + f":{port}")
    sys.stdout.write(f"PORT {port}\n")
    sys.stdout.flush()

    connections = {}  # thread -> socket
    lock = threading.Lock()

    def serve(sock):
        try:
            serve_connection(site, sock, stop_read)
        finally:
            with lock:
                connections.pop(threading.current_thread(), None)

    poller = select.poll()
    poller.register(listener, select.POLLIN)
    poller.register(stop_read, select.POLLIN)
    while stop_read not in dict(poller.poll()):
        try:
            sock, _ = listener.accept()
        except OSError:
            continue
        sock.setblocking(True)
        # Page and error responses are single writes; waiting for more data would only add
        # delayed-ACK latency to every keep-alive request.
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        thread = threading.Thread(target=serve, args=(sock,), daemon=True)
        with lock:
            connections[thread] = sock
        thread.start()

    # Threads blocked in a send wake up when their socket is shut down; those waiting in
    # poll see the stop pipe.
    listener.close()
    with lock:
        busy = list(connections.items())
    for _, sock in busy:
        try:
            sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
    deadline = time.monotonic() + 5
    for thread, _ in busy:
        thread.join(max(0.0, deadline - time.monotonic()))
    return 0
