"""Prints the absolute action of the HTML form (on stdin) whose submit button
has the given label, resolved against the page's address; exits 1 when the
page has no such POST form."""
import sys
from html.parser import HTMLParser
from urllib.parse import urljoin


class Forms(HTMLParser):
    def __init__(self):
        super().__init__()
        self.forms = []  # (method, action, [button labels])
        self.form = None
        self.button = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "form":
            self.form = ((a.get("method") or "get").lower(), a.get("action") or "", [])
            self.forms.append(self.form)
        elif tag == "button" and self.form is not None and (a.get("type") or "submit") == "submit":
            self.button = []
        elif tag == "input" and self.form is not None and a.get("type") == "submit":
            self.form[2].append((a.get("value") or "").strip())

    def handle_data(self, data):
        if self.button is not None:
            self.button.append(data)

    def handle_endtag(self, tag):
        if tag == "button" and self.button is not None and self.form is not None:
            self.form[2].append("".join(self.button).strip())
            self.button = None
        elif tag == "form":
            self.form = None


label, page = sys.argv[1], sys.argv[2]
parser = Forms()
parser.feed(sys.stdin.read())
for method, action, labels in parser.forms:
    if method == "post" and label in labels:
        print(urljoin(page, action))
        sys.exit(0)
sys.exit(1)
