#!/usr/bin/env python3
"""Camera simulator for the LAN configuration protocol (one XML document per UDP datagram).

It plays one or more cameras, each on its own socket, answers every command as a camera does and
checks each request it receives with its own reading of the protocol (xml.etree, not the client's
reader). Every event is one JSON line on stdout, so a test can follow what the cameras saw and sent.

  lanconf.py serve CONFIG_JSON       play the cameras described by the JSON text
  lanconf.py check [opts] FILE...    validate request documents stored in files
  camsim.py --modules lanconf ...    one camera as a module of camsim (--lan-camera JSON,
                                     --lan-port, default 500; the serial number from --serial)

Camera description (all keys optional but bind):
  {"bind": "127.0.0.2", "alt_bind": "127.0.0.3", "sn": "SN1", "name": "Cam", "user": "admin",
   "password": "pw", "user_account": ["guest", "gpw"], "platform": "P1",
   "netstatus": "SIP Registration Succeeded", "networks": [{"essid": "home", "signal": "60"}],
   "config": {"CONFIG_A": "1"}, "ethernet": {"ipstatic": "no", ...}, "mode": "0",
   "status": {"model": "M1", "platform": null, ...}, "script": {"get/name status": [action, ...]}}
"status" adds to or, with null, takes out of the name-and-status reply's fields, and "search" does
the same for the search reply's description; "ethernet", "wifi" and "mode" are what "get ethernet",
"get wifi" and "get mode" answer, and the matching "set" commands change them; "config" holds the
general configuration entries by name: "get config" answers each entry asked for with its value
(an entry the camera has not got comes back without one), "set config" stores them.
With "admin_change": true, an accepted "set admin info" makes its "adminname" and "password" the
administrator account that later requests are checked against.
"search_filter": false answers every search, whatever serial number or MAC it asks for.
"expect_local_time": "YYYY-MM-DD hh:mm" refuses a "set time" whose seconds are not that local time
in the camera's zone (CONFIG_DATETIME_TIMEZONE), and logs each check as a "time-check" event.
"last_at": k marks the k-th answer of the survey (one per network of "networks") as the last one.
The config: {"port": 0, "cameras": [...]}. Port 0: the first camera picks a free port and the
others bind the same number on their own addresses.

A script key is "cmd/name" ("get/time", "set/config") or the cmd alone ("search ipcam",
"wlan scan", "auth admin", "test"); "key#n" ("get/config#2") scripts only the n-th request of that
key, the copies of one request (same tag) counting once. Each action sends one datagram (survey:
one network) after "delay" seconds; "result", "tag" ("other": another request's tag), "sn", "cmd",
"name", "direct", "dev_ver", "reboot", "charset" (each replaces the usual text; null leaves the
element out), "params" (false: no params element), "from" ("alt": from the alt_bind address),
"network" (survey index), "values" ({"CONFIG_A": "1"}: further entries of a "get config" answer, or
elements by name of a "set config" answer), "last", "repeat" and "interval" (send it again and again), "raw" (these
bytes instead), "drop" (send nothing), "delay_to" ({"10.77.0.10": 0.3}: a further delay for
answers to that client address).

Requests come in two layouts: the macOS client's (the declarations below, client version 1.0.0)
and the Windows library's (every line ended by CR LF, elements indented by tabs, client version
1.3.2, the handle's addresses in the envelope). Replies that carry params give result and reboot
after them, where the Windows library reads them.
"""
import base64
import heapq
import json
import re
import select
import socket
import sys
import time
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

DECL_SEARCH = b'<?xml version="1.0" encoding="UTF-8"?>\n'
DECL_WINDOWS = b'<?xml version="1.0" encoding="UTF-8"?>\r\n'
DECL_OTHER = b'<?xml version="1.0" encoding=" utf-8"?><ipcam>'
REPLY_DECL = '<?xml version="1.0" encoding="utf-8"?>'
ENVELOPE = ["auth", "client_version", "client_ipaddr", "client_mac", "gateway_ip", "gateway_mac", "tag", "cmd"]
AFTER_NAME = ["direct", "sn", "mac"]

BOOL = {"yes", "no"}
IP_RE = re.compile(r"^(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])(\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])){3}$")
MAC_RE = re.compile(r"^[0-9a-f]{2}(:[0-9a-f]{2}){5}$")
ANY_MAC_RE = re.compile(r"^[0-9A-Fa-f]{2}([:-][0-9A-Fa-f]{2}){5}$")
WIN_LINE_RE = re.compile(r"^(\t+)<([a-z][a-z0-9_]*)(?: ID=\"[1-9][0-9]*\")?>([^<>&]*)</\2>$")
NUM_RE = re.compile(r"^(0|-?[1-9][0-9]*)$")


def _num(lo, hi, allowed=None):
    def check(v):
        if not NUM_RE.match(v):
            return False
        n = int(v)
        return (n in allowed) if allowed else lo <= n <= hi
    return check


def _one_of(*values):
    return lambda v: v in values


def _addr(v):
    return v == "" or bool(IP_RE.match(v))


def _any(_v):
    return True


