# What the fake social services share: the test's script (store/config.json), the request log
# (store/requests.log, one JSON object a line, written before anything is answered), answers,
# and the OAuth 1.0a check, done by oauthlib rather than by code of ours.
import json
import os
import sys
import time
from types import SimpleNamespace
from urllib.parse import parse_qsl, urlsplit

STORE = os.path.join(os.environ.get("DOCUMENT_ROOT", "."), "..", "store")


def config(service):
    try:
        with open(os.path.join(STORE, "config.json")) as f:
            return json.load(f).get(service, {})
    except (OSError, ValueError):
        return {}


def request():
    method = os.environ.get("REQUEST_METHOD", "GET")
    body = ""
    if method == "POST":
        n = int(os.environ.get("CONTENT_LENGTH", "0") or "0")
        body = sys.stdin.buffer.read(min(n, 65536)).decode("utf-8", "replace")
    uri = "http://" + os.environ.get("HTTP_HOST", "") + os.environ.get("REQUEST_URI", "")
    query = os.environ.get("QUERY_STRING", "")
    req = SimpleNamespace(method=method, uri=uri, path=urlsplit(uri).path, query=query,
                          q=dict(parse_qsl(query, keep_blank_values=True)),
                          body=body, form=dict(parse_qsl(body, keep_blank_values=True)),
                          auth=os.environ.get("HTTP_AUTHORIZATION", ""))
    return req


def log(req, service, verdict):
    entry = {"service": service, "method": req.method, "path": req.path, "query": req.query, "body": req.body,
             "auth": req.auth, "verdict": verdict}
    with open(os.path.join(STORE, "requests.log"), "a") as f:
        f.write(json.dumps(entry) + "\n")


def delay(cfg):
    d = float(cfg.get("delay", 0))
    if 0 < d <= 10:
        time.sleep(d)


def answer(status, body="", headers=(), ctype="text/html"):
    out = "Status: " + status + "\r\n"
    for h in headers:
        out += h + "\r\n"
    out += "Content-Type: " + ctype + "\r\n\r\n" + body
    sys.stdout.write(out)
    sys.stdout.flush()


def page(title, body=""):
    return "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>"


def oauth1_check(req, consumer_key, consumer_secret, token_secret, expect):
    """'ok' or why the request's OAuth 1.0a signature or parameters are refused."""
    from oauthlib.oauth1.rfc5849 import signature, utils
    if not req.auth.startswith("OAuth "):
        return "no OAuth header"
    try:
        oauth = {k: utils.unescape(v) for k, v in utils.parse_authorization_header(req.auth)}
        params = signature.collect_parameters(uri_query=req.query, body=req.body,
                                              headers={"Authorization": req.auth},
                                              exclude_oauth_signature=True, with_realm=False)
    except Exception as e:  # a header oauthlib cannot read is a refusal, not a crash
        return "unreadable: %s" % e
    if oauth.get("oauth_consumer_key") != consumer_key:
        return "wrong consumer key"
    if oauth.get("oauth_signature_method") != "HMAC-SHA1":
        return "wrong signature method"
    if "realm" in oauth and oauth["realm"] != "":
        return "realm not empty"
    try:
        if abs(int(oauth.get("oauth_timestamp", "0")) - time.time()) > 600:
            return "stale timestamp"
    except ValueError:
        return "bad timestamp"
    nonce = oauth.get("oauth_nonce", "")
    if len(nonce) < 16:
        return "short nonce"
    seen_path = os.path.join(STORE, "nonces")
    seen = open(seen_path).read().split() if os.path.exists(seen_path) else []
    if nonce in seen:
        return "nonce used before"
    with open(seen_path, "a") as f:
        f.write(nonce + "\n")
    for k, v in expect.items():
        if oauth.get(k) != v:
            return "wrong " + k
    r = SimpleNamespace(params=params, uri=req.uri, http_method=req.method,
                        signature=oauth.get("oauth_signature", ""))
    if not signature.verify_hmac_sha1(r, consumer_secret, token_secret):
        return "bad signature"
    return "ok"


# ---- Posting: raw bodies, multipart forms and the files they carry ----------------------------

def raw_request(limit=16 << 20):
    """The request with its body as bytes (pictures are not text), up to limit bytes."""
    method = os.environ.get("REQUEST_METHOD", "GET")
    body = b""
    if method == "POST":
        n = int(os.environ.get("CONTENT_LENGTH", "0") or "0")
        body = sys.stdin.buffer.read(min(n, limit))
    uri = "http://" + os.environ.get("HTTP_HOST", "") + os.environ.get("REQUEST_URI", "")
    query = os.environ.get("QUERY_STRING", "")
    return SimpleNamespace(method=method, uri=uri, path=urlsplit(uri).path, query=query,
                           q=dict(parse_qsl(query, keep_blank_values=True)), raw=body,
                           ctype=os.environ.get("CONTENT_TYPE", ""), auth=os.environ.get("HTTP_AUTHORIZATION", ""))


def multipart(req):
    """name -> (filename or None, content type or None, bytes); None when the body is no
    well-formed multipart/form-data body of the boundary its Content-Type names."""
    ctype = req.ctype
    if not ctype.startswith("multipart/form-data; boundary="):
        return None
    boundary = ctype.split("boundary=", 1)[1].encode()
    body = req.raw
    if not body.endswith(b"--" + boundary + b"--\r\n"):
        return None
    fields = {}
    for chunk in body.split(b"--" + boundary)[1:-1]:
        if not chunk.startswith(b"\r\n") or not chunk.endswith(b"\r\n"):
            return None
        head, sep, value = chunk[2:-2].partition(b"\r\n\r\n")
        if not sep:
            return None
        name = filename = ctype = None
        for line in head.decode("utf-8", "replace").split("\r\n"):
            if line.startswith("Content-Disposition: form-data; "):
                for part in line[len("Content-Disposition: form-data; "):].split("; "):
                    k, _, v = part.partition("=")
                    if k == "name":
                        name = v.strip('"')
                    elif k == "filename":
                        filename = v.strip('"')
            elif line.startswith("Content-Type: "):
                ctype = line[len("Content-Type: "):]
        if name is None:
            return None
        fields[name] = (filename, ctype, value)
    return fields


def text(fields, name):
    f = fields.get(name)
    return None if f is None or f[0] is not None else f[2].decode("utf-8", "replace")


def keep(name, data):
    with open(os.path.join(STORE, name), "wb") as f:
        f.write(data)


def log_post(req, service, verdict, fields):
    """The request log's line for a post: its text fields, and of its files the name, type and size."""
    shown = {}
    for k, (filename, ctype, value) in (fields or {}).items():
        shown[k] = value.decode("utf-8", "replace") if filename is None else \
            {"filename": filename, "type": ctype, "size": len(value)}
    entry = {"service": service, "method": req.method, "path": req.path, "query": req.query, "fields": shown,
             "auth": req.auth, "verdict": verdict}
    with open(os.path.join(STORE, "requests.log"), "a") as f:
        f.write(json.dumps(entry) + "\n")
