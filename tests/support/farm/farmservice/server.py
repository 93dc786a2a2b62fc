"""The HTTP server: records every request, applies faults, routes the rest."""

import json
import os
import socket
import struct
import sys
import threading
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, unquote, urlsplit

from . import control, faults, storage, updates, webapi
from .state import Farm

TCP_QUICKACK = getattr(socket, "TCP_QUICKACK", 12)
DEFAULT_NON_JSON = "<html><body>Service temporarily unavailable</body></html>"


class FarmHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VnsFarm/1.0"
    # Headers and body leave in two writes: without this every answer on a
    # kept-alive connection waits for the client's delayed acknowledgement.
    disable_nagle_algorithm = True

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("farm: " + (fmt % args) + "\n")

    def do_GET(self):
        self._serve("GET")

    def do_POST(self):
        self._serve("POST")

    def do_DELETE(self):
        self._serve("DELETE")

    def _serve(self, method):
        farm = self.server.farm
        split = urlsplit(self.path)
        path, query = split.path, split.query
        length = int(self.headers.get("Content-Length") or 0)
        if length > 0:
            # Clients that write the body after the headers hold it back until
            # the headers are acknowledged; acknowledge now, not after 40 ms.
            self.connection.setsockopt(socket.IPPROTO_TCP, TCP_QUICKACK, 1)
        raw = self.rfile.read(length) if length > 0 else b""

        if path == control.PREFIX or path.startswith(control.PREFIX + "/"):
            try:
                body = json.loads(raw.decode("utf-8")) if raw else None
            except ValueError:
                self._send_json(400, {"error": "the body is not JSON"})
                return
            self._send_json(*control.handle(farm, method, path, query, body))
            return

        text = raw.decode("utf-8", "replace")
        fields = dict(parse_qsl(query, keep_blank_values=True))
        if method == "POST":
            fields.update(parse_qsl(text, keep_blank_values=True))
        entry = {
            "method": method,
            "path": path,
            "query": query,
            "body": text,
            "fields": fields,
            "content_type": self.headers.get("Content-Type", ""),
        }
        farm.record(entry)

        with farm.lock:
            fault = faults.take(farm, method, path, text)
            clears = farm.fault_clears
        if fault:
            if fault.get("delay_ms"):
                farm.pause(fault, clears)
            if fault["mode"] == "fields":
                fields.update({key: str(value) for key, value in fault["fields"].items()})
            if self._misbehave(fault):
                return

        if updates.serve(self, farm, method, path):
            return
        result = storage.handle(farm, method, path, fields)
        if result is None:
            result = webapi.handle(farm, method, path, fields)
        if result is None:
            result = (404, {"ret": 404, "msg": "no such path: %s" % path})
        if fault and fault.get("mode") == "after":
            # The command has run; its answer is lost and another one sent.
            result = (200, fault.get("body"))
        if fault and fault.get("hold_reply_ms"):
            # Done, but the answer comes late: the client may have given up
            # and closed the connection meanwhile. Until it leaves, the state
            # lists it, so a test can tell an answer still out from one the
            # client has and not yet shown.
            with farm.lock:
                farm.held.append(entry)
            try:
                farm.pause(fault, clears, "hold_reply_ms")
                self._send_json(*result)
            except OSError:
                self.close_connection = True
            finally:
                with farm.lock:
                    farm.held.remove(entry)
            return
        if fault and fault.get("mode") == "trickle":
            self._send_trickle(fault, *result)
        elif fault and fault.get("mode") == "gzip":
            self._send_gzip(fault, *result)
        else:
            self._send_json(*result)

    def _misbehave(self, fault):
        """Answers as the fault says; False when the request is to be answered normally."""
        mode = fault["mode"]
        if mode in ("delay", "fields", "after", "trickle", "gzip"):
            return False
        if mode == "silent":
            self._hold(float(fault.get("hold_ms", 120000)) / 1000.0)
            return True
        if mode == "refuse":
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
            self.close_connection = True
            return True
        if mode == "nonjson":
            self._send_bytes(200, str(fault.get("body", DEFAULT_NON_JSON)).encode("utf-8"), "text/html")
        elif mode == "http":
            status = int(fault.get("status", 500))
            self._send_bytes(status, str(fault.get("body", "error %d" % status)).encode("utf-8"), "text/plain")
        elif mode == "ret":
            self._send_json(200, {"ret": int(fault.get("ret", 500)), "msg": fault.get("msg", "failure")})
        elif mode == "json":
            self._send_json(200, fault.get("body"))
        elif mode == "redirect":
            self.send_response(int(fault.get("status", 302)))
            self.send_header("Location", str(fault.get("location", "/")))
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif mode == "short":
            self._send_short(fault)
        return True

    def _hold(self, seconds):
        """Keeps the connection open without a word until the client leaves or the time is up."""
        self.connection.settimeout(seconds)
        try:
            while self.connection.recv(4096):
                pass
        except OSError:
            pass
        self.close_connection = True

    def _send_short(self, fault):
        split = urlsplit(self.path)
        entry = self.server.farm.update_files.get(unquote(split.path[len(updates.PREFIX):])) \
            if split.path.startswith(updates.PREFIX) else None
        size = entry["size"] if entry else len(str(fault.get("body", "")).encode("utf-8"))
        cut = int(fault.get("bytes", size // 2))
        if entry and updates.serve(self, self.server.farm, "GET", split.path, cut, fault.get("length", "size")):
            return
        payload = str(fault.get("body", "")).encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload[:cut])
        self.close_connection = True

    def _send_trickle(self, fault, status, value):
        payload = json.dumps(value, ensure_ascii=False).encode("utf-8")
        pieces = max(1, int(fault.get("pieces", 10)))
        step = float(fault.get("step_ms", 200)) / 1000.0
        stall = int(fault.get("stall_after", pieces))
        size = -(-len(payload) // pieces)
        self.send_response(status)
        self.send_header("Content-Type", "application/json;charset=utf-8")
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        try:
            for index in range(pieces):
                if index >= stall:
                    self._hold(float(fault.get("hold_ms", 120000)) / 1000.0)
                    return
                if index > 0:
                    time.sleep(step)
                self.wfile.write(payload[index * size:(index + 1) * size])
                self.wfile.flush()
        except OSError:
            self.close_connection = True

    def _send_gzip(self, fault, status, value):
        coding = fault.get("coding", "gzip")
        text = json.dumps(value, ensure_ascii=False).encode("utf-8")
        members = max(1, int(fault.get("members", 1))) if coding == "gzip" else 1
        size = -(-len(text) // members)
        pieces = [text[index * size:(index + 1) * size] for index in range(members)]
        payload = b"".join(compressed_padded(piece, int(fault.get("pad", 0)) if index == members - 1 else 0, coding)
                           for index, piece in enumerate(pieces))
        payload += str(fault.get("trailer", "")).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json;charset=utf-8")
        self.send_header("Content-Encoding", "deflate" if coding == "rawdeflate" else coding)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        first = int(fault.get("first_write", 0))
        try:
            if first > 0:
                self.wfile.write(payload[:first])
                self.wfile.flush()
                time.sleep(float(fault.get("step_ms", 200)) / 1000.0)
                payload = payload[first:]
            self.wfile.write(payload)
        except OSError:
            self.close_connection = True

    def _send_json(self, status, value):
        self._send_bytes(status, json.dumps(value, ensure_ascii=False).encode("utf-8"),
                         "application/json;charset=utf-8")

    def _send_bytes(self, status, payload, content_type):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)


def compressed_padded(payload, pad, coding="gzip"):
    """payload and pad spaces as a gzip member, a zlib stream ("deflate") or a
    bare deflate stream ("rawdeflate"), made in moments even for GBs: after a
    full flush the compressor starts afresh, so every whole block of spaces
    compresses to the same bytes, made once."""
    block = b" " * (1 << 20)
    check = zlib.crc32 if coding == "gzip" else zlib.adler32
    compressor = zlib.compressobj(9, zlib.DEFLATED, -zlib.MAX_WBITS)
    parts = [compressor.compress(payload), compressor.flush(zlib.Z_FULL_FLUSH)]
    crc = check(payload)
    whole = None
    left = pad
    while left > 0:
        piece = block[:left]
        if len(piece) == len(block):
            if whole is None:
                whole = compressor.compress(block) + compressor.flush(zlib.Z_FULL_FLUSH)
            parts.append(whole)
        else:
            parts.append(compressor.compress(piece) + compressor.flush(zlib.Z_FULL_FLUSH))
        crc = check(piece, crc)
        left -= len(piece)
    parts.append(compressor.flush())
    body = b"".join(parts)
    if coding == "rawdeflate":
        return body
    if coding == "deflate":
        return b"\x78\xda" + body + struct.pack(">I", crc & 0xFFFFFFFF)
    return (b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff" + body +
            struct.pack("<II", crc & 0xFFFFFFFF, (len(payload) + pad) & 0xFFFFFFFF))


class FarmServer(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 128

    def __init__(self, port, verbose=False):
        super().__init__(("127.0.0.1", port), FarmHandler)
        self.verbose = verbose
        self.farm = Farm("http://127.0.0.1:%d" % self.server_address[1])

    def handle_error(self, request, client_address):
        # Clients that go away mid-answer (and the resets we make) are normal here.
        if self.verbose:
            super().handle_error(request, client_address)


def watch_parent(server):
    """Stops the service when the process that started it is gone."""
    parent = os.getppid()

    def loop():
        while os.getppid() == parent:
            time.sleep(0.5)
        server.shutdown()

    threading.Thread(target=loop, daemon=True).start()
