"""Factory test service: 10-byte frames over TCP, and the generic test's datagram over UDP.

TCP (--factory-port, default 50000; 0: any free port): each connection brings one request frame
(0x55 0xAA, command, two zero bytes, parameter, u32 payload length, little-endian) and its
payload; the camera answers with frames of the same layout (status in byte 5, a 16-bit value in
bytes 3-4) and, for the record and data tests, a payload after the answer.

--factory-script JSON scripts the answers by test type: {"4": [answer, ...], "1#2": [...]}. A key
is the type number (1 to 11, from the command byte); "type#n" scripts only the n-th connection of
that type. Every answer of the list is sent in order on the connection. An answer:
  "status" (default 1), "value" (bytes 3-4, default 0), "cmd" (default: the request's),
  "magic" ([b0, b1], default [0x55, 0xAA]), "length" (bytes 6-9; default: the request's for type 1,
  else the payload's), "record" ({"7": text, ..., "10": "xx:xx:..", "unterminated": [7, 9]}: the
  544-byte test data record as payload, the listed text fields filled to their end without a zero
  byte), "bytes" (N: N bytes of a counting pattern as payload), "cut" (send only the first N bytes
  of frame and payload, then keep quiet), "segments" ([n, ...]: write frame and payload in pieces of
  these sizes, the rest in one) with "pause" seconds between them, "delay" (seconds before it),
  "silent" (send nothing). Without a script: status 1, with the default record (type 4) or 16 bytes
  (type 10).

UDP (--factory-udp-port, default 50000; 0: any free port): a datagram of 328 bytes with version 1
is answered as --generic-answers lists, in order (comma-separated):
  echo       bytes 4 to 327 echoed, first word 0 (the camera passed)
  echo-fail  the same with first word 1
  short      the echo's first 327 bytes
  other-id   the echo with another identifier
  silent     nothing

Events, one line each: "factory listening {tcp, udp}" before camsim's "ready", then
"factory frame", "factory payload", "factory answer", "factory closed" (with the bytes that came
after the payload) and "factory generic" / "factory generic-sent", each with a JSON object.
"""
import hashlib
import json
import socket
import struct
import threading
import time

FRAME = 10
RECORD = 544
MAX_PAYLOAD = 1 << 21  # read no more of a payload than this
COMMANDS = {0xA2: 1, 0xA3: 2, 0xA4: 3, 0xA5: 4, 0xA6: 5, 0xA7: 6, 0xA8: 7, 0x99: 8, 0xA9: 9, 0xAA: 10, 0xAB: 11}
# (offset, size) of the record's text fields; field 10 is the MAC at 256.
RECORD_TEXTS = {7: (0, 64), 8: (64, 64), 9: (128, 128), 11: (288, 128), 12: (416, 128)}
DEFAULT_RECORD = {"7": "model VQ-100", "8": "board B2", "9": "factory line 3", "10": "02:51:00:02:00:14",
                  "11": "2.1.0", "12": "OK"}
GENERIC = 328
GENERIC_ANSWERS = {"echo", "echo-fail", "short", "other-id", "silent"}


def add_arguments(parser):
    parser.add_argument("--factory-bind", default="0.0.0.0")
    parser.add_argument("--factory-port", type=int, default=50000)
    parser.add_argument("--factory-udp-port", type=int, default=50000)
    parser.add_argument("--factory-script", default="{}", help="JSON answers by test type (see factory.py)")
    parser.add_argument("--generic-answers", default="echo")