VALUE_CHECKS = {
    "enable": _one_of(*BOOL), "showtime": _one_of(*BOOL), "auheader": _one_of(*BOOL),
    "delayopt": _one_of(*BOOL), "allavailable": _one_of(*BOOL), "ipstatic": _one_of(*BOOL),
    "dnsstatic": _one_of(*BOOL),
    "format": _one_of("MPEG4", "H264"), "size": _one_of("160", "320", "640", "1280"),
    "fps": _num(1, 30), "quality": _num(1, 5), "luminance": _num(0, 255), "contrast": _num(0, 255),
    "saturation": _num(0, 255), "nightvision": _num(0, 2),
    "bandwidth": _num(0, 0, {0, 128, 192, 256, 384, 512, 768, 1024, 1536, 2048}),
    "ratecontrol": _one_of("bitrate", "quality"),
    "ipaddr": _addr, "netmask": _addr, "defaultgateway": _addr, "dns1": _addr, "dns2": _addr,
    "securityoption": _one_of("NONE", "WEP", "WPA-PSK"), "wepauth": _one_of("OpenSystem", "SharedKey"),
    "rtscts": lambda v: v == "off" or _num(1, 2347)(v),
    "fragment": lambda v: v == "off" or (_num(256, 2346)(v) and int(v) % 2 == 0),
    "bitrate": _one_of("-1", "1M", "2M", "5.5M", "11M", "6M", "9M", "12M", "18M", "24M", "36M", "48M", "54M"),
}

# (cmd, name) -> params children in order; None: no params element. "test" takes any name.
COMMANDS = {
    ("search ipcam", None): None,
    ("get", "name status"): None,
    ("set", "name"): ["name"],
    ("get", "video"): None,
    ("set", "video"): ["enable", "format", "size", "fps", "quality", "luminance", "contrast", "saturation",
                       "nightvision", "bandwidth", "ratecontrol", "showtime", "auheader", "delayopt"],
    ("get", "audio"): None,
    ("set", "audio"): ["enable", "allavailable"],
    ("get", "ethernet"): None,
    ("set", "ethernet"): ["ipstatic", "ipaddr", "netmask", "defaultgateway", "dnsstatic", "dns1", "dns2", "mac"],
    ("get", "wifi"): None,
    ("set", "wifi"): ["enable", "essid", "securityoption", "wepauth", "password", "rtscts", "fragment", "bitrate",
                      "ipstatic", "ipaddr", "netmask", "defaultgateway", "dnsstatic", "dns1", "dns2"],
    ("set", "restore config"): None,
    ("set", "restart system"): None,
    ("set", "format memory card"): None,
    ("wlan scan", None): None,
    ("get", "video rtpkey"): None,
    ("set", "video rtpkey"): ["security", "rtpkey"],
    ("auth admin", None): None,
    ("set", "admin info"): ["security", "adminname", "password"],
    ("auth user", None): None,
    ("set", "user info"): ["security", "username", "password"],
    ("get", "config"): "entries",
    ("set", "config"): "pairs",
    ("set", "restart http"): None,
    ("set", "restart video"): None,
    ("set", "restart snapshot"): None,
    ("get", "mode"): None,
    ("set", "mode"): ["mode"],
    ("set", "restore firmware"): None,
    ("get", "time"): None,
    ("set", "time"): ["time"],
    ("test", "*"): ["args"],
}
COMPACT = {("wlan scan", None), ("auth admin", None), ("auth user", None), ("get", "config"), ("set", "config")}


def command_key(cmd, name):
    if cmd == "test":
        return ("test", "*")
    return (cmd, name)


def _mac_layout(text, layout, key, cmd, vals):
    """The macOS client: its two declarations, its line breaks, version 1.0.0, no gateway."""
    errors = []
    if (layout == "search") != (cmd == "search ipcam"):
        errors.append("declaration of the wrong kind for %r" % cmd)
    if layout == "search" and not text.endswith("</ipcam>\n"):
        errors.append("search request must end with a line feed after </ipcam>")
    if layout == "other" and text.endswith("\n"):
        errors.append("request ends with a line feed")
    if key in COMPACT and "\n" in text:
        errors.append("%r is written without line breaks" % cmd)
    if key not in COMPACT and layout == "other" and "\n" not in text:
        errors.append("%r is written on lines" % cmd)
    if vals.get("client_version") != "1.0.0":
        errors.append("client_version %r" % vals.get("client_version"))
    ip = vals.get("client_ipaddr", "")
    if ip and not IP_RE.match(ip):
        errors.append("client_ipaddr %r" % ip)
    mac = vals.get("client_mac", "")
    if mac and not MAC_RE.match(mac):
        errors.append("client_mac %r" % mac)
    if bool(ip) != bool(mac):
        errors.append("client_ipaddr and client_mac come together")
    for e in ("gateway_ip", "gateway_mac"):
        if vals.get(e, "") != "":
            errors.append("%s not empty" % e)
    if cmd != "search ipcam" and vals.get("mac", "") != "":
        errors.append("mac must be empty outside the search")
    return errors


