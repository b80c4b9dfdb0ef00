"""LAN detection probe: 176 bytes to UDP port 600, answered with kind 0 and the probe's number.

The probe: kind (1), probe number, "MCSF", serial number, SIP account, SIP server name, domain
and address (32-byte texts), SIP server port; integers little-endian. A camera answers a probe that
names its serial number, from port 600 to the probe's source, with the probe's own bytes, kind 0.

--probe-answers lists what to send for each probe that names us, in order (comma-separated):
  answer         the right answer
  wrong-number   176 bytes, kind 0, another probe number
  short          the first 100 bytes of the answer
  other-domain   the right answer with another SIP server domain
  other-account  the right answer with another SIP account
  silent         nothing
"""
import socket
import struct

PROBE_SIZE = 176
MAGIC = b"MCSF"
FIELDS = [("serial", 12), ("account", 44), ("server", 76), ("domain", 108), ("server_ip", 140)]
KINDS = {"answer", "wrong-number", "short", "other-domain", "other-account", "silent"}


def add_arguments(parser):
    parser.add_argument("--probe-port", type=int, default=600)
    parser.add_argument("--probe-answers", default="answer")
    parser.add_argument("--probe-answer-any", action="store_true",
                        help="answer probes for any serial number")


def text(data, offset):
    raw = data[offset:offset + 32]
    return raw.split(b"\0", 1)[0].decode("latin-1")


def put_text(buf, offset, value):
    raw = value.encode("latin-1")[:32]
    buf[offset:offset + 32] = raw + b"\0" * (32 - len(raw))


class Handler:
    def __init__(self, args, log):
        self.args = args
        self.log = log
        self.answers = [a.strip() for a in args.probe_answers.split(",") if a.strip()]
        for a in self.answers:
            if a not in KINDS:
                raise SystemExit("unknown probe answer " + a)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        self.sock.bind(("0.0.0.0", args.probe_port))

    def sockets(self):
        return [(self.sock, self.on_datagram)]

    def on_datagram(self, sock):
        data, (host, port) = sock.recvfrom(2048)
        fields = ""
        if len(data) >= PROBE_SIZE:
            kind, number = struct.unpack_from("<II", data, 0)
            sip_port = struct.unpack_from("<I", data, 172)[0]
            fields = " kind=%d number=%d magic=%s %s sip_port=%d hex_serial=%s" % (
                kind, number, data[8:12].decode("latin-1"),
                " ".join("%s=%s" % (n, text(data, o)) for n, o in FIELDS),
                sip_port, data[12:44].hex())
        self.log("probe rx len=%d from=%s:%d%s" % (len(data), host, port, fields))
        if len(data) != PROBE_SIZE or data[8:12] != MAGIC or struct.unpack_from("<I", data, 0)[0] != 1:
            return
        if not self.args.probe_answer_any and text(data, 12) != self.args.serial:
            return
        for how in self.answers:
            self.send_answer(sock, data, host, port, how)

    def send_answer(self, sock, probe, host, port, how):
        if how == "silent":
            self.log("probe tx none")
            return
        out = bytearray(probe)
        struct.pack_into("<I", out, 0, 0)
        if how == "wrong-number":
            number = struct.unpack_from("<I", out, 4)[0]
            struct.pack_into("<I", out, 4, (number + 1) & 0xFFFFFFFF)
        elif how == "short":
            out = out[:100]
        elif how == "other-domain":
            put_text(out, 108, "other." + text(probe, 108))
        elif how == "other-account":
            put_text(out, 44, "other" + text(probe, 44))
        sock.sendto(bytes(out), (host, port))
        self.log("probe tx %s len=%d to=%s:%d" % (how, len(out), host, port))
