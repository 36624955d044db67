#!/usr/bin/env python3
"""Checks that a Windows program needs only the system's DLLs.

Reads the import table with objdump -p: every DLL it names must be one of
the allowed system DLLs (the C++ runtime is linked in, so no MinGW runtime
DLL appears; the interface library is loaded at run time by absolute path,
so it is no import either), and the machine must be the expected one.

  check_imports.py --objdump OBJDUMP --machine i386|x86-64 --allow DLL[,DLL...] FILE
"""
import argparse
import re
import subprocess
import sys

def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--machine", required=True, choices=["i386", "x86-64"])
    parser.add_argument("--allow", required=True, help="comma-separated DLL names, any case")
    parser.add_argument("file")
    args = parser.parse_args()
    allowed = {name.strip().lower() for name in args.allow.split(",") if name.strip()}

    dump = subprocess.run([args.objdump, "-p", args.file], capture_output=True, text=True, check=True).stdout
    header = subprocess.run([args.objdump, "-f", args.file], capture_output=True, text=True, check=True).stdout
    problems = []
    if not re.search(r"file format pei-" + re.escape(args.machine) + r"$", header, re.MULTILINE):
        problems.append("not a PE file for " + args.machine)
    dlls = re.findall(r"^\s*DLL Name:\s*(\S+)", dump, re.MULTILINE)
    if not dlls:
        problems.append("no import table")
    for dll in dlls:
        if dll.lower() not in allowed:
            problems.append("imports " + dll + ", which is not a system DLL it may need")
    if problems:
        for problem in problems:
            print(f"{args.file}: {problem}", file=sys.stderr)
        return 1
    print(f"ok {args.file.rsplit('/', 1)[-1]}: imports only {', '.join(dlls)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
