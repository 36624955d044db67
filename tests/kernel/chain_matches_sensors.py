#!/usr/bin/env python3
"""corvsense --simulated --json against sensors -j on the same W83782D tree.

Run inside the fixture namespace (run_in_fixture.sh w83782d ...): chosen
with --simulated, corvsense reads the chip through the whole chain
(libsensgate.so, libchipmod.so, GenPort.sys, whose kernel source finds the
family's chip); `sensors -j` (lm-sensors) reads the same files without any
configuration, as the kernel source does. Every reading and limit of the
chain's board members must be what sensors reports, taken through the
board's wiring (the chip module's formulas), to the chip's resolution:
first on the tree as it is, then with temperatures below 0 degrees. Values
no sensor can show (NaN, infinities, absurd magnitudes, negative speeds)
are a failed reading of their input: the source says so, that sensor is
in fault, and --check picking it is UNKNOWN, never a verdict on it.
"""
import json
import os
import subprocess
import sys

STEP = 0.016  # volts per converter step at the chip's pin


def linear(scale):
    return lambda pin: pin * scale, STEP * scale


def negative(beta):
    return lambda pin: (pin - 3.6 * beta) / (1 - beta), STEP / (1 - beta)


F168, F38 = 1.6799999475479126, 3.799999952316284  # the single-precision constants
# corvsense name, pin, reading formula, limit formula
VOLTAGES = [
    ("CPU1 VCore", "in0", linear(1.0), linear(1.0)),
    ("CPU2 VCore", "in0", linear(1.0), linear(1.0)),
    ("Vinr0", "in1", linear(1.0), linear(1.0)),
    ("+3.3V", "in2", linear(1.0), linear(1.0)),
    ("+5V", "in3", linear(84 / 50), linear(F168)),
    ("+12V", "in4", linear(4.0), linear(F38)),
    ("-12V", "in5", negative(0.8915304541587830), negative(0.8055555820465088)),
    ("-5V", "in6", negative(0.6818181872367859), negative(0.6818181872367859)),
    ("+5VSB", "in7", linear(12.6 / 7.5), linear(F168)),
    ("VBat", "in8", linear(1.0), linear(1.0)),
]
TEMPERATURES = [("SYS", "temp1", 1.0), ("CPU", "temp2", 0.5), ("THR", "temp3", 0.5)]
FANS = [("CPU", "fan1"), ("CHA", "fan2"), ("PWR", "fan3")]
# Bits of the chip's alarm word (the kernel driver's numbering).
ALARM_BITS = {"in0": 0, "in1": 1, "in2": 2, "in3": 3, "temp1": 4, "temp2": 5, "fan1": 6,
              "fan2": 7, "in4": 8, "in5": 9, "in6": 10, "fan3": 11, "temp3": 13}
CHASSIS_BIT = 12

failures = []


def check(what, got, want, resolution):
    ok = got is not None and abs(got - want) <= resolution / 2 + 1e-6
    print(f"{'ok  ' if ok else 'FAIL'} {what}: corvsense {got}, sensors {want:.4f}")
    if not ok:
        failures.append(what)


def read_both(corvsense):
    ours = json.loads(subprocess.run([corvsense, "--simulated", "--json"], check=True,
                                     capture_output=True, text=True).stdout)
    chips = json.loads(subprocess.run(["sensors", "-j", "-c", "/dev/null"], check=True,
                                      capture_output=True, text=True).stdout)
    return ours, chips["w83782d-isa-0290"]


def compare_temperatures(ours, chip):
    value = lambda feature, sub: chip[feature][f"{feature}_{sub}"]
    temperatures = {t["name"]: t for t in ours["temperatures"]}
    for name, feature, resolution in TEMPERATURES:
        t = temperatures[name]
        check(f"{name} celsius", t["celsius"], value(feature, "input"), resolution)
        check(f"{name} low", t["low_celsius"], value(feature, "max_hyst"), resolution)
        check(f"{name} high", t["high_celsius"], value(feature, "max"), resolution)
        expect(f"{name} alarm", t["alarm"], t["celsius"] > t["high_celsius"])


def expect(what, got, want):
    ok = got == want
    print(f"{'ok  ' if ok else 'FAIL'} {what}: {got!r}" + ("" if ok else f", not {want!r}"))
    if not ok:
        failures.append(what)


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def with_values(device, values, body):
    """Runs body() with the tree's attributes set to `values`, then puts them back."""
    kept = {}
    for attribute, text in values.items():
        with open(os.path.join(device, attribute)) as f:
            kept[attribute] = f.read()
        write(os.path.join(device, attribute), text)
    try:
        body()
    finally:
        for attribute, text in kept.items():
            write(os.path.join(device, attribute), text)


# Temperatures below 0 degrees, as the kernel's driver prints what the chip
# holds (millidegrees): whole degrees for temp1, half degrees for temp2/3.
NEGATIVE = {"temp1_input": "-10000", "temp1_max": "-5000", "temp2_input": "-500",
            "temp2_max_hyst": "-10000", "temp3_input": "-128000"}
