#!/usr/bin/env python3
"""Writes the fixture sensor trees of present-day machines.

Each tree is laid out as the kernel publishes it: a device directory under
devices/ with its `subsystem` link, the hwmon class device below it (in a
`hwmon/` directory for devices on a bus, directly inside a class device such
as a thermal zone or a power supply) with `name`, the driver's attributes,
`device` and `subsystem` links, and class/hwmon/hwmonN linking to it. The
attribute sets are the ones the drivers create; the values are what they
print (millivolts, millidegrees, rpm, microwatts, milliamperes).

    make_trees.py [directory]     (default: the directory of this script)

Writes desktop/, amd-desktop/ and laptop/ anew; w83782d/ is left alone.
The trees are kept in the source tree; run this after changing it.
"""
import os
import shutil
import sys


class Tree:
    def __init__(self, root):
        self.root = root
        if os.path.isdir(root):
            for part in ("class", "devices"):
                shutil.rmtree(os.path.join(root, part), ignore_errors=True)
        os.makedirs(os.path.join(root, "class", "hwmon"), exist_ok=True)

    def _path(self, *parts):
        return os.path.join(self.root, *parts)

    @staticmethod
    def _write(path, text):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(f"{text}\n")

    @staticmethod
    def _link(target, link):
        os.makedirs(os.path.dirname(link), exist_ok=True)
        # The kernel's form: up to the target's parent, then down to it.
        parent = os.path.relpath(os.path.dirname(target), os.path.dirname(link))
        os.symlink(os.path.join(parent, os.path.basename(target)), link)

    def device(self, path, subsystem, files=None, device=None):
        """A device directory. `subsystem` is "bus/<bus>" or "class/<class>";
        `device` (a path below devices/) is the device it links to."""
        directory = self._path("devices", path)
        os.makedirs(directory, exist_ok=True)
        self._link(self._path(subsystem), os.path.join(directory, "subsystem"))
        if device is not None:
            self._link(self._path("devices", device), os.path.join(directory, "device"))
        for name, value in (files or {}).items():
            self._write(os.path.join(directory, name), value)

    def hwmon(self, number, device_path, name, attributes, glue=True):
        """The hwmon class device hwmon<number> of the device at
        `device_path`: inside its hwmon/ glue directory when the device sits
        on a bus, directly inside it when it is a class device itself."""
        device = self._path("devices", device_path)
        place = os.path.join(device, "hwmon") if glue else device
        directory = os.path.join(place, f"hwmon{number}")
        self._write(os.path.join(directory, "name"), name)
        for attribute, value in attributes.items():
            self._write(os.path.join(directory, attribute), value)
        self._link(device, os.path.join(directory, "device"))
        self._link(self._path("class", "hwmon"), os.path.join(directory, "subsystem"))
        self._link(directory, self._path("class", "hwmon", f"hwmon{number}"))


def temps(channels, **fixed):
    """temp<n>_<attribute> for each channel {n: {attribute: value}}."""
    out = {}
    for n, attrs in channels.items():
        for attribute, value in {**fixed, **attrs}.items():
            out[f"temp{n}_{attribute}"] = value
    return out


def coretemp(tree, number, cores, package=47000, start=45000, steps=(0, 1, -1, 3, -2, 0, 1, 2)):
    """coretemp: the package (temp1) and one channel per core (temp2..),
    each with its input, label, TjMax as crit, the driver's max and the
    crit alarm."""
    channels = {1: {"input": package, "label": "Package id 0"}}
    for core in range(cores):
        channels[core + 2] = {"input": start + steps[core % len(steps)] * 1000,
                              "label": f"Core {core}"}
    tree.device("platform/coretemp.0", "bus/platform",
                {"driver_override": "(null)", "modalias": "platform:coretemp"})
    tree.hwmon(number, "platform/coretemp.0", "coretemp",
               temps(channels, max=80000, crit=100000, crit_alarm=0))