def _windows_layout(text, cmd, vals):
    """The Windows library: CR LF after every line, one element per line indented by tabs (two
    inside params), version 1.3.2, the caller's addresses in the envelope."""
    errors = []
    if not text.endswith("\r\n") or "\n" in text.replace("\r\n", ""):
        errors.append("lines must end with CR LF, the last one too")
    lines = text.split("\r\n")[:-1]
    if lines[1:3] != ["<ipcam>", "<operation>"] or lines[-2:] != ["</operation>", "</ipcam>"]:
        errors.append("ipcam and operation open and close on lines of their own")
    depth = 1
    for line in lines[3:-2]:
        if line in ("\t<params>", "\t</params>"):
            depth = 2 if line == "\t<params>" else 1
            continue
        m = WIN_LINE_RE.match(line)
        if not m or len(m.group(1)) != depth:
            errors.append("line %r" % line)
    if vals.get("client_version") != "1.3.2":
        errors.append("client_version %r" % vals.get("client_version"))
    if not IP_RE.match(vals.get("client_ipaddr", "")):
        errors.append("client_ipaddr %r" % vals.get("client_ipaddr"))
    if vals.get("gateway_ip", "") and not IP_RE.match(vals["gateway_ip"]):
        errors.append("gateway_ip %r" % vals["gateway_ip"])
    for e in ("client_mac", "gateway_mac", "mac"):
        if vals.get(e, "") and not ANY_MAC_RE.match(vals[e]):
            errors.append("%s %r" % (e, vals[e]))
    if cmd != "search ipcam" and not vals.get("sn"):
        errors.append("sn is empty")
    return errors


