#!/usr/bin/env python3
"""A loopback stand-in for the Q&A site's search, for tests.

Usage: site_server.py PORT_FILE LOG_FILE [SCENARIO_JSON]

Listens on 127.0.0.1 at a free port and writes that port to PORT_FILE once it accepts
connections. Answers origin-form targets ("GET /search?... HTTP/1.0") and the absolute-form
targets a client sends through http_proxy ("GET http://zhidao.baidu.com/search?... HTTP/1.0"),
so tests keep the site's real host names while the traffic stays local.

Every request is appended to LOG_FILE as one JSON line before it is answered:
  {"request_line", "method", "target", "version", "headers": [[name, value], ...] in order,
   "host", "cookie" (null when absent), "path", "query", "pn" (null when absent),
   "time" (seconds since the epoch, when the request was read)}
Texts are the raw bytes read as Latin-1, so "\\u00ca" stands for the byte 0xCA.

Default answer to GET /search?word=KW&...&pn=N on any host: status 200, a GBK result page with
ten results; result i (1..10) has the title "<em>KW</em>问题{N+i}" as `...st:0">TITLE</a>` and
the answer `<dd class="dd answer"><i class="i-answer-text">答：<em>KW</em>回答{N+i}...</i></dd>`
(KW: the percent-decoded bytes of `word`, put into the page as they are). It sets two cookies
that expire in 2037: "BAIDUID=site-domain" for domain .baidu.com and the host-only
"ZDHOST=host-only", both with path=/. Any other path gets 404 with a short page.

The scenario file holds {"rules": [RULE, ...]}; the first rule whose "host", "path" and "pn"
(each optional) all fit the request decides the answer. A rule may give:
  "status": 200              "headers": [["Location", "http://..."], ["Set-Cookie", "..."]]
  "body": "text, sent as GBK" | "body_base64": "..." | "body_file": "/path"
  "results": {"titles": 10, "answers": 10, "markup": "plain" | "upper" | "multiline"}
  "site_cookies": false      (leave out the two default cookies of a search page)
  "nul_at": K                (put a NUL byte in front of body byte K)
  "behaviour": "silent"                never answers
             | "one_byte_then_silent"  sends the headers and one body byte, then nothing
             | "trickle"               one body byte every "interval" seconds
             | "close_midway"          announces the whole body, sends half, closes
             | "huge"                  streams "size" bytes of 'x'
             | "noise"                 "size" bytes of seeded random noise
             | "redirect_loop"         302 back to the very same target

Suggestion hosts, each in its own format and charset, answer their path by default with two
suggestions made from the query Q: "Q 1" and "Q 2" (Q decoded from GBK or UTF-8 as the source
sends it; any other path on these hosts gets the 404 above):
  suggestion.baidu.com /su?wd=Q(GBK)       GBK   window.baidu.sug({q:"Q",p:false,s:["Q 1","Q 2"]});
  sug.so.360.cn /suggest?word=Q(UTF-8)     UTF-8 {"query":"Q","result":[{"word":"Q 1"},...],"version":"..."}
  w.sugg.sogou.com /sugg/ajaj_json.jsp?key=Q(GBK)  GBK  window.sogou.sug(["Q",["Q 1","Q 2"],...],-1);
  api.bing.com /qsonhs.aspx?q=Q(UTF-8)     UTF-8 if(...) callback({"AS":{"Query":"Q","FullResults":1,
                                                 "Results":[{"Type":"AS","Suggests":[{"Txt":"Q 1",...}]}]}} /* ... */);
Rule keys for them (besides "status", "headers", "body", "behaviour" above, which apply as well):
  "q": "text"                the rule fits only the request whose decoded query equals this (UTF-8)
  "suggest_count": N         N suggestions "Q 1" .. "Q N" (0: an empty list)
  "suggest_words": [...]     these suggestions instead; "{q}" in one stands for Q
  "suggest_form": "empty"    the format with an empty list
                | "missing"  the format without its list key
                | "broken"   the answer cut off in the middle
                | "quoted"   Baidu's keys in quotes
                | "utf8"     Baidu and Sogou in UTF-8, said so in the Content-Type
"q" works for the search page too (against the decoded `word`, GBK). Any rule may also give
  "times": N                 the rule fits only its first N requests, then is passed over
  "wait": SECONDS            the answer starts only after this pause
"""

import base64
import http
import json
import os
import random
import socket
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FUTURE = "Fri, 31-Dec-2037 23:59:59 GMT"
SITE_COOKIES = [
    "BAIDUID=site-domain; expires=" + FUTURE + "; path=/; domain=.baidu.com",
    "ZDHOST=host-only; expires=" + FUTURE + "; path=/",
]


def gbk(text):
    return text.encode("gbk")


