"""Run the examples and the complete scripts of the manual, and follow the manual's own links.

    documents_test.py build/morvane
"""
import html
import re
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def main(program):
    page = (ROOT / "help/html/index.html").read_text()
    targets = set(re.findall(r' id="([^"]+)"', page))
    if dead := set(re.findall(r'href="#([^"]+)"', page)) - targets:
        return f"dead links in the manual: {sorted(dead)}"
    listings = re.findall(r'<pre class="script">\n(.*?)</pre>', page, re.S)
    if not listings:
        return "no scripts found in the manual"
    with tempfile.TemporaryDirectory() as scratch:
        folder = Path(scratch, "manual")
        folder.mkdir()
        for number, listing in enumerate(listings, 1):
            (folder / f"listing{number}.pde").write_text(html.unescape(listing))
        return subprocess.call([sys.executable, ROOT / "tests/verify", "--answers-optional",
                                program, ROOT / "examples", folder])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