def intel_desktop(tree):
    # An NVMe drive behind the processor's PCIe root port: Composite with
    # the controller's warning and critical temperatures, two more sensors
    # whose limits the drive leaves at its defaults (0 K and 65535 K).
    nvme_dev = "pci0000:00/0000:00:01.2/0000:01:00.0"
    tree.device("pci0000:00/0000:00:01.2", "bus/pci", {"class": "0x060400"})
    tree.device(nvme_dev, "bus/pci", {"class": "0x010802", "vendor": "0x144d"})
    tree.hwmon(0, nvme_dev, "nvme", {
        "temp1_label": "Composite", "temp1_input": 38850, "temp1_min": -273150,
        "temp1_max": 81850, "temp1_crit": 84850, "temp1_alarm": 0,
        "temp2_label": "Sensor 1", "temp2_input": 41850, "temp2_min": -273150,
        "temp2_max": 65261850,
        "temp3_label": "Sensor 2", "temp3_input": 36850, "temp3_min": -273150,
        "temp3_max": 65261850,
    })

    coretemp(tree, 1, 8)

    # The Super-I/O chip: 15 voltages (only in0 with limits the firmware
    # set; the others keep the chip's 0/0), 7 fans (two connected), ten
    # temperature channels: the three with limits, the auxiliary inputs
    # that read whatever the open pins give, PECI and the chipset's three
    # that this board leaves at 0.
    nct = {}
    volts = [1080, 1016, 3408, 3344, 1008, 1024, 1016, 3392, 3216, 1040, 1032, 1200, 1048,
             904, 1016]
    for n, mv in enumerate(volts):
        nct.update({f"in{n}_input": mv, f"in{n}_min": 0, f"in{n}_max": 0, f"in{n}_alarm": 0,
                    f"in{n}_beep": 0})
    nct.update({"in0_min": 700, "in0_max": 1520})
    for n, rpm in enumerate([1100, 820, 0, 0, 0, 0, 0], start=1):
        nct.update({f"fan{n}_input": rpm, f"fan{n}_min": 0, f"fan{n}_alarm": 0,
                    f"fan{n}_beep": 0, f"fan{n}_pulses": 2})
    limited = {"max": 80000, "max_hyst": 75000, "alarm": 0, "beep": 0}
    nct.update(temps({
        1: {"input": 33000, "label": "SYSTIN", "type": 4, "offset": 0, **limited},
        2: {"input": 40500, "label": "CPUTIN", "type": 4, "offset": 0, **limited},
        3: {"input": 29000, "label": "AUXTIN0", "type": 4, "offset": 0, **limited},
        4: {"input": 127000, "label": "AUXTIN1", "type": 4, "offset": 0},
        5: {"input": 26000, "label": "AUXTIN2", "type": 4, "offset": 0},
        6: {"input": -128000, "label": "AUXTIN3", "type": 4, "offset": 0},
        7: {"input": 47000, "label": "PECI Agent 0", **limited},
        8: {"input": 0, "label": "PCH_CHIP_CPU_MAX_TEMP"},
        9: {"input": 0, "label": "PCH_CHIP_TEMP"},
        10: {"input": 0, "label": "PCH_CPU_TEMP"},
    }))
    for n in range(1, 8):
        nct.update({f"pwm{n}": 128, f"pwm{n}_enable": 5, f"pwm{n}_mode": 1})
    nct.update({"intrusion0_alarm": 1, "intrusion0_beep": 0, "intrusion1_alarm": 0,
                "intrusion1_beep": 0, "beep_enable": 0})
    tree.device("platform/nct6775.656", "bus/platform", {"modalias": "platform:nct6775"})
    tree.hwmon(2, "platform/nct6775.656", "nct6798", nct)

    # The wireless card's thermal zone: a virtual device with no parent.
    tree.device("virtual/thermal/thermal_zone1", "class/thermal",
                {"type": "iwlwifi_1", "temp": 41000, "mode": "enabled"})
    tree.hwmon(3, "virtual/thermal/thermal_zone1", "iwlwifi_1", {"temp1_input": 41000},
               glue=False)

    # The ACPI thermal zone: its hwmon device sits in the thermal zone,
    # which links to the ACPI device LNXTHERM:00.
    acpi_dev = "LNXSYSTM:00/LNXSYBUS:01/LNXTHERM:00"
    tree.device("LNXSYSTM:00", "bus/acpi", {"hid": "LNXSYSTM"})
    tree.device("LNXSYSTM:00/LNXSYBUS:01", "bus/acpi", {"hid": "LNXSYBUS"})
    tree.device(acpi_dev, "bus/acpi", {"hid": "LNXTHERM", "path": r"\_TZ_.TZ00"})
    tree.device("virtual/thermal/thermal_zone0", "class/thermal",
                {"type": "acpitz", "temp": 27800, "mode": "enabled"}, device=acpi_dev)
    tree.hwmon(4, "virtual/thermal/thermal_zone0", "acpitz",
               {"temp1_input": 27800, "temp1_crit": 119000}, glue=False)