def result_page(keyword, pn, options):
    titles = int(options.get("titles", 10))
    answers = int(options.get("answers", titles))
    markup = options.get("markup", "plain")
    upper = markup == "upper"
    split = "\r\n" if markup == "multiline" else ""

    def tag(text):
        return text.upper() if upper else text

    em = keyword.join([gbk(tag("<em>")), gbk(tag("</em>"))])
    out = [gbk('<!DOCTYPE html>\n<html><head><meta charset="gbk"><title>百度知道搜索_'), keyword,
           gbk("</title></head>\n<body><div class=\"list\">\n")]
    for i in range(1, max(titles, answers) + 1):
        n = str(pn + i)
        out.append(gbk(tag('<dl class="dl">') + "\n"))
        if i <= titles:
            out += [gbk(tag('<dt class="dt mb-4 line"><a href="http://zhidao.baidu.com/question/')
                        + n + tag('.html" target="_blank" class="ti" data-log="fr:search,pos:')
                        + str(i) + tag(',st:0">')),
                    em, gbk("问题" + split + n + tag("</a></dt>") + "\n")]
        if i <= answers:
            out += [gbk(tag('<dd class="dd answer"><i class="i-answer-text">') + "答："), em,
                    gbk("回答" + split + n + "..." + tag("</i></dd>") + "\n")]
        out.append(gbk(tag("</dl>") + "\n"))
    out.append(gbk("</div></body></html>\n"))
    return b"".join(out)


# Suggestion host -> (path, query key, charset of the query and of the answer).
SUGGESTION_HOSTS = {
    "suggestion.baidu.com": ("/su", "wd", "gbk"),
    "sug.so.360.cn": ("/suggest", "word", "utf-8"),
    "w.sugg.sogou.com": ("/sugg/ajaj_json.jsp", "key", "gbk"),
    "api.bing.com": ("/qsonhs.aspx", "q", "utf-8"),
}


def js_string(text):
    return json.dumps(text, ensure_ascii=False)


