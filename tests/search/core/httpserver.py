"""Local HTTP server for the search tests, on 127.0.0.1 only.

Usage: httpserver.py DIR. Prints the chosen port on one line, then serves the files of DIR
and these paths (any request may add ?delay=MS to wait before answering):
  /hang             reads the request and never answers; ends when the client leaves
  /redirect?to=URL  302 to URL
  /loop             302 to itself, for ever
  /big              33 MiB with no announced length (ends when the client leaves)
  /big-announced    the same with a Content-Length header
  /links?n=N        a page of N FTP links, each about 44 bytes
  /longlink?size=N  a page of one FTP link N bytes long
  /slow             a page that sends one byte per second (ends when the client leaves)
  /stats            JSON: requests (paths in order), current and max_concurrent
/stats itself is not counted.
"""

import functools
import json
import select
import sys
import threading
import time
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

BIG_SIZE = 33 * 1024 * 1024
BIG_HEAD = b'<a href="ftp://big.example.org/file.mp3">big</a>'

lock = threading.Lock()
stats = {"requests": [], "current": 0, "max_concurrent": 0}


class Handler(SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        url = urlsplit(self.path)
        if url.path == "/stats":
            with lock:
                body = json.dumps(stats).encode()
            self.answer(200, body, "application/json")
            return
        with lock:
            stats["requests"].append(self.path)
            stats["current"] += 1
            stats["max_concurrent"] = max(stats["max_concurrent"], stats["current"])
        try:
            self.route(url, parse_qs(url.query))
        except (BrokenPipeError, ConnectionResetError):
            pass
        finally:
            with lock:
                stats["current"] -= 1

    def route(self, url, query):
        if "delay" in query:
            time.sleep(int(query["delay"][0]) / 1000)
        if url.path == "/hang":
            self.wait_for_client_to_leave()
        elif url.path in ("/redirect", "/loop"):
            self.send_response(302)
            self.send_header("Location", query["to"][0] if url.path == "/redirect" else "/loop")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif url.path in ("/big", "/big-announced"):
            self.send_big(url.path == "/big-announced")
        elif url.path == "/links":
            self.answer(200, links_page(int(query["n"][0])), "text/html")
        elif url.path == "/longlink":
            size = int(query["size"][0])
            self.answer(200, b'<a href="ftp://h.example/' + b"x" * size + b'">long</a>', "text/html")
        elif url.path == "/status":
            self.answer(int(query["code"][0]), b'<a href="ftp://h.example/x.mp3">x</a>', "text/html")
        elif url.path == "/slow":
            self.send_slowly()
        else:
            super().do_GET()

    def answer(self, status, body, content_type):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def wait_for_client_to_leave(self):
        # The request has been read, so the socket turns readable only when it closes.
        while True:
            readable, _, _ = select.select([self.connection], [], [], 0.05)
            if readable and not self.connection.recv(1):
                return

    def send_slowly(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.end_headers()
        for byte in b'<a href="ftp://slow.example/x">x</a>' * 100:
            self.wfile.write(bytes([byte]))
            self.wfile.flush()
            time.sleep(1)

    def send_big(self, announce):
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        if announce:
            self.send_header("Content-Length", str(BIG_SIZE))
        self.end_headers()
        self.wfile.write(BIG_HEAD)
        chunk = b"x" * 65536
        sent = len(BIG_HEAD)
        while sent < BIG_SIZE:
            part = chunk[: min(len(chunk), BIG_SIZE - sent)]
            self.wfile.write(part)
            sent += len(part)


pages = {}


def links_page(count):
    # Made once: ten workers may ask for the same big page at the same time.
    with lock:
        if count not in pages:
            pages[count] = b"".join(b'<a href="ftp://h.example/%07d.mp3">x</a>\n' % i for i in range(count))
        return pages[count]


def main():
    handler = functools.partial(Handler, directory=sys.argv[1])
    server = ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