def check_request(data, expect_auth=None):
    """Checks one request datagram. Returns (errors, info); info has cmd, name, tag, sn, mac, auth,
    params (list of (element, attributes, text))."""
    errors = []
    info = {}
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        return ["not UTF-8"], info
    if data.startswith(DECL_SEARCH):
        layout = "search"
        body = text[len(DECL_SEARCH):]
    elif data.startswith(DECL_WINDOWS):
        layout = "windows"
        body = text[len(DECL_WINDOWS):]
    elif data.startswith(DECL_OTHER):
        layout = "other"
        body = text[len(DECL_OTHER) - len("<ipcam>"):]
    else:
        return ["declaration is none of those the clients write"], info
    try:
        root = ET.fromstring(body)
    except ET.ParseError as e:
        return ["not well-formed: %s" % e], info
    if root.tag != "ipcam":
        return ["root is not ipcam"], info
    ops = list(root)
    if len(ops) != 1 or ops[0].tag != "operation":
        return ["ipcam must hold exactly one operation"], info
    op = ops[0]
    kids = list(op)
    names = [k.tag for k in kids]
    vals = {k.tag: (k.text or "") for k in kids if len(k) == 0}
    cmd = vals.get("cmd", "")
    has_name = "name" in names
    name = vals.get("name") if has_name else None
    info.update(cmd=cmd, name=name, tag=vals.get("tag"), sn=vals.get("sn"), mac=vals.get("mac"),
                auth=vals.get("auth"), params=[], layout=layout)
    key = command_key(cmd, name)
    if key not in COMMANDS:
        return ["unknown command %r/%r" % (cmd, name)], info
    wanted_params = COMMANDS[key]
    if layout == "windows" and key == ("set", "wifi"):
        # The Windows library sends the MAC address the camera last reported back with the rest.
        wanted_params = wanted_params + ["mac"]
    want = ENVELOPE + (["name"] if name is not None else []) + AFTER_NAME + (["params"] if wanted_params else [])
    if names != want:
        errors.append("elements %s, expected %s" % (names, want))
    if layout == "windows":
        errors += _windows_layout(text, cmd, vals)
    else:
        errors += _mac_layout(text, layout, key, cmd, vals)
    tag = vals.get("tag", "")
    if not re.match(r"^(0|[1-9][0-9]*)$", tag) or int(tag) > 65534:
        errors.append("tag %r" % tag)
    if vals.get("direct") != "0":
        errors.append("direct %r" % vals.get("direct"))
    auth = vals.get("auth", "")
    if cmd == "search ipcam":
        if auth:
            errors.append("search carries credentials")
    else:
        try:
            plain = base64.b64decode(auth, validate=True).decode("utf-8")
            if ":" not in plain:
                errors.append("auth has no colon")
            info["credentials"] = plain
            if expect_auth is not None and plain != expect_auth:
                errors.append("auth is %r, expected %r" % (plain, expect_auth))
        except Exception:
            errors.append("auth is not Base64 of UTF-8")
    # params
    params_el = [k for k in kids if k.tag == "params"]
    if params_el:
        children = list(params_el[0])
        info["params"] = [(c.tag, dict(c.attrib), c.text or "") for c in children]
        for c in children:
            if len(c):
                errors.append("params child %s has children" % c.tag)
        if wanted_params == "entries":
            if not children:
                errors.append("no entry")
            for i, c in enumerate(children, 1):
                if c.tag != "entry" or c.attrib != {"ID": str(i)} or not (c.text or ""):
                    errors.append("entry %d: %s %s %r" % (i, c.tag, c.attrib, c.text))
        elif wanted_params == "pairs":
            if not children or len(children) % 2:
                errors.append("entries and values do not pair")
            for i in range(0, len(children) - 1, 2):
                e, v, n = children[i], children[i + 1], str(i // 2 + 1)
                if e.tag != "entry" or v.tag != "value" or e.attrib != {"ID": n} or v.attrib != {"ID": n}:
                    errors.append("pair %s: %s %s / %s %s" % (n, e.tag, e.attrib, v.tag, v.attrib))
            errors += alarm_errors(key, info["params"])
        else:
            got = [c.tag for c in children]
            if got != wanted_params:
                errors.append("params %s, expected %s" % (got, wanted_params))
            for c in children:
                if c.attrib:
                    errors.append("params child %s has attributes" % c.tag)
                check = VALUE_CHECKS.get(c.tag, _any)
                if key in (("set", "ethernet"), ("set", "wifi")) and c.tag == "mac":
                    check = lambda v: v == "" or bool(ANY_MAC_RE.match(v))
                # The Windows library sends a setting it holds no value for as an empty element.
                if layout == "windows" and key == ("set", "wifi") and not c.text:
                    continue
                if not check(c.text or ""):
                    errors.append("value of %s: %r" % (c.tag, c.text))
    return errors, info


# ----------------------------------------------------------------------------- the alarm family

# The 39 entries of a camera's alarm settings, with the values a camera takes and what it holds
# before anyone sets them. A "set config" that gives one of them another value is an error of the
# request; a description with "alarm": true gives the camera the whole family ("config" still
# replaces single entries).
_DIGITS_RE = re.compile(r"^[0-9]+$")
_ALARM_BOOL = _one_of(*BOOL)
_ALARM_DIGITS = lambda v: bool(_DIGITS_RE.match(v))


def _alarm_range(lo, hi):
    # Digits alone, leading zeros too ("00"), as the camera reads them.
    return lambda v: _ALARM_DIGITS(v) and lo <= int(v) <= hi


_ALARM_HOUR, _ALARM_MINUTE = _alarm_range(0, 23), _alarm_range(0, 59)
_ALARM_SIZES = _one_of("256", "512", "1024", "1536", "2048", "0")
ALARM_ENTRIES = [
    ("CONFIG_ALARM_ENABLE", _ALARM_BOOL, "no"),
    ("CONFIG_DIDO_OUTPUTENABLE", _ALARM_BOOL, "no"),
    ("CONFIG_DIDO_OUTPUTDURATION", _ALARM_DIGITS, "5"),
    ("CONFIG_ALARM_BYDIDO", _ALARM_BOOL, "no"),
    ("CONFIG_DIDO_INPUTACTIVELEVEL", _one_of("0", "1"), "0"),
    ("CONFIG_DIDO_ALARM_INTERVAL", _ALARM_DIGITS, "30"),
    ("CONFIG_DIDO_BEGINHOUR", _ALARM_HOUR, "0"),
    ("CONFIG_DIDO_BEGINMIN", _ALARM_MINUTE, "0"),
    ("CONFIG_DIDO_ENDHOUR", _ALARM_HOUR, "23"),
    ("CONFIG_DIDO_ENDMIN", _ALARM_MINUTE, "59"),
    ("CONFIG_ALARM_BYMOTION", _ALARM_BOOL, "no"),
    ("CONFIG_MOTION_SENSITIVITY", _alarm_range(0, 10), "5"),
    ("CONFIG_MOTION_ALARM_INTERVAL", _ALARM_DIGITS, "30"),
    ("CONFIG_MOTION_BEGINHOUR", _ALARM_HOUR, "0"),
    ("CONFIG_MOTION_BEGINMIN", _ALARM_MINUTE, "0"),
    ("CONFIG_MOTION_ENDHOUR", _ALARM_HOUR, "23"),
    ("CONFIG_MOTION_ENDMIN", _ALARM_MINUTE, "59"),
    ("CONFIG_MOTION_LEFT_POS", _alarm_range(0, 100), "0"),
    ("CONFIG_MOTION_TOP_POS", _alarm_range(0, 100), "0"),
    ("CONFIG_MOTION_RIGHT_POS", _alarm_range(0, 100), "100"),
    ("CONFIG_MOTION_BOTTOM_POS", _alarm_range(0, 100), "100"),
    ("CONFIG_SNAPSHOT_VIDEOENABLE", _ALARM_BOOL, "no"),
    ("CONFIG_SNAPSHOT_IMAGEENABLE", _ALARM_BOOL, "no"),
    ("CONFIG_SNAPSHOT_BYMOTION", _ALARM_BOOL, "no"),
    ("CONFIG_SNAPSHOT_BYDIDO", _ALARM_BOOL, "no"),
    ("CONFIG_SNAPSHOT_VIDEO_PREALARM", _one_of("3", "5", "10"), "5"),
    ("CONFIG_SNAPSHOT_VIDEO_POSTALARM", _one_of("3", "5", "10"), "5"),
    ("CONFIG_SNAPSHOT_VIDEO_MAXSIZE", _ALARM_SIZES, "1024"),
    ("CONFIG_SNAPSHOT_IMAGE_WIDTH", _one_of("1280", "640", "320", "160"), "640"),
    ("CONFIG_SNAPSHOT_IMAGE_HEIGHT", _one_of("720", "480", "360", "240", "128", "120", "112"), "480"),
    ("CONFIG_SNAPSHOT_IMAGE_QUALITY", _alarm_range(1, 5), "3"),
    ("CONFIG_SNAPSHOT_INPUTOSDENABLE", _ALARM_BOOL, "yes"),
    ("CONFIG_SNAPSHOT_IMAGE_PREALARM", _one_of("1", "2", "3"), "1"),
    ("CONFIG_SNAPSHOT_IMAGE_POSTALARM", _one_of("1", "2", "3"), "1"),
    ("CONFIG_SNAPSHOT_IMAGE_MAXSIZE", _ALARM_SIZES, "512"),
    ("CONFIG_IMAGE_SAVE_STOPONOUTOFSPACE", _ALARM_BOOL, "no"),
    ("CONFIG_IMAGE_SAVE_OVERWRITEONOUTOFSPACE", _ALARM_BOOL, "yes"),
    ("CONFIG_IMAGE_SEND_BYFTP", _ALARM_BOOL, "no"),
    ("CONFIG_IMAGE_SEND_BYEMAIL", _ALARM_BOOL, "no"),
]
ALARM_CHECKS = {name: check for name, check, _ in ALARM_ENTRIES}
ALARM_DEFAULTS = {name: default for name, _, default in ALARM_ENTRIES}


def alarm_errors(key, params):
    """The alarm entries of a "set config" whose values a camera refuses."""
    if key != ("set", "config"):
        return []
    errors = []
    for i in range(0, len(params) - 1, 2):
        name, value = params[i][2], params[i + 1][2]
        check = ALARM_CHECKS.get(name) or MAIL_CHECKS.get(name)
        if check and not check(value):
            errors.append("value of %s: %r" % (name, value))
    return errors


def alarm_config(desc):
    """The configuration entries a camera starts with: the alarm family when asked for, then its own."""
    config = dict(ALARM_DEFAULTS) if desc.get("alarm") else {}
    if desc.get("mail"):
        config.update(MAIL_DEFAULTS)
    config.update(desc.get("config", {}))
    return config


# ----------------------------------------------------------------------------- the FTP and SMTP entries

# Where a camera uploads its alarm pictures and how it mails them: the entries with the values a
# camera takes and what it holds at first. A description with "mail": true gives the camera all of
# them (after the alarm family; "config" still overrides). A text holds none of the characters the
# protocol refuses; a port is 1 to 65535; recipients are addresses joined by ";" without blanks.
_MAIL_FORBIDDEN = set("'\"<>&$")
_MAIL_TEXT = lambda v: len(v) <= 127 and not (set(v) & _MAIL_FORBIDDEN)
_MAIL_PORT = lambda v: v == "" or (_ALARM_DIGITS(v) and 1 <= int(v) <= 65535)
_MAIL_ADDRESS_RE = re.compile(r"^[A-Za-z0-9_.+-]+@[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?"
                              r"(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)+$")
_MAIL_ADDRESS = lambda v: v == "" or bool(_MAIL_ADDRESS_RE.match(v))
_MAIL_RECIPIENTS = lambda v: v == "" or all(_MAIL_ADDRESS_RE.match(p) for p in v.split(";"))
MAIL_ENTRIES = [
    ("CONFIG_FTP_SERVER", _MAIL_TEXT, ""),
    ("CONFIG_FTP_PORT", _MAIL_PORT, "21"),
    ("CONFIG_FTP_USERNAME", _MAIL_TEXT, ""),
    ("CONFIG_FTP_PASSWORD", _MAIL_TEXT, ""),
    ("CONFIG_FTP_UPLOADDIR", _MAIL_TEXT, "/"),
    ("CONFIG_EMAIL_SMTP_SERVER", _MAIL_TEXT, ""),
    ("CONFIG_EMAIL_SMTP_PORT", _MAIL_PORT, "25"),
    ("CONFIG_EMAIL_RECV_ADDR", _MAIL_RECIPIENTS, ""),
    ("CONFIG_EMAIL_SEND_NAME", _MAIL_TEXT, ""),
    ("CONFIG_EMAIL_SEND_ADDR", _MAIL_ADDRESS, ""),
    ("CONFIG_EMAIL_SMTP_AUTH", _ALARM_BOOL, "no"),
    ("CONFIG_EMAIL_SEND_LOGIN", _MAIL_TEXT, ""),
    ("CONFIG_EMAIL_SEND_PASSWORD", _MAIL_TEXT, ""),
    ("CONFIG_EMAIL_SMTP_SECURITY", _ALARM_BOOL, "no"),
]
MAIL_CHECKS = {name: check for name, check, _ in MAIL_ENTRIES}
MAIL_DEFAULTS = {name: default for name, _, default in MAIL_ENTRIES}


# ----------------------------------------------------------------------------- replies

def element(name, text):
    return "<%s>%s</%s>" % (name, escape(text), name)


AFTER_PARAMS = ("result", "reboot")  # written after params when there are params

# The name-and-status reply's params besides the name; "status" in a camera description adds to
# them or, with null, takes one out.
STATUS_FIELDS = [("status", "ok"), ("netstatus", "SIP Registration Failed"), ("model", "M1"),
                 ("hardversion", "H1.0"), ("currentversion", "2.1.0"), ("factoryversion", "2.0.0"),
                 ("intversion", "2.1.0.7"), ("oemid", "0"), ("manufacturer", "Maker"), ("custom", ""),
                 ("mode", "0"), ("platform", "P1"), ("hwcaps", "0x1F")]
ETHERNET_FIELDS = [("ipstatic", "no"), ("ipaddr", "192.168.1.20"), ("netmask", "255.255.255.0"),
                   ("defaultgateway", "192.168.1.1"), ("dnsstatic", "no"), ("dns1", "192.168.1.1"),
                   ("dns2", ""), ("mac", "0a:1b:2c:3d:4e:5f"), ("dhcpuptime", "3600"),
                   ("currenttime", "1700000000"), ("ethflags", "0x3")]
WIFI_FIELDS = [("enable", "yes"), ("essid", "home"), ("securityoption", "WPA-PSK"), ("wepauth", "OpenSystem"),
               ("password", "k3y"), ("rtscts", "off"), ("fragment", "off"), ("bitrate", "-1"), ("ipstatic", "no"),
               ("ipaddr", "192.168.2.20"), ("netmask", "255.255.255.0"), ("defaultgateway", "192.168.2.1"),
               ("dnsstatic", "no"), ("dns1", "192.168.2.1"), ("dns2", ""), ("mac", "0a:1b:2c:3d:4e:60"),
               ("dhcpuptime", "1800"), ("currenttime", "1700000000"), ("wififlags", "0x1")]
WIFI_READ_ONLY = ("mac", "dhcpuptime", "currenttime", "wififlags")
DEFAULT_MAC = "0a:1b:2c:3d:4e:5f"


def reply_doc(fields, params=None):
    out = [REPLY_DECL, "<ipcam>\n<operation>\n"]
    later = []
    for k, v in fields:
        if params is not None and k in AFTER_PARAMS:
            later.append((k, v))
        else:
            out.append(element(k, v) + "\n")
    if params is not None:
        out.append("<params>\n")
        for p in params:
            out.append(p + "\n")
        out.append("</params>\n")
    for k, v in later:
        out.append(element(k, v) + "\n")
    out.append("</operation>\n</ipcam>\n")
    return "".join(out).encode("utf-8")


class Camera:
    def __init__(self, desc):
        self.desc = desc
        self.sn = desc.get("sn", "SN0001")
        self.name = desc.get("name", "Camera")
        self.ethernet = dict(ETHERNET_FIELDS)
        self.ethernet.update(desc.get("ethernet", {}))
        self.wifi = dict(WIFI_FIELDS)
        self.wifi.update(desc.get("wifi", {}))
        self.mode = desc.get("mode", "0")
        self.time = desc.get("time", "1700000000")
        self.config = alarm_config(desc)
        self.tags = {}  # script key -> the request tags seen, in order
        self.sock = None
        self.alt = None

    def envelope(self, info, result, action):
        tag = info.get("tag") or ""
        if action.get("tag") == "other":
            tag = str((int(tag or 0) + 1) % 65535)
        elif "tag" in action:
            tag = action["tag"]
        fields = [("result", action.get("result", result)), ("tag", tag), ("cmd", action.get("cmd", info.get("cmd") or ""))]
        if info.get("name") is not None or "name" in action:
            fields.append(("name", action.get("name", info.get("name"))))
        fields += [("direct", action.get("direct", "1")), ("sn", action.get("sn", self.sn)),
                   ("dev_ver", action.get("dev_ver", "2.1.0")), ("reboot", action.get("reboot", "no")),
                   ("charset", action.get("charset", "utf-8"))]
        return [(k, v) for k, v in fields if v is not None]

    def status_params(self):
        fields = dict(STATUS_FIELDS)
        fields["netstatus"] = self.desc.get("netstatus", fields["netstatus"])
        fields.update(self.desc.get("status", {}))
        return [element("name", self.name)] + [element(k, v) for k, v in fields.items() if v is not None]

    def search_params(self):
        d = self.desc
        fields = {"sn": self.sn, "name": self.name, "mac": d.get("mac", DEFAULT_MAC), "model": d.get("model", "M1"),
                  "platform": d.get("platform", "P1"), "netstatus": d.get("netstatus", "SIP Registration Failed"),
                  "ethip": d.get("bind", ""), "wifiip": "", "port": "80", "rtp": "554"}
        fields.update(d.get("search", {}))
        return [element(k, v) for k, v in fields.items() if v is not None]

    def credentials_ok(self, info):
        cred = info.get("credentials")
        if info["cmd"] == "auth user":
            u = self.desc.get("user_account", ["guest", "guest"])
            return cred == "%s:%s" % (u[0], u[1])
        return cred == "%s:%s" % (self.desc.get("user", "admin"), self.desc.get("password", "admin"))

    def default_actions(self, key):
        if key == "wlan scan":
            nets = self.desc.get("networks", [])
            last = int(self.desc.get("last_at", len(nets)))
            return [{"network": i, "last": "1" if i == last - 1 else "0"} for i in range(len(nets))]
        return [{}]

    def make(self, info, action):
        """The datagram of one action, or None."""
        if action.get("drop"):
            return None
        if "raw" in action:
            return action["raw"].encode("utf-8", "surrogateescape")
        cmd, name = info["cmd"], info.get("name")
        result = "0"
        if cmd != "search ipcam" and not self.credentials_ok(info):
            result = "2"
        fields = self.envelope(info, result, action)
        if cmd == "search ipcam":
            params = None if action.get("params") is False else self.search_params()
            return reply_doc(fields, params)
        if cmd == "wlan scan":
            nets = self.desc.get("networks", [])
            i = action.get("network", 0)
            if not nets:
                return reply_doc(fields, [])
            net = nets[i % len(nets)]
            dev = "<device ID=\"%s\">%s%s</device>" % (
                net.get("ID", str(i + 1)), "".join(element(k, v) for k, v in net.items() if k != "ID"),
                element("last", action.get("last", "0")))
            return reply_doc(fields, [element("count", str(len(nets))), dev])
        if result != "0":
            return reply_doc(fields)
        values = dict((p[0], p[2]) for p in info["params"])
        params = None
        if (cmd, name) == ("get", "name status"):
            params = self.status_params()
        elif (cmd, name) == ("set", "name"):
            self.name = values.get("name", self.name)
        elif cmd in ("get", "set") and name == "ethernet":
            if cmd == "set":
                self.ethernet.update(values)
            # Both answers carry the settings: the Windows library takes no ethernet reply without params.
            params = [element(k, v) for k, v in self.ethernet.items() if v is not None]
        elif cmd in ("get", "set") and name == "wifi":
            if cmd == "set":
                self.wifi.update((k, v) for k, v in values.items() if k not in WIFI_READ_ONLY)
            # Both answers carry the settings: the Windows library takes no wifi reply without params.
            params = [element(k, v) for k, v in self.wifi.items() if v is not None]
        elif (cmd, name) == ("get", "mode"):
            params = [element("mode", self.mode)]
        elif (cmd, name) == ("set", "mode"):
            self.mode = values.get("mode", self.mode)
        elif (cmd, name) == ("get", "time"):
            params = [element("time", self.time)]
        elif (cmd, name) == ("set", "time"):
            if action.get("result", "0") == "0":  # a refused clock is not kept
                self.time = values.get("time", self.time)
        elif (cmd, name) == ("set", "admin info") and self.desc.get("admin_change") and \
                action.get("result", result) == "0":
            # The new administrator account: later requests must carry it.
            self.desc["user"] = values.get("adminname", self.desc.get("user", "admin"))
            self.desc["password"] = values.get("password", self.desc.get("password", "admin"))
        elif (cmd, name) == ("set", "config"):
            pairs = info["params"]
            for i in range(0, len(pairs) - 1, 2):
                self.config[pairs[i][2]] = pairs[i + 1][2]
        elif (cmd, name) == ("get", "config"):
            conf = self.config
            params = []
            for el, attrs, text in info["params"]:
                params.append('<entry ID="%s">%s</entry>' % (attrs.get("ID", ""), escape(text)))
                if text in conf:
                    params.append('<value ID="%s">%s</value>' % (attrs.get("ID", ""), escape(conf[text])))
        if name == "config" and "values" in action:
            # More than the camera usually answers: further entries of a read, named elements of a write.
            params = params or []
            first = sum(1 for p in params if p.startswith("<entry")) + 1
            for i, (k, v) in enumerate(action["values"].items(), first):
                params.append('<entry ID="%d">%s</entry><value ID="%d">%s</value>' % (i, escape(k), i, escape(v))
                              if cmd == "get" else element(k, v))
        if action.get("params") is False:
            params = None
        return reply_doc(fields, params)

    def check_local_time(self, info, actions, emit):
        """"expect_local_time": "YYYY-MM-DD hh:mm": the seconds of a "set time" must give that local
        time in the camera's zone (CONFIG_DATETIME_TIMEZONE when it is set); other seconds are refused
        with result 1, and every check is logged as a "time-check" event."""
        import datetime
        values = dict((p[0], p[2]) for p in info["params"])
        zone = int(self.config.get("CONFIG_DATETIME_TIMEZONE", "0") or "0")
        try:
            seconds = int(values.get("time", ""))
            local = (datetime.datetime(1970, 1, 1) + datetime.timedelta(seconds=seconds + zone * 3600))
            shown = local.strftime("%Y-%m-%d %H:%M")
        except (ValueError, OverflowError):
            seconds, shown = None, ""
        ok = shown == self.desc["expect_local_time"]
        emit({"event": "time-check", "camera": self.sn, "seconds": seconds, "zone": zone, "local": shown, "ok": ok})
        return actions if ok else [{"result": "1"}]

    def handle(self, data, addr, emit):
        """Checks one request and returns what to send: (delay, socket, datagram, key) tuples."""
        errors, info = check_request(data)
        emit({"event": "request", "camera": self.sn, "ok": not errors, "errors": errors,
              "cmd": info.get("cmd"), "name": info.get("name"), "tag": info.get("tag"),
              "sn": info.get("sn"), "from": "%s:%d" % addr, "params": info.get("params", []),
              "layout": info.get("layout"), "raw": base64.b64encode(data).decode("ascii")})
        if errors:
            return []
        cmd, name = info["cmd"], info.get("name")
        if cmd == "search ipcam" and self.desc.get("search_filter", True):
            if (info.get("sn") or "") not in ("", self.sn):
                return []
            if (info.get("mac") or "") not in ("", self.desc.get("mac", DEFAULT_MAC)):
                return []
        if cmd == "wlan scan" and (info.get("sn") or "") != self.sn:
            return []
        key = cmd if name is None or cmd == "test" else "%s/%s" % (cmd, name)
        # Copies of one request share its tag: "key#n" scripts the n-th request of that key.
        tags = self.tags.setdefault(key, [])
        if info.get("tag") not in tags:
            tags.append(info.get("tag"))
        script = self.desc.get("script", {})
        actions = script.get("%s#%d" % (key, tags.index(info.get("tag")) + 1),
                             script.get(key, self.default_actions(key)))
        if (cmd, name) == ("set", "time") and "expect_local_time" in self.desc:
            actions = self.check_local_time(info, actions, emit)
        out = []
        for action in actions:
            dg = self.make(info, action)
            if dg is None:
                continue
            src = self.alt if action.get("from") == "alt" and self.alt else self.sock
            further = float(action.get("delay_to", {}).get(addr[0], 0))
            for k in range(int(action.get("repeat", 1))):
                delay = float(action.get("delay", 0)) + further + k * float(action.get("interval", 0))
                out.append((delay, src, dg, key))
        return out


def emit(event):
    sys.stdout.write(json.dumps(event, sort_keys=True) + "\n")
    sys.stdout.flush()


def send(src, dg, addr, key, emit):
    try:
        src.sendto(dg, addr)
        emit({"event": "sent", "to": "%s:%d" % addr, "key": key, "from": "%s:%d" % src.getsockname()})
    except OSError as e:
        emit({"event": "send-failed", "error": str(e)})


# ----------------------------------------------------------------------------- camsim module

def add_arguments(parser):
    parser.add_argument("--lan-port", type=int, default=500, help="LAN configuration port")
    parser.add_argument("--lan-camera", default="{}", help="JSON camera description (see lanconf.py)")


class Handler:
    """The LAN configuration protocol as a module of camsim.py: one camera on --lan-port."""

    def __init__(self, args, log):
        import threading
        self.threading = threading
        desc = json.loads(args.lan_camera)
        desc.setdefault("sn", args.serial)
        desc.setdefault("bind", "0.0.0.0")
        self.cam = Camera(desc)
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        s.bind((desc["bind"], args.lan_port))
        self.cam.sock = s
        if desc.get("alt_bind"):
            self.cam.alt = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.cam.alt.bind((desc["alt_bind"], 0))
        self.emit = lambda event: log("lanconf", event.get("event", ""), json.dumps(event, sort_keys=True))

    def sockets(self):
        return [(self.cam.sock, self.on_datagram)]

    def on_datagram(self, sock):
        data, addr = sock.recvfrom(65535)
        for delay, src, dg, key in self.cam.handle(data, addr, self.emit):
            if delay <= 0:
                send(src, dg, addr, key, self.emit)
            else:
                t = self.threading.Timer(delay, send, (src, dg, addr, key, self.emit))
                t.daemon = True
                t.start()


def serve(config):
    cams = [Camera(c) for c in config.get("cameras", [])]
    wanted = int(config.get("port", 0))
    # With port 0 every camera takes the number the first one got; retry when another program
    # holds that number on one of the other addresses.
    for _attempt in range(50):
        port, socks, ok = wanted, {}, True
        for cam in cams:
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
            try:
                s.bind((cam.desc["bind"], port))
            except OSError:
                s.close()
                ok = False
                break
            port = s.getsockname()[1]
            cam.sock = s
            socks[s.fileno()] = cam
        if ok:
            break
        for cam in cams:
            if cam.sock:
                cam.sock.close()
                cam.sock = None
        if wanted:
            raise SystemExit("cannot bind port %d" % wanted)
    for cam in cams:
        if cam.desc.get("alt_bind"):
            cam.alt = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            cam.alt.bind((cam.desc["alt_bind"], 0))
    emit({"event": "ready", "port": port})
    pending = []  # heap of (when, seq, camera, datagram, address, description)
    seq = 0
    while True:
        now = time.monotonic()
        timeout = max(0.0, pending[0][0] - now) if pending else 1.0
        readable, _, _ = select.select([c.sock for c in cams], [], [], min(timeout, 1.0))
        for s in readable:
            cam = socks[s.fileno()]
            data, addr = s.recvfrom(65535)
            t0 = time.monotonic()
            for delay, src, dg, key in cam.handle(data, addr, emit):
                seq += 1
                heapq.heappush(pending, (t0 + delay, seq, src, dg, addr, key))
        now = time.monotonic()
        while pending and pending[0][0] <= now:
            _, _, src, dg, addr, key = heapq.heappop(pending)
            send(src, dg, addr, key, emit)


def main(argv):
    if len(argv) >= 2 and argv[1] == "serve":
        serve(json.loads(argv[2]))
        return 0
    if len(argv) >= 2 and argv[1] == "check":
        files = argv[2:]
        expect = None
        if files and files[0].startswith("--auth="):
            expect = files[0][len("--auth="):]
            files = files[1:]
        bad = 0
        for f in files:
            with open(f, "rb") as fh:
                errors, info = check_request(fh.read(), expect)
            if errors:
                bad += 1
                print("%s: %s" % (f, "; ".join(errors)))
        print("checked %d requests, %d bad" % (len(files), bad))
        return 1 if bad or not files else 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
