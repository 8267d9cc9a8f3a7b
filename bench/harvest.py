#!/usr/bin/env python3
"""The harvest as a short script would do it, for comparison with karvelo-cli.

Usage: KARVELO_BENCH_USER_AGENT=... harvest.py KEYWORD PAGES WORDLIST_FILE   (bench/run sets the
user agent to the one karvelo-cli sent)

Same requests (HTTP/1.0 GET through http_proxy, same URL, headers and cookies sent back), same
patterns, and a rewrite of the whole word list without blank lines after every item (temporary
file and rename).
"""

import http.client
import os
import re
import sys
import urllib.parse

ANSWER = re.compile(rb'<dd class="dd answer"><i class="i-answer-text">(.*?)</dd>', re.I | re.S)
TITLE = re.compile(rb'st:0">(.*?)</a>', re.I | re.S)
BLANK = re.compile(rb"\n\s*\r")
SAFE = set(range(0x2C, 0x3A)) | set(range(0x41, 0x5B)) | set(range(0x61, 0x7B))
HEADERS = {"User-Agent": os.environ.get("KARVELO_BENCH_USER_AGENT", ""), "Accept": "*/*", "Pragma": "no-cache"}


def encode(keyword):
    return "".join("%%%02X" % b for b in keyword)


def save(path, words):
    text = words
    if text.startswith(b"\r\n"):
        text = text[2:]
    if text.endswith(b"\r\n"):
        text = text[:-2]
    text = BLANK.sub(b"", text)
    temporary = path + ".tmp"
    fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    os.write(fd, text)
    os.close(fd)
    os.rename(temporary, path)


def main():
    keyword = sys.argv[1].encode("gbk")
    pages = int(sys.argv[2])
    path = sys.argv[3]
    proxy = urllib.parse.urlsplit(os.environ["http_proxy"])
    cookies = {}
    words = b""
    answers = b""
    for page in range(pages):
        url = ("http://zhidao.baidu.com/search?word=%s&lm=0&rn=10&sort=0&ie=gbk&pn=%d"
               % (encode(keyword), page * 10))
        connection = http.client.HTTPConnection(proxy.hostname, proxy.port)
        connection._http_vsn, connection._http_vsn_str = 10, "HTTP/1.0"
        headers = dict(HEADERS, Host="zhidao.baidu.com")
        if cookies:
            headers["Cookie"] = "; ".join("%s=%s" % item for item in cookies.items())
        connection.request("GET", url, headers=headers)
        response = connection.getresponse()
        for header in response.headers.get_all("Set-Cookie") or []:
            name, _, value = header.split(";")[0].partition("=")
            cookies[name.strip()] = value.strip()
        body = response.read().split(b"\0")[0]
        connection.close()
        answer_matches = ANSWER.findall(body)
        for i, title in enumerate(TITLE.findall(body)):
            title = title.replace(b"</em>", b"").replace(b"<em>", b"")
            answer = answer_matches[i] if i < len(answer_matches) else b""
            for tag in (b"</i>", b"</em>", b"<em>", b"...", "答：".encode("gbk")):
                answer = answer.replace(tag, b"")
            words += title + b"\r\n"
            answers += answer + b"\r\n"
            save(path, words)
    return 0


if __name__ == "__main__":
    sys.exit(main())