# Values no sensor shows: (attribute, text, board input, feature).
IMPOSSIBLE = [
    ("temp2_input", "nan", "temp.cpu", "temp2"),
    ("temp1_input", "-inf", "temp.sys", "temp1"),
    ("temp3_input", "-300000", "temp.thr", "temp3"),
    ("fan1_input", "nan", "fan.cpu", "fan1"),
    ("fan1_input", "1000000000000", "fan.cpu", "fan1"),
    ("fan2_input", "-500", "fan.cha", "fan2"),
    ("in0_input", "1e308", "cpu0.vcore", "in0"),
    ("in3_input", "inf", "p5", "in3"),
]


def negative_temperatures(corvsense, device):
    def body():
        ours, chip = read_both(corvsense)
        compare_temperatures(ours, chip)
        # No temperature is beyond its limit: --check judges none of them so
        # (-128 degrees is no reading at all: named, judged by no one).
        verdict = subprocess.run([corvsense, "--simulated", "--check"], capture_output=True,
                                 text=True).stdout
        judged = verdict.split(" |")[0].split("; not judged:")[0]
        expect("--check on temperatures below 0", "temperature" in judged, False)
    with_values(device, NEGATIVE, body)


def impossible_values(corvsense, device):
    for attribute, text, key, feature in IMPOSSIBLE:
        def body():
            ours = json.loads(subprocess.run([corvsense, "--simulated", "--json"], check=True,
                                             capture_output=True, text=True).stdout)
            notes = {i["input"]: i["note"] for i in ours["source"]["inputs"]}
            expect(f"{attribute} = {text}: {key}'s note",
                   (notes.get(key) or "").startswith("not read: impossible value "), True)
            sensor = {s["feature"]: s for s in ours["sensors"]}[feature]
            expect(f"{attribute} = {text}: {feature} in fault, no value",
                   (sensor["state"], sensor["value"]), ("fault", None))
            picked = f"platform_w83781d_656/{feature}"
            run = subprocess.run([corvsense, "--simulated", "--check", "--sensor", picked],
                                 capture_output=True, text=True)
            expect(f"{attribute} = {text}: --check status", run.returncode, 3)
            summary = run.stdout.split(" |")[0]
            expect(f"{attribute} = {text}: --check says why",
                   summary.startswith("UNKNOWN - ") and f"({picked}): not read: impossible value "
                   in summary, True)
        with_values(device, {attribute: text}, body)


def main(corvsense, alarms_file):
    ours, chip = read_both(corvsense)
    value = lambda feature, sub: chip[feature][f"{feature}_{sub}"]

    voltages = {v["name"]: v for v in ours["voltages"]}
    for name, pin, (reading, step), (limit, limit_step) in VOLTAGES:
        v = voltages[name]
        check(f"{name} volts", v["volts"], reading(value(pin, "input")), step)
        check(f"{name} low", v["low"], limit(value(pin, "min")), limit_step)
        check(f"{name} high", v["high"], limit(value(pin, "max")), limit_step)
    compare_temperatures(ours, chip)
    fans = {f["name"]: f for f in ours["fans"]}
    for name, feature in FANS:
        f = fans[name]
        rpm = 0 if f["state"] == "stopped" else f["rpm"]  # the kernel shows a stopped fan as 0
        check(f"{name} fan rpm", rpm, value(feature, "input"), 1)
        check(f"{name} fan low", f["low_rpm"], value(feature, "min"), 1)

    # The status word is interrupt status 1 (bits 0..7) above status 2 (8..15).
    alarms = sum(1 << bit for feature, bit in ALARM_BITS.items() if value(feature, "alarm"))
    with open(alarms_file) as f:
        alarms |= int(f.read()) & (1 << CHASSIS_BIT)  # sensors has no feature for this bit
    check("status word", ours["status"], (alarms & 0xFF) << 8 | (alarms >> 8) & 0xFF, 1)
    check("chip ID", ours["chip"]["chip_id"], 0x30, 1)

    # corvsense says what it reads, and which sensor feeds each input.
    source = ours["source"]
    sensors_of = {i["input"]: i["sensor"] for i in source["inputs"]}
    for what, got, want in [("source", source["kind"], "kernel"), ("mode", source["mode"], "chip"),
                            ("chip", source["chip"], "w83782d-isa-0290"),
                            ("p5 sensor", sensors_of.get("p5"), "w83782d-isa-0290/in3"),
                            ("fan.pwr sensor", sensors_of.get("fan.pwr"), "w83782d-isa-0290/fan3")]:
        print(f"{'ok  ' if got == want else 'FAIL'} {what}: {got}")
        if got != want:
            failures.append(what)

    device = os.path.dirname(alarms_file)
    negative_temperatures(corvsense, device)
    impossible_values(corvsense, device)

    if failures:
        print(f"{len(failures)} values differ: {', '.join(failures)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
