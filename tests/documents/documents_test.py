"""Run the examples and the complete scripts of the manual, follow the manual's own links, and
compare the README with the example that it shows.

    documents_test.py build/morvane
"""
import html
import re
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def readme_faults():
    """The README's script must be the example whose picture it shows, and its links must lead
    somewhere."""
    readme = (ROOT / "README.md").read_text()
    faults = [f"the README links to a missing {link}"
              for link in re.findall(r"\]\(([^)#]+)\)", readme) if not (ROOT / link).exists()]
    script = re.search(r"^```\n(.*?)^```$", readme, re.S | re.M)
    example = re.search(r"`examples/(\w+)01_001\.png`", readme)
    if not script or not example:
        return faults + ["the README shows no script and picture of an example"]
    if script[1] != (ROOT / "examples" / f"{example[1]}.pde").read_text():
        faults.append(f"the README's script is not examples/{example[1]}.pde")
    return faults


def main(program):
    if faults := readme_faults():
        return "\n".join(faults)
    page = (ROOT / "help/html/index.html").read_text()
    targets = set(re.findall(r' id="([^"]+)"', page))
    if dead := set(re.findall(r'href="#([^"]+)"', page)) - targets:
        return f"dead links in the manual: {sorted(dead)}"
    folder = ROOT / "help/html"
    if dead := [link for link in re.findall(r'href="([^#":]+)"', page)
                if not (folder / link).exists()]:
        return f"the manual links to missing files: {dead}"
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