def amd_desktop(tree):
    # The processor's own sensor on the data fabric's PCI function 3.
    tree.device("pci0000:00/0000:00:18.3", "bus/pci", {"class": "0x060000", "vendor": "0x1022"})
    tree.hwmon(0, "pci0000:00/0000:00:18.3", "k10temp", temps({
        1: {"input": 45250, "label": "Tctl"},
        3: {"input": 42500, "label": "Tccd1"},
        4: {"input": 40750, "label": "Tccd2"},
    }))

    # The ITE Super-I/O chip at 0xa40. in7 (3VSB) is divided inside the
    # chip, in8 (Vbat) and in9 (AVCC3) have no limits; temp1 and temp2 keep
    # the firmware's 127/127 pair, temp3's diode is not connected (the chip
    # reads -128), temp6 comes from the processor over SB-TSI.
    ite = {}
    for n, mv in enumerate([948, 2028, 2004, 1104, 1344, 2052, 2064, 3384]):
        ite.update({f"in{n}_input": mv, f"in{n}_min": 0, f"in{n}_max": 3060,
                    f"in{n}_alarm": 0, f"in{n}_beep": 0})
    ite.update({"in7_max": 6120, "in7_label": "3VSB",
                "in8_input": 3180, "in8_label": "Vbat",
                "in9_input": 3348, "in9_label": "+3.3V"})
    for n, rpm in enumerate([1153, 0, 0, 0, 0], start=1):
        ite.update({f"fan{n}_input": rpm, f"fan{n}_min": 0, f"fan{n}_alarm": 0,
                    f"fan{n}_beep": 0})
    ite.update(temps({
        1: {"input": 34000, "min": 127000, "max": 127000, "type": 4},
        2: {"input": 45000, "min": 127000, "max": 127000, "type": 4},
        3: {"input": -128000, "min": 127000, "max": 127000, "type": 4},
        4: {"input": 21000, "min": 0, "max": 127000, "type": 0},
        5: {"input": 46000, "min": 0, "max": 127000, "type": 4},
        6: {"input": 50000, "min": 0, "max": 127000, "type": 6},
    }, alarm=0, beep=0, offset=0))
    for n in range(1, 6):
        ite.update({f"pwm{n}": 102, f"pwm{n}_enable": 2})
    ite.update({"intrusion0_alarm": 1})
    tree.device("platform/it87.2624", "bus/platform", {"modalias": "platform:it87"})
    tree.hwmon(1, "platform/it87.2624", "it8686", ite)

    # The graphics card behind the processor's bridge and the card's own
    # switch. Its fan stands still at idle (zero-rpm mode).
    gpu = "pci0000:00/0000:00:03.1/0000:0a:00.0/0000:0b:00.0/0000:0c:00.0"
    for bridge in ("pci0000:00/0000:00:03.1", "pci0000:00/0000:00:03.1/0000:0a:00.0",
                   "pci0000:00/0000:00:03.1/0000:0a:00.0/0000:0b:00.0"):
        tree.device(bridge, "bus/pci", {"class": "0x060400"})
    tree.device(gpu, "bus/pci", {"class": "0x030000", "vendor": "0x1002"})
    amdgpu = {"in0_input": 825, "in0_label": "vddgfx",
              "fan1_input": 0, "fan1_min": 0, "fan1_max": 3300, "fan1_target": 0,
              "fan1_enable": 0, "pwm1": 0, "pwm1_enable": 2, "pwm1_min": 0, "pwm1_max": 255,
              "power1_average": 9000000, "power1_cap": 203000000, "power1_cap_max": 203000000,
              "power1_cap_min": 0, "power1_label": "PPT",
              "freq1_input": 500000000, "freq1_label": "sclk",
              "freq2_input": 96000000, "freq2_label": "mclk"}
    amdgpu.update(temps({
        1: {"input": 44000, "label": "edge", "crit": 100000, "emergency": 105000},
        2: {"input": 46000, "label": "junction", "crit": 110000, "emergency": 115000},
        3: {"input": 52000, "label": "mem", "crit": 105000, "emergency": 110000},
    }, crit_hyst=-273150))
    tree.hwmon(2, gpu, "amdgpu", amdgpu)

    # Two SATA disks on the chipset's AHCI controller, both read by
    # drivetemp: the same chip name on two SCSI devices.
    ahci = "pci0000:00/0000:00:01.2/0000:02:00.1"
    tree.device("pci0000:00/0000:00:01.2", "bus/pci", {"class": "0x060400"})
    tree.device(ahci, "bus/pci", {"class": "0x010601"})
    for host, (now, lowest, highest, number) in enumerate([(35000, 20000, 46000, 3),
                                                           (31000, 19000, 41000, 4)]):
        disk = f"{ahci}/ata{host + 1}/host{host}/target{host}:0:0/{host}:0:0:0"
        tree.device(disk, "bus/scsi", {"model": "WDC WD40EFRX-68N", "type": 0})
        tree.hwmon(number, disk, "drivetemp", {
            "temp1_input": now, "temp1_lcrit": -40000, "temp1_min": 0, "temp1_max": 60000,
            "temp1_crit": 70000, "temp1_lowest": lowest, "temp1_highest": highest})