def suggestion_answer(host, q, rule):
    """Body and Content-Type of a suggestion host's answer to the query q (a str)."""
    form = rule.get("suggest_form", "")
    if "suggest_words" in rule:
        words = [w.replace("{q}", q) for w in rule["suggest_words"]]
    else:
        words = ["%s %d" % (q, i) for i in range(1, int(rule.get("suggest_count", 2)) + 1)]
    if form == "empty":
        words = []
    charset = SUGGESTION_HOSTS[host][2]
    if form == "utf8":
        charset = "utf-8"
    listed = "[" + ",".join(js_string(w) for w in words) + "]"
    if host == "suggestion.baidu.com":
        if form == "missing":
            text = 'window.baidu.sug({q:%s,p:false});' % js_string(q)
        elif form == "quoted":
            text = 'window.baidu.sug({"q":%s,"p":false,"s":%s});' % (js_string(q), listed)
        else:
            text = 'window.baidu.sug({q:%s,p:false,s:%s});' % (js_string(q), listed)
    elif host == "sug.so.360.cn":
        if form == "missing":
            text = '{"query":%s,"version":"a"}' % js_string(q)
        else:
            text = '{"query":%s,"result":[%s],"version":"a"}' % (
                js_string(q), ",".join('{"word":%s}' % js_string(w) for w in words))
    elif host == "w.sugg.sogou.com":
        if form == "missing":
            text = 'window.sogou.sug([%s],-1);' % js_string(q)
        else:
            zeros = "[" + ",".join('"0;0;0;0"' for _ in words) + "]"
            text = 'window.sogou.sug([%s,%s,%s,[],[]],-1);' % (js_string(q), listed, zeros)
    else:
        if form == "missing":
            inner = '{"AS":{"Query":%s,"FullResults":0}}' % js_string(q)
        else:
            suggests = ",".join('{"Txt":%s,"Type":"AS","Sk":""}' % js_string(w) for w in words)
            inner = '{"AS":{"Query":%s,"FullResults":1,"Results":[{"Type":"AS","Suggests":[%s]}]}}' % (
                js_string(q), suggests)
        text = "if(typeof callback == 'function') callback(%s /* pageview_candidate */);" % inner
    if form == "broken":
        text = text[:len(text) // 2]
    kind = "application/json" if host == "sug.so.360.cn" else "text/javascript"
    return text.encode(charset, errors="replace"), "%s; charset=%s" % (kind, charset)


def decoded_query(host, path, query):
    """The query keyword of a request as str: `word` of a search page or a suggestion host's key."""
    if host in SUGGESTION_HOSTS and path == SUGGESTION_HOSTS[host][0]:
        key, charset = SUGGESTION_HOSTS[host][1], SUGGESTION_HOSTS[host][2]
    else:
        key, charset = "word", "gbk"
    raw = urllib.parse.unquote_to_bytes(query.get(key, "").encode("latin-1"))
    return raw.decode(charset, errors="replace")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    server_version = "SiteServer/1"

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        parts = urllib.parse.urlsplit(self.path)
        if parts.scheme and parts.netloc:
            host = parts.hostname or ""
        else:
            host = (self.headers.get("Host") or "").split(":")[0]
        host = host.lower()
        path = parts.path or "/"
        # Split by hand: the keyword's bytes must be decoded exactly once.
        query = dict(p.partition("=")[::2] for p in parts.query.split("&") if p)
        pn = None
        try:
            pn = int(query["pn"])
        except (KeyError, ValueError):
            pass
        self.server.log({
            "request_line": self.requestline,
            "method": self.command,
            "target": self.path,
            "version": self.request_version,
            "headers": [[k, v] for k, v in self.headers.items()],
            "host": host,
            "cookie": self.headers.get("Cookie"),
            "path": path,
            "query": parts.query,
            "pn": pn,
            "time": time.time(),
        })
        rule = self.server.rule_for(host, path, pn, decoded_query(host, path, query))
        keyword = urllib.parse.unquote_to_bytes(query.get("word", "").encode("latin-1"))
        try:
            self.answer(rule, host, path, query, keyword, pn or 0)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def answer(self, rule, host, path, query, keyword, pn):
        behaviour = rule.get("behaviour")
        if "wait" in rule:
            time.sleep(float(rule["wait"]))
        if behaviour == "silent":
            time.sleep(3600)
            return
        status = int(rule.get("status", 200))
        headers = [tuple(h) for h in rule.get("headers", [])]
        search = path == "/search"
        if "body" in rule:
            body = gbk(rule["body"])
        elif "body_base64" in rule:
            body = base64.b64decode(rule["body_base64"])
        elif "body_file" in rule:
            with open(rule["body_file"], "rb") as f:
                body = f.read()
        elif search:
            body = result_page(keyword, pn, rule.get("results", {}))
        elif host in SUGGESTION_HOSTS and path == SUGGESTION_HOSTS[host][0]:
            body, kind = suggestion_answer(host, decoded_query(host, path, query), rule)
            if not any(k.lower() == "content-type" for k, _ in headers):
                headers.append(("Content-Type", kind))
        else:
            body = gbk("<html><body>没有找到</body></html>\n")
            status = int(rule.get("status", 404))
        if search and rule.get("site_cookies", True):
            headers += [("Set-Cookie", c) for c in SITE_COOKIES]
        if behaviour == "noise":
            body = random.Random(pn).randbytes(int(rule.get("size", 4096)))
        if behaviour == "redirect_loop":
            status = 302
            headers.append(("Location", self.path))
        if "nul_at" in rule:
            k = int(rule["nul_at"])
            body = body[:k] + b"\0" + body[k:]
        if not any(k.lower() == "content-type" for k, _ in headers):
            headers.append(("Content-Type", "text/html; charset=gbk"))

        length = int(rule.get("size", 0)) if behaviour == "huge" else len(body)
        head = "HTTP/1.0 %d %s\r\n" % (status, self.reason(status))
        head += "".join("%s: %s\r\n" % h for h in headers)
        head += "Content-Length: %d\r\n\r\n" % (length + (1000 if behaviour == "close_midway" else 0))
        self.wfile.write(head.encode("latin-1") if head.isascii() else head.encode("gbk"))

        if behaviour == "huge":
            chunk = b"x" * 65536
            left = length
            while left > 0:
                self.wfile.write(chunk[:min(left, len(chunk))])
                left -= len(chunk)
        elif behaviour == "one_byte_then_silent":
            self.wfile.write(body[:1])
            self.wfile.flush()
            time.sleep(3600)
        elif behaviour == "trickle":
            for i in range(len(body)):
                self.wfile.write(body[i:i + 1])
                self.wfile.flush()
                time.sleep(float(rule.get("interval", 1.0)))
        elif behaviour == "close_midway":
            self.wfile.write(body[:len(body) // 2])
        else:
            self.wfile.write(body)
        self.wfile.flush()

    @staticmethod
    def reason(status):
        try:
            return http.HTTPStatus(status).phrase
        except ValueError:
            return "Status"


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, log_path, rules):
        super().__init__(("127.0.0.1", 0), Handler)
        self.log_file = open(log_path, "a", encoding="ascii")
        self.lock = threading.Lock()
        self.rules = rules

    def log(self, entry):
        with self.lock:
            self.log_file.write(json.dumps(entry) + "\n")
            self.log_file.flush()

    def rule_for(self, host, path, pn, q=None):
        with self.lock:
            for rule in self.rules:
                if "host" in rule and rule["host"].lower() != host:
                    continue
                if "path" in rule and rule["path"] != path:
                    continue
                if "pn" in rule and rule["pn"] != pn:
                    continue
                if "q" in rule and rule["q"] != q:
                    continue
                if "times" in rule:
                    if rule["times"] <= 0:
                        continue
                    rule["times"] -= 1
                return rule
            return {}


def watch_parent():
    # A test that dies without its destructor must not leave the server behind.
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(0)


def main():
    if len(sys.argv) not in (3, 4):
        sys.stderr.write(__doc__)
        return 64
    port_file, log_path = sys.argv[1], sys.argv[2]
    rules = []
    if len(sys.argv) == 4:
        with open(sys.argv[3], encoding="utf-8") as f:
            rules = json.load(f).get("rules", [])
    server = Server(log_path, rules)
    server.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    threading.Thread(target=watch_parent, daemon=True).start()
    with open(port_file + ".tmp", "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
