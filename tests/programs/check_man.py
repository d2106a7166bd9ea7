#!/usr/bin/env python3
"""Checks the manual pages of the programs: each names its program, and
tyview's page documents every option that tyview's own usage text lists.
(That groff reads every page without a warning is checked with the other
documents.)"""
import re
import subprocess
import sys


def main():
    mandir, tyview = sys.argv[1], sys.argv[2]
    ok = True
    for prog in ["tyview", "tytest", "tyfire", "tyinfo", "tysavefont"]:
        page = f"{mandir}/man1/{prog}.1"
        text = open(page).read()
        if not re.search(rf"^\.TH {prog.upper()} 1 ", text, re.M) or \
                not re.search(rf"^\.SH NAME\n{prog} \\- ", text, re.M):
            print(f"{page}: no title or NAME line for {prog}")
            ok = False
    usage = subprocess.run([tyview, "-help"], capture_output=True, text=True).stdout
    own = usage.split("Common options:")[0]
    page = open(f"{mandir}/man1/tyview.1").read().replace("\\-", "-")
    for option in sorted(set(re.findall(r"(?<![\w-])(-[a-z]+)", own))):
        if not re.search(rf"(?<![\w-]){option}(?![\w-])", page):
            print(f"tyview.1 lacks the option {option}")
            ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
