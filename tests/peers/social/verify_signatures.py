#!/usr/bin/python3
# Checks OAuth 1.0a requests signed by our signer with oauthlib: one JSON object a line
# (method, uri, body, authorization, consumer_secret, token_secret). Prints "N passed, N failed"
# and the first failures; exits 1 when any fails.
import json
import sys
from types import SimpleNamespace
from urllib.parse import urlsplit

from oauthlib.oauth1.rfc5849 import signature, utils

passed = failed = 0
for line in open(sys.argv[1], encoding="utf-8"):
    r = json.loads(line)
    try:
        oauth = {k: utils.unescape(v) for k, v in utils.parse_authorization_header(r["authorization"])}
        params = signature.collect_parameters(uri_query=urlsplit(r["uri"]).query, body=r["body"],
                                              headers={"Authorization": r["authorization"]},
                                              exclude_oauth_signature=True, with_realm=False)
        req = SimpleNamespace(params=params, uri=r["uri"], http_method=r["method"],
                              signature=oauth["oauth_signature"])
        ok = signature.verify_hmac_sha1(req, r["consumer_secret"], r["token_secret"])
    except Exception as e:
        ok = False
        print("error:", e, r["uri"][:80])
    if ok:
        passed += 1
    else:
        failed += 1
        if failed <= 3:
            print("refused:", r["method"], r["uri"][:120])
print("%d passed, %d failed" % (passed, failed))
sys.exit(1 if failed else 0)
