#!/usr/bin/env python3
"""Checks that a PE file is a kernel-driver image that needs nothing of user mode.

A driver of the native subsystem, of the expected machine, with an entry
point, base relocations (the kernel loads it wherever there is room) and
the header's checksum of the file, importing only from the kernel
(ntoskrnl.exe, hal.dll) and exporting no name: so it also loads on a real
Windows system, where a user-mode DLL cannot be reached from the kernel.

  check_driver_image.py --objdump OBJDUMP --machine i386|x86-64 IMAGE
"""
import argparse
import re
import struct
import subprocess
import sys

KERNEL_DLLS = {"ntoskrnl.exe", "hal.dll"}


def checksums(path):
    """The checksum the PE header holds and the one the file's bytes give."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    size = len(data)
    field = struct.unpack_from("<I", data, 0x3C)[0] + 24 + 64
    stored = struct.unpack_from("<I", data, field)[0]
    struct.pack_into("<I", data, field, 0)
    if len(data) % 2:
        data.append(0)
    total = 0
    for (word,) in struct.iter_unpack("<H", data):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return stored, (total + size) & 0xFFFFFFFF


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--machine", required=True, choices=["i386", "x86-64"])
    parser.add_argument("image")
    args = parser.parse_args()

    text = subprocess.run([args.objdump, "-p", args.image], check=True, capture_output=True,
                          text=True).stdout
    problems = []
    machine = re.search(r"file format (\S+)", text)
    machine = machine.group(1) if machine else "?"
    if machine != f"pei-{args.machine}":
        problems.append(f"machine is {machine}, expected pei-{args.machine}")
    subsystem = re.search(r"^Subsystem\s+([0-9a-fA-F]+)\s+\((.*)\)", text, re.M)
    if subsystem is None or int(subsystem.group(1), 16) != 1:
        problems.append("subsystem is " + (subsystem.group(2) if subsystem else "unknown")
                        + ", expected NT native")
    entry = re.search(r"^AddressOfEntryPoint\s+([0-9a-fA-F]+)", text, re.M)
    if entry is None or int(entry.group(1), 16) == 0:
        problems.append("no entry point")
    relocations = re.search(r"^Entry 5 [0-9a-fA-F]+ ([0-9a-fA-F]+) Base Relocation Directory",
                            text, re.M)
    if relocations is None or int(relocations.group(1), 16) == 0:
        problems.append("no base relocations")

    stored, computed = checksums(args.image)
    if stored != computed:
        problems.append(f"header checksum {stored:#x}, the file gives {computed:#x}")

    imports = {}
    current = None
    for line in text.splitlines():
        m = re.match(r"\s*DLL Name:\s*(\S+)", line)
        if m:
            current = m.group(1)
            imports[current] = []
            continue
        m = re.match(r"\s*[0-9a-fA-F]+\s+\d+\s+(\S+)\s*$", line)
        if current is not None and m:
            imports[current].append(m.group(1))
        elif current is not None and not line.strip():
            current = None
    foreign = sorted(dll for dll in imports if dll.lower() not in KERNEL_DLLS)
    for dll in foreign:
        problems.append(f"imports from {dll}: {', '.join(imports[dll]) or '?'}")

    exported = re.findall(r"^\s*\[\s*\d+\]\s+(\S+)", text.split("[Ordinal/Name Pointer] Table")[-1],
                          re.M) if "[Ordinal/Name Pointer] Table" in text else []
    if exported:
        problems.append(f"exports {', '.join(exported)}")

    if problems:
        print(f"FAIL {args.image}")
        for p in problems:
            print(f"  {p}")
        return 1
    functions = sum(len(names) for names in imports.values())
    print(f"ok   driver image ({machine}): native subsystem, relocatable, checksum right, no exports; "
          f"imports {functions} functions from {' '.join(sorted(imports, key=str.lower))}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
