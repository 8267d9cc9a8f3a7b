#!/usr/bin/env python3
"""A loopback stand-in for the Q&A site's search, for tests.

Usage: site_server.py PORT_FILE LOG_FILE [SCENARIO_JSON]

Listens on 127.0.0.1 at a free port and writes that port to PORT_FILE once it accepts
connections. Answers origin-form targets ("GET /search?... HTTP/1.0") and the absolute-form
targets a client sends through http_proxy ("GET http://zhidao.baidu.com/search?... HTTP/1.0"),
so tests keep the site's real host names while the traffic stays local.

Every request is appended to LOG_FILE as one JSON line before it is answered:
  {"request_line", "method", "target", "version", "headers": [[name, value], ...] in order,
   "host", "cookie" (null when absent), "path", "query", "pn" (null when absent)}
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
  "body": "text, sent as GBK" | "body_utf8": "text, sent as UTF-8" | "body_base64": "..." | "body_file": "/path"
  "results": {"titles": 10, "answers": 10, "markup": "plain" | "upper" | "multiline" | "today",
              "charset": "gbk" | "utf-8", "charset_in": "header" | "meta"}
             "today" writes the site's current result blocks: <dl class="dl"> with the title in an
             <a ... class="ti"> (data-log first, no "st:0\">"), <dd class="dd answer"> with
             <i class="i-answer-text">答：</i>, and a date dd; titles and answers read as in "plain".
             "charset": "utf-8" sends the page in UTF-8, said in the Content-Type header or, with
             "charset_in": "meta", only in a <meta charset> tag.
  "times": N                 (the rule answers only its first N requests; later ones pass it by)
  "site_cookies": false      (leave out the two default cookies of a search page)
  "nul_at": K                (put a NUL byte in front of body byte K)
  "behaviour": "silent"                never answers
             | "one_byte_then_silent"  sends the headers and one body byte, then nothing
             | "trickle"               one body byte every "interval" seconds
             | "close_midway"          announces the whole body, sends half, closes
             | "huge"                  streams "size" bytes of 'x'
             | "noise"                 "size" bytes of seeded random noise
             | "redirect_loop"         302 back to the very same target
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


def today_page(keyword, pn, options):
    """The site's current markup; the same titles and answers as result_page's "plain"."""
    titles = int(options.get("titles", 10))
    answers = int(options.get("answers", titles))
    utf8 = options.get("charset", "gbk").lower() == "utf-8"
    kw = keyword.decode("gbk", errors="replace")
    meta = '<meta charset="utf-8">' if utf8 else '<meta charset="gbk">'
    out = ['<!DOCTYPE html>\n<html><head>' + meta + '<title>百度知道搜索_' + kw + '</title></head>\n'
           '<body><div class="list-wraper">\n']
    for i in range(1, max(titles, answers) + 1):
        n = str(pn + i)
        out.append('<dl class="dl" data-fb="pos:dt,type:normal" data-rank="%s">\n' % n)
        if i <= titles:
            out.append('<dt class="dt mb-4 line" alog-group="qlink"><a href="http://zhidao.baidu.com/question/'
                       + n + '.html?fr=iks&word=x&ie=gbk" data-log="fm:as,pos:ti,si:' + str(i)
                       + ',st:0,title:q" target="_blank" class="ti"><em>' + kw + '</em>问题' + n + '</a></dt>\n')
        if i <= answers:
            out.append('<dd class="dd answer"><i class="i-answer-text">答：</i><em>' + kw + '</em>回答' + n
                       + '...</dd>\n')
        out.append('<dd class="dd explain f-light"><span class="mr-8">2021-05-01</span></dd>\n</dl>\n')
    out.append('</div></body></html>\n')
    return "".join(out).encode("utf-8" if utf8 else "gbk", errors="replace")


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
        })
        rule = self.server.rule_for(host, path, pn)
        keyword = urllib.parse.unquote_to_bytes(query.get("word", "").encode("latin-1"))
        try:
            self.answer(rule, path, keyword, pn or 0)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def answer(self, rule, path, keyword, pn):
        behaviour = rule.get("behaviour")
        if behaviour == "silent":
            time.sleep(3600)
            return
        status = int(rule.get("status", 200))
        headers = [tuple(h) for h in rule.get("headers", [])]
        search = path == "/search"
        if "body" in rule:
            body = gbk(rule["body"])
        elif "body_utf8" in rule:
            body = rule["body_utf8"].encode("utf-8")
        elif "body_base64" in rule:
            body = base64.b64decode(rule["body_base64"])
        elif "body_file" in rule:
            with open(rule["body_file"], "rb") as f:
                body = f.read()
        elif search and rule.get("results", {}).get("markup") == "today":
            options = rule["results"]
            body = today_page(keyword, pn, options)
            if options.get("charset", "gbk").lower() == "utf-8":
                meta_only = options.get("charset_in") == "meta"
                headers.append(("Content-Type", "text/html" if meta_only else "text/html; charset=utf-8"))
        elif search:
            body = result_page(keyword, pn, rule.get("results", {}))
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

    def rule_for(self, host, path, pn):
        for rule in self.rules:
            if "host" in rule and rule["host"].lower() != host:
                continue
            if "path" in rule and rule["path"] != path:
                continue
            if "pn" in rule and rule["pn"] != pn:
                continue
            if "times" in rule:
                with self.lock:
                    used = rule.get("_used", 0)
                    if used >= int(rule["times"]):
                        continue
                    rule["_used"] = used + 1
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