def laptop(tree):
    # The battery's power supply, a class device below its ACPI device: the
    # voltage and the current it reports.
    battery = "LNXSYSTM:00/LNXSYBUS:00/PNP0C0A:00"
    tree.device("LNXSYSTM:00", "bus/acpi", {"hid": "LNXSYSTM"})
    tree.device("LNXSYSTM:00/LNXSYBUS:00", "bus/acpi", {"hid": "LNXSYBUS"})
    tree.device(battery, "bus/acpi", {"hid": "PNP0C0A", "path": r"\_SB_.PCI0.LPCB.EC__.BAT0"})
    tree.device(f"{battery}/power_supply/BAT0", "class/power_supply",
                {"type": "Battery", "status": "Discharging", "voltage_now": 12510000,
                 "current_now": 1230000}, device=battery)
    tree.hwmon(0, f"{battery}/power_supply/BAT0", "BAT0",
               {"in0_input": 12510, "curr1_input": 1230}, glue=False)

    # thinkpad_acpi: the embedded controller's fan and its eight
    # temperatures; the two the machine does not have answer every read
    # with an error (the empty files).
    tree.device("platform/thinkpad_hwmon", "bus/platform", {"modalias": "platform:thinkpad_hwmon"})
    thinkpad = {"fan1_input": 2395, "pwm1": 128, "pwm1_enable": 2}
    for n, value in enumerate([52000, None, 43000, 0, 45000, 48000, 51000, None], start=1):
        thinkpad[f"temp{n}_input"] = "" if value is None else value
    tree.hwmon(1, "platform/thinkpad_hwmon", "thinkpad", thinkpad)

    coretemp(tree, 2, 4, package=58000, start=55000)


def main():
    base = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, build in (("desktop", intel_desktop), ("amd-desktop", amd_desktop),
                        ("laptop", laptop)):
        build(Tree(os.path.join(base, name)))


if __name__ == "__main__":
    main()
