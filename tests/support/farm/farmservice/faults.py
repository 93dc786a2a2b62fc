"""Per-path misbehaviour that tests switch on through the control interface.

A rule: {"path": "/api/job/info" (or "*"), "method": optional, "mode": one of
MODES, "times": optional count (the rule goes after that many requests),
"delay_ms": optional pause before the command runs and answers (any mode),
"until_cleared": with delay_ms or hold_reply_ms, the pause ends early once
the rules are cleared (DELETE /control/faults, or a reset): a test that
needs an answer to come after others lets it go when they have come,
whatever their pace,
"body_contains": optional text the request's body must hold (the rule
passes over other requests and is not counted by them), "hold_reply_ms":
optional pause after a command that ran (delay, fields and after modes)
before its answer, and the mode's own keys}:
  delay    answer normally after "delay_ms"
  fields   answer as if the request's fields held "fields" (an object of
           field to value) as well: {"pageSize": 25} makes a list longer
           than the page the client asked for
  nonjson  HTTP 200 with "body" (text, default an HTML page)
  http     HTTP "status" (default 500) with "body"
  refuse   drop the connection with a reset before answering
  ret      {"ret": "ret", "msg": "msg"} without running the command
  json     answer "body" (any JSON value) without running the command
  after    run the command as usual (a submitted job is made), then answer
           "body" (any JSON value) instead of its result
  short    announce the whole answer's Content-Length, send only "bytes" of it
           (default half) and close: the answer is an installer file's below
           /update/, else "body"; for an installer file "length" announces
           another Content-Length (null: none)
  redirect HTTP "status" (default 302) with "Location" set to "location"
  silent   never answer: the connection stays open, unanswered, until the
           client closes it or "hold_ms" (default 120000) has passed
  trickle  the normal answer, its body cut into "pieces" (default 10) sent
           "step_ms" (default 200) apart; with "stall_after" only that many
           pieces leave, then the connection is held as in silent
  gzip     the normal answer gzip-encoded, its JSON body followed by "pad"
           (default 0) spaces, sent in one write: 1 MB on the wire inflates
           to 1 GiB; "coding" "deflate" sends a zlib stream, "rawdeflate" a
           deflate stream without header (both as "deflate"); "members" cuts
           a gzip body into that many gzip members one after the other,
           "trailer" is text sent behind the compressed body;
           "first_write" sends only that many bytes of the body first, the
           rest "step_ms" (default 200) later
"""

MODES = ("delay", "fields", "nonjson", "http", "refuse", "ret", "json", "after", "short", "redirect", "silent",
         "trickle", "gzip")


def validate(rule):
    if not isinstance(rule, dict):
        return "a fault is a JSON object"
    if rule.get("mode") not in MODES:
        return "mode must be one of %s" % ", ".join(MODES)
    if not rule.get("path"):
        return "a fault needs a path"
    if rule["mode"] == "fields" and not isinstance(rule.get("fields"), dict):
        return "a fields fault needs a \"fields\" object"
    return None


def take(farm, method, path, body=""):
    """The first rule for this request, counted down; None when there is none."""
    with farm.lock:
        for rule in farm.faults:
            if rule["path"] not in ("*", path):
                continue
            if rule.get("method") and rule["method"].upper() != method:
                continue
            if rule.get("body_contains") and str(rule["body_contains"]) not in body:
                continue
            if "times" in rule:
                rule["times"] = int(rule["times"]) - 1
                if rule["times"] <= 0:
                    farm.faults.remove(rule)
            return dict(rule)
    return None