def make_record(spec):
    out = bytearray(RECORD)
    unterminated = set(int(f) for f in spec.get("unterminated", []))
    for field, (offset, size) in RECORD_TEXTS.items():
        if field in unterminated:
            text = (spec.get(str(field)) or "X").encode("latin-1")
            out[offset:offset + size] = (text * (size // len(text) + 1))[:size]
        elif str(field) in spec:
            raw = spec[str(field)].encode("latin-1")[:size - 1]
            out[offset:offset + len(raw)] = raw
    if "10" in spec:
        out[256:262] = bytes(int(x, 16) for x in spec["10"].split(":"))
    return bytes(out)


def counting(n):
    return bytes((i * 7 + 3) & 0xFF for i in range(n))


def payload_fields(data):
    fields = {"length": len(data), "md5": hashlib.md5(data).hexdigest(), "head": data[:64].hex(),
              "tail": data[-64:].hex()}
    if len(data) <= 2048:
        fields["hex"] = data.hex()
    return fields


class Handler:
    def __init__(self, args, log):
        self.log = log
        self.lock = threading.Lock()
        self.script = json.loads(args.factory_script)
        self.generic = [a.strip() for a in args.generic_answers.split(",") if a.strip()]
        for a in self.generic:
            if a not in GENERIC_ANSWERS:
                raise SystemExit("unknown generic answer " + a)
        self.counts = {}
        self.connections = 0
        self.tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.tcp.bind((args.factory_bind, args.factory_port))
        self.tcp.listen(16)
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        self.udp.bind((args.factory_bind, args.factory_udp_port))
        self.emit("listening", {"tcp": self.tcp.getsockname()[1], "udp": self.udp.getsockname()[1]})

    def emit(self, event, fields):
        with self.lock:
            self.log("factory", event, json.dumps(fields, sort_keys=True))

    def sockets(self):
        return [(self.tcp, self.on_connection), (self.udp, self.on_datagram)]

    # ------------------------------------------------------------------------- TCP

    def on_connection(self, sock):
        conn, peer = sock.accept()
        self.connections += 1
        t = threading.Thread(target=self.serve, args=(conn, peer, self.connections), daemon=True)
        t.start()

    def read_exactly(self, conn, n):
        data = b""
        while len(data) < n:
            chunk = conn.recv(min(n - len(data), 65536))
            if not chunk:
                break
            data += chunk
        return data

    def answers_for(self, kind):
        with self.lock:
            self.counts[kind] = self.counts.get(kind, 0) + 1
            n = self.counts[kind]
        key = str(kind)
        if key + "#" + str(n) in self.script:
            return self.script[key + "#" + str(n)]
        if key in self.script:
            return self.script[key]
        return [{}]

    def serve(self, conn, peer, number):
        conn.settimeout(30.0)
        try:
            frame = self.read_exactly(conn, FRAME)
            if len(frame) < FRAME:
                self.emit("closed", {"conn": number, "short_frame": frame.hex()})
                return
            length = struct.unpack_from("<I", frame, 6)[0]
            kind = COMMANDS.get(frame[2], 0)
            self.emit("frame", {"conn": number, "from": "%s:%d" % peer, "hex": frame.hex(), "type": kind,
                                "parameter": frame[5], "length": length})
            payload = self.read_exactly(conn, min(length, MAX_PAYLOAD)) if length else b""
            if length:
                fields = payload_fields(payload)
                fields["conn"] = number
                self.emit("payload", fields)
            for answer in self.answers_for(kind):
                if not self.answer(conn, number, kind, frame, answer):
                    break
            conn.settimeout(10.0)
            extra = b""
            while True:  # until the client closes; what it sends meanwhile is reported
                chunk = conn.recv(65536)
                if not chunk:
                    break
                extra += chunk
            self.emit("closed", {"conn": number, "extra": len(extra)})
        except OSError as e:
            self.emit("closed", {"conn": number, "error": str(e)})
        finally:
            conn.close()

    def answer(self, conn, number, kind, frame, spec):
        """Sends one answer; False when the connection is to stay quiet from here on."""
        if spec.get("delay"):
            time.sleep(float(spec["delay"]))
        if spec.get("silent"):
            self.emit("answer", {"conn": number, "silent": True})
            return False
        payload = b""
        if "record" in spec or (kind == 4 and "bytes" not in spec):
            payload = make_record(spec.get("record", DEFAULT_RECORD))
        elif "bytes" in spec or kind == 10:
            payload = counting(int(spec.get("bytes", 16)))
        magic = spec.get("magic", [0x55, 0xAA])
        length = spec.get("length", struct.unpack_from("<I", frame, 6)[0] if kind == 1 else len(payload))
        out = bytes(magic) + bytes([spec.get("cmd", frame[2])]) + struct.pack("<H", spec.get("value", 0)) + \
            bytes([spec.get("status", 1)]) + struct.pack("<I", length) + payload
        quiet_after = "cut" in spec
        if quiet_after:
            out = out[:int(spec["cut"])]
        pieces = []
        rest = out
        for size in spec.get("segments", []):
            pieces.append(rest[:size])
            rest = rest[size:]
        if rest:
            pieces.append(rest)
        for i, piece in enumerate(pieces):
            if i and spec.get("pause"):
                time.sleep(float(spec["pause"]))
            conn.sendall(piece)
        self.emit("answer", {"conn": number, "hex": out[:FRAME].hex(), "payload": len(out) - FRAME,
                             "segments": [len(p) for p in pieces]})
        return not quiet_after

    # ------------------------------------------------------------------------- UDP

    def on_datagram(self, sock):
        data, peer = sock.recvfrom(65535)
        self.emit("generic", {"from": "%s:%d" % peer, "length": len(data), "hex": data.hex()})
        if len(data) != GENERIC or struct.unpack_from("<I", data, 0)[0] != 1:
            return
        for how in self.generic:
            if how == "silent":
                continue
            out = bytearray(data)
            struct.pack_into("<I", out, 0, 1 if how == "echo-fail" else 0)
            if how == "other-id":
                ident = struct.unpack_from("<I", out, 4)[0]
                struct.pack_into("<I", out, 4, (ident + 1) & 0xFFFFFFFF)
            if how == "short":
                out = out[:GENERIC - 1]
            sock.sendto(bytes(out), peer)
            self.emit("generic-sent", {"how": how, "length": len(out), "to": "%s:%d" % peer})
