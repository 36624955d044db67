#!/usr/bin/env python3
"""Checks the export tables of the Windows DLLs against api/function_set.tsv.

For each library: every name sits at its ordinal and nowhere else, no name
carries a calling-convention decoration (@n), the ordinals the table leaves
empty have no function behind them, the file is of the expected machine, and
it imports only system DLLs (no MinGW runtime DLL).

  check_exports.py --function-set api/function_set.tsv --objdump OBJDUMP
                   [--winedump WINEDUMP] --machine i386|x86-64
                   sensgate=path/sensgate.dll [chipmod=path/chipmod.dll]

objdump -p prints indices relative to the table's ordinal base; winedump
prints the real ordinals. Both are read when winedump is given, and must
agree.
"""
import argparse
import re
import subprocess
import sys

COLUMNS = {"sensgate": (0, 1), "chipmod": (2, 3)}
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "advapi32.dll", "shell32.dll", "msvcrt.dll"}


def expected_exports(table, library):
    ordinal_column, name_column = COLUMNS[library]
    exports = {}
    with open(table, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if fields[name_column] == "-":
                continue
            exports[int(fields[ordinal_column])] = fields[name_column]
    return exports


def read_objdump(objdump, dll):
    text = subprocess.run([objdump, "-p", dll], check=True, capture_output=True,
                          text=True).stdout
    machine = re.search(r"file format (\S+)", text)
    base = re.search(r"Export Address Table -- Ordinal Base (\d+)", text)
    if base is None:
        raise SystemExit(f"{dll}: no export table")
    base = int(base.group(1))
    addresses = {}
    names = {}
    section = None
    for line in text.splitlines():
        if line.startswith("Export Address Table -- Ordinal Base"):
            section = "addresses"
            continue
        if line.startswith("[Ordinal/Name Pointer] Table"):
            section = "names"
            continue
        if section == "addresses":
            m = re.match(r"\s*\[\s*(\d+)\]\s+(?:\+base\[\s*\d+\]\s+)?([0-9a-fA-F]+)", line)
            if m:
                addresses[int(m.group(1)) + base] = int(m.group(2), 16)
                continue
            section = None
        elif section == "names":
            m = re.match(r"\s*\[\s*(\d+)\]\s+(\S+)", line)
            if m:
                names.setdefault(int(m.group(1)) + base, []).append(m.group(2))
                continue
            section = None
    imports = re.findall(r"DLL Name:\s*(\S+)", text)
    # The first such line gives the number of entries (in hexadecimal); the
    # entries without a function are not listed among the addresses.
    count = re.search(r"^\s*Export Address Table\s+([0-9a-fA-F]+)\s*$", text, re.M)
    count = int(count.group(1), 16) if count else None
    return (machine.group(1) if machine else "?"), count, addresses, names, imports


def read_winedump(winedump, dll):
    text = subprocess.run([winedump, "-j", "export", dll], check=True, capture_output=True,
                          text=True).stdout
    names = {}
    for m in re.finditer(r"^\s*[0-9A-Fa-f]{8}\s+(\d+)\s+(\S+)\s*$", text, re.M):
        names.setdefault(int(m.group(1)), []).append(m.group(2))
    count = re.search(r"# of functions:\s*(\d+)", text)
    return names, (int(count.group(1)) if count else None)


def check(library, dll, args):
    problems = []
    expected = expected_exports(args.function_set, library)
    machine, count, addresses, names, imports = read_objdump(args.objdump, dll)

    if machine != f"pei-{args.machine}":
        problems.append(f"machine is {machine}, expected pei-{args.machine}")

    found = {ordinal: n for ordinal, ns in names.items() for n in ns}
    for ordinal, ns in sorted(names.items()):
        if len(ns) > 1:
            problems.append(f"ordinal {ordinal} carries several names: {', '.join(ns)}")
    for ordinal, name in sorted(found.items()):
        if "@" in name:
            problems.append(f"decorated name {name} at ordinal {ordinal}")
    if found != expected:
        for ordinal in sorted(set(found) | set(expected)):
            want, have = expected.get(ordinal), found.get(ordinal)
            if want != have:
                problems.append(f"ordinal {ordinal}: expected {want or '(empty)'}, "
                                f"found {have or '(empty)'}")

    last = max(expected)
    if count != last:
        problems.append(f"address table has {count} entries, expected {last}")
    empty = [o for o in range(1, last + 1) if o not in expected]
    for ordinal in sorted(addresses):
        if addresses[ordinal] != 0 and ordinal not in expected:
            problems.append(f"ordinal {ordinal} should be empty but has a function")
    for ordinal in expected:
        if addresses.get(ordinal, 0) == 0:
            problems.append(f"ordinal {ordinal} ({expected[ordinal]}) has no function")

    if args.winedump:
        wine_names, wine_count = read_winedump(args.winedump, dll)
        wine_found = {ordinal: n for ordinal, ns in wine_names.items() for n in ns}
        if wine_found != found:
            problems.append("winedump and objdump disagree on the names and ordinals")
        if wine_count != last:
            problems.append(f"winedump counts {wine_count} functions, expected {last}")

    foreign = [i for i in imports if i.lower() not in SYSTEM_DLLS]
    if foreign:
        problems.append(f"imports non-system DLLs: {', '.join(foreign)}")

    if problems:
        print(f"FAIL {library}: {dll}")
        for p in problems:
            print(f"  {p}")
        return False
    print(f"ok   {library} ({machine}): {len(found)} names at their ordinals 1..{last}"
          + (f", ordinals {', '.join(map(str, empty))} empty" if empty else "")
          + "; no decorated name"
          + ("; objdump and winedump agree" if args.winedump else "")
          + f"; imports {' '.join(sorted(imports, key=str.lower))}")
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--function-set", required=True)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--winedump")
    parser.add_argument("--machine", required=True, choices=["i386", "x86-64"])
    parser.add_argument("libraries", nargs="+", metavar="library=dll")
    args = parser.parse_args()
    ok = True
    for item in args.libraries:
        library, _, dll = item.partition("=")
        if library not in COLUMNS or not dll:
            parser.error(f"expected sensgate=... or chipmod=..., got {item}")
        ok = check(library, dll, args) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
