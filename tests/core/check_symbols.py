#!/usr/bin/env python3
"""Compare the dynamic symbols a shared library defines with the names its
public header exports (every declaration marked TY_API)."""
import re
import subprocess
import sys

IGNORED = {"_init", "_fini", "_edata", "_end", "__bss_start"}


def header_names(path):
    text = open(path).read()
    names = set()
    for decl in re.findall(r"^TY_API\s+([^;]*);", text, re.M):
        decl = re.sub(r"#.*", "", decl)
        if "(" in decl and not decl.lstrip().startswith("extern"):
            names.add(re.findall(r"(\w+)\s*\(", decl)[0])
            continue
        decl = decl.replace("extern", "")
        for piece in decl.split(","):
            piece = re.sub(r"\[[^\]]*\]", "", piece)
            names.add(re.findall(r"\w+", piece)[-1])
    return names


def library_names(path):
    out = subprocess.run(["nm", "-D", "--defined-only", path], check=True,
                         capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        # AddressSanitizer adds an __odr_asan.* companion to exported data;
        # the C++ library's weak objects (clang exports the pool behind
        # std::atomic::wait) are shared by every user and part of no header.
        if len(parts) == 3 and parts[1] in "TDRBVG" and \
                not parts[2].startswith("__odr_asan") and \
                not (parts[1] == "V" and parts[2].startswith(("_ZZNSt", "_ZNSt"))):
            names.add(parts[2])
    return names - IGNORED


def main():
    lib, header = sys.argv[1], sys.argv[2]
    want, have = header_names(header), library_names(lib)
    ok = True
    for n in sorted(have - want):
        print("exported but not in the header:", n)
        ok = False
    for n in sorted(want - have):
        print("in the header but not exported:", n)
        ok = False
    print(len(want), "names in the header,", len(have), "exported")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
