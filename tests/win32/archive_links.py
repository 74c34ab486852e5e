#!/usr/bin/env python3
"""Every link of every web page under a folder resolves inside that folder: a page or file
that is there, and an anchor that the page it names has. Web addresses are left alone.

Usage: archive_links.py FOLDER
"""
import html.parser
import os
import sys
import urllib.parse


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.ids, self.links = set(), []

    def handle_starttag(self, tag, attrs):
        for name, value in attrs:
            if name in ("id", "name") and value:
                self.ids.add(value)
            if value and ((tag == "a" and name == "href") or (tag in ("img", "script") and name == "src")
                          or (tag == "link" and name == "href")):
                self.links.append(value)


def read(path):
    page = Page()
    with open(path, encoding="utf-8") as f:
        page.feed(f.read())
    return page


def main(folder):
    pages = {}
    for root, _, files in os.walk(folder):
        for name in files:
            if name.endswith(".html"):
                path = os.path.join(root, name)
                pages[os.path.normpath(path)] = read(path)
    if not pages:
        print("no web page under %s" % folder)
        return 1
    broken = 0
    for path, page in sorted(pages.items()):
        for link in page.links:
            parts = urllib.parse.urlsplit(link)
            if parts.scheme in ("http", "https", "mailto", "data"):
                continue
            target = os.path.normpath(os.path.join(os.path.dirname(path),
                                                   urllib.parse.unquote(parts.path))) if parts.path else path
            anchor = urllib.parse.unquote(parts.fragment)
            problem = None
            if parts.scheme or parts.netloc:
                problem = "names another place"
            elif not os.path.isfile(target):
                problem = "names a file the archive lacks"
            elif anchor and (target not in pages or anchor not in pages[target].ids):
                problem = "names an anchor its page lacks"
            if problem:
                print("%s: %s %s" % (os.path.relpath(path, folder), link, problem))
                broken += 1
        print("%s: %d links" % (os.path.relpath(path, folder), len(page.links)))
    return 1 if broken else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
