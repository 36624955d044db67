#!/usr/bin/env python3
"""corvsense over the fixture trees of present-day machines, as a user runs it.

Run inside the fixture namespace of a tree (run_in_fixture.sh <tree> ...),
one case a run, so ctest runs the cases side by side:

    sensors_e2e.py <case> <tree>

Cases:
  json          every sensor `sensors -j` shows is in `corvsense --json`
                with the same value and limits (the tree's sensors3.conf
                for both)
  renumber      the hwmonN numbers shuffled between two runs: keys, the
                user's names, limits and hidden flags kept
  same_name     two chips of one driver stay apart
  failing       a sensor whose file holds nonsense, one that cannot be
                read, a chip whose read hangs: each marks only itself
  promtool      the exporter's scrape passes promtool check metrics
  node_exporter a real node_exporter (hwmon collector only) on the tree
                gives the same node_hwmon_* series and values
  prometheus    a real Prometheus scrapes the exporter and a shipped rule
                fires for a temperature over its limit
  no_sensors    a machine without sensors: --check is UNKNOWN, the table
                says the simulated board's readings are invented

The programs come from the environment: CORVSENSE, PROMETHEUS, PROMTOOL,
NODE_EXPORTER, RULES, TREES (tests/kernel/trees). Every server listens on
127.0.0.1 on a free port and is stopped by the case that started it.
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from exposition import free_port, wait_until  # noqa: E402
from exposition import parse as parse_exposition  # noqa: E402

CORVSENSE = os.environ.get("CORVSENSE", "")
KINDS = {"in": "voltage", "fan": "fan", "temp": "temperature", "power": "power",
         "curr": "current", "energy": "energy", "humidity": "humidity",
         "intrusion": "intrusion"}
# The readings a sensor of each kind can give (the sensor set's).
POSSIBLE = {"voltage": (-300, 300), "fan": (0, 30000), "temperature": (-70, 200),
            "power": (0, 10000), "current": (-1000, 1000), "energy": (0, 1e15),
            "humidity": (0, 100), "intrusion": (0, 1)}

failures = []
cleanups = []


def check(what, ok, detail=""):
    print(f"{'ok  ' if ok else 'FAIL'} {what}" + (f": {detail}" if detail and not ok else ""))
    if not ok:
        failures.append(what)
    return ok


def kind_of(feature):
    m = re.match(r"^([a-z]+)\d+$", feature)
    return KINDS.get(m.group(1)) if m else None


def config_of(tree):
    conf = os.path.join(os.environ["TREES"], tree, "sensors3.conf")
    return conf if os.path.exists(conf) else "/dev/null"


def environment(config_home):
    env = dict(os.environ, XDG_CONFIG_HOME=config_home)
    env.pop("CORVANE_BOARD", None)
    return env


def corvsense(args, config_home, config="/dev/null", check_status=True, timeout=30):
    run = subprocess.run([CORVSENSE, "--sensors-config", config] + args, capture_output=True,
                         text=True, env=environment(config_home), timeout=timeout)
    if check_status and run.returncode != 0:
        raise AssertionError(f"corvsense {args} ended {run.returncode}: {run.stderr}")
    return run


def sensors_json(config):
    return json.loads(subprocess.run(["sensors", "-c", config, "-j"], capture_output=True,
                                     text=True).stdout)


def by_key(reading):
    return {s["key"]: s for s in reading["sensors"]}


def fetch(url, timeout=5):
    with urllib.request.urlopen(url, timeout=timeout) as response:
        return response.read().decode()


def parse(text):
    return parse_exposition(text)[0]


def start(args, env=None):
    process = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True)

    def stop():
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(20)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
    cleanups.append(stop)
    return process


def start_exporter(config_home, config="/dev/null", args=()):
    """corvsense --listen on a free port; its base URL."""
    process = start([CORVSENSE, "--listen", "127.0.0.1:0", "--sensors-config", config] + list(args),
                    environment(config_home))
    line = process.stderr.readline()
    m = re.search(r"serving http://127\.0\.0\.1:(\d+)/metrics", line)
    while m is None and line:
        line = process.stderr.readline()
        m = re.search(r"serving http://127\.0\.0\.1:(\d+)/metrics", line)
    if m is None:
        raise AssertionError("corvsense did not start serving")
    return f"http://127.0.0.1:{m.group(1)}"


def renumber(numbers):
    """Gives hwmonN new numbers: the directory below the device and the
    class link both, as the kernel does when drivers load in another order."""
    hwmon = "/sys/class/hwmon"
    moves = []
    for old, new in numbers.items():
        link = os.path.join(hwmon, f"hwmon{old}")
        target = os.readlink(link)
        real = os.path.realpath(link)
        moves.append((link, target, real, new))
    for link, target, real, new in moves:
        os.rename(real, os.path.join(os.path.dirname(real), f"hwmon{new}"))
        os.unlink(link)
    for link, target, real, new in moves:
        os.symlink(os.path.join(os.path.dirname(target), f"hwmon{new}"),
                   os.path.join(hwmon, f"hwmon{new}"))


def hwmon_numbers():
    return sorted(int(n[5:]) for n in os.listdir("/sys/class/hwmon"))


# ---- the cases -------------------------------------------------------------------


def case_json(tree, home):
    config = config_of(tree)
    ours = json.loads(corvsense(["--json"], home, config).stdout)
    theirs = sensors_json(config)
    check("source: the kernel", ours["source"]["kind"] == "kernel" and not ours["source"]["simulated"],
          ours["source"])
    names = {c["name"]: c["key"] for c in ours["chips"]}
    sensors = by_key(ours)
    check("every chip", set(names) == set(theirs), f"{sorted(names)} vs {sorted(theirs)}")
    shown = 0
    for chip, features in theirs.items():
        key = names.get(chip)
        for label, subfeatures in features.items():
            if label == "Adapter":
                continue
            feature = next(iter(subfeatures)).split("_")[0] if subfeatures else label
            kind = kind_of(feature)
            if kind is None:
                continue  # a VID, beep_enable
            shown += 1
            what = f"{chip}/{feature}"
            sensor = sensors.get(f"{key}/{feature}")
            if not check(f"{what} is there", sensor is not None):
                continue
            check(f"{what} label", sensor["label"] == label, f"{sensor['label']!r} vs {label!r}")
            check(f"{what} kind", sensor["kind"] == kind, sensor["kind"])
            inputs = [f"{feature}_alarm"] if kind == "intrusion" else [f"{feature}_input", f"{feature}_average"]
            value = next((subfeatures[i] for i in inputs if i in subfeatures), None)
            if value is None:
                check(f"{what}: no reading, a fault", sensor["state"] == "fault" and
                      "cannot be read" in (sensor["fault"] or ""), sensor)
                continue
            low, high = POSSIBLE[kind]
            if low <= value <= high:
                check(f"{what} = {value}", sensor["value"] is not None and
                      abs(sensor["value"] - value) <= 0.0005, sensor["value"])
            else:
                check(f"{what} = {value}: a fault, never a value",
                      sensor["value"] is None and sensor["state"] == "fault", sensor)
            for limit in ("min", "max", "lcrit", "crit"):
                kept = sensor["kernel"][limit]
                if kept is not None:
                    check(f"{what} {limit}", abs(kept - subfeatures.get(f"{feature}_{limit}", 1e99)) <= 0.0005,
                          kept)
    check("every sensor corvsense shows, sensors shows",
          len([s for s in ours["sensors"]]) == shown, f"{len(ours['sensors'])} vs {shown}")
    check("sensors were compared", shown > 0)

    # The table: one group per chip, its libsensors name and key first.
    table = corvsense([], home, config).stdout
    check("the table's first line", table.startswith("Source    the kernel's sensors (libsensors)\n"),
          table[:80])
    for chip, key in names.items():
        check(f"table group {chip}", f"\n{chip} ({key})\n" in table)
    check("no board over kernel readings", "\nChip " not in table and "W78" not in table)


SETTINGS = {
    "desktop": ["platform_coretemp_0/temp1", "platform_nct6775_656/fan2", "0000:00:01_2_0000:01:00_0/temp2"],
}


def case_renumber(tree, home):
    first_key, fan_key, hidden_key = SETTINGS[tree]
    os.makedirs(os.path.join(home, "corvane"), exist_ok=True)
    with open(os.path.join(home, "corvane", "sensors.conf"), "w") as f:
        f.write(f"# the user's\n[{first_key}]\nname = CPU package\nhigh = 70\nhold = 2\n"
                f"[{fan_key}]\nname = Case fan\nlow = 300\nunknown-key = kept\n"
                f"[{hidden_key}]\nhidden = yes\n")
    before = json.loads(corvsense(["--json"], home).stdout)
    numbers = hwmon_numbers()
    # Every chip under another number, none under its own.
    renumber({n: n + 7 for n in reversed(numbers)})
    check("renumbered", hwmon_numbers() == [n + 7 for n in numbers], hwmon_numbers())
    after = json.loads(corvsense(["--json"], home).stdout)
    b, a = by_key(before), by_key(after)
    check("the same keys", set(a) == set(b), set(a) ^ set(b))
    check("hidden stays hidden", hidden_key not in a and hidden_key not in b)
    for key, name, limits in [(first_key, "CPU package", {"high": 70, "hold": 2}),
                              (fan_key, "Case fan", {"low": 300})]:
        for reading, when in [(b, "before"), (a, "after")]:
            s = reading.get(key)
            check(f"{key} {when}: name", s is not None and s["name"] == name, s and s["name"])
            for field, v in limits.items():
                check(f"{key} {when}: {field}", s is not None and s["limits"][field] == v,
                      s and s["limits"])
    listed = corvsense(["--list"], home).stdout
    check("--list shows the hidden one", re.search(rf"^{re.escape(hidden_key)} .*\(hidden\)$", listed, re.M)
          is not None, listed)
    with open(os.path.join(home, "corvane", "sensors.conf")) as f:
        check("the file is as the user wrote it", "unknown-key = kept" in f.read())


def case_same_name(tree, home):
    ours = json.loads(corvsense(["--json"], home, config_of(tree)).stdout)
    drives = [c for c in ours["chips"] if c["driver"] == "drivetemp"]
    check("two drives of one driver", len(drives) == 2, drives)
    keys = {c["key"] for c in drives}
    check("two keys", keys == {"target0:0:0_0:0:0:0", "target1:0:0_1:0:0:0"}, keys)
    sensors = by_key(ours)
    values = [sensors.get(f"{k}/temp1", {}).get("value") for k in sorted(keys)]
    check("each its own reading", values == [35, 31], values)
    listed = corvsense(["--list"], home, config_of(tree)).stdout
    for k in keys:
        check(f"--list has {k}/temp1", f"{k}/temp1 " in listed, listed)


def case_failing(tree, home):
    config = config_of(tree)
    clean = by_key(json.loads(corvsense(["--json"], home, config).stdout))
    broken = []
    if tree == "desktop":
        # A file that holds no number, a value no sensor gives.
        with open("/sys/class/hwmon/hwmon1/temp3_input", "w") as f:
            f.write("garbage\n")
        with open("/sys/class/hwmon/hwmon2/temp2_input", "w") as f:
            f.write("-300000\n")
        broken = [("platform_coretemp_0/temp3", "cannot be read: Can't read"),
                  ("platform_nct6775_656/temp2", "impossible reading -300 \u00b0C")]
    else:
        # The laptop's firmware reads nothing for two temperatures.
        broken = [("platform_thinkpad_hwmon/temp2", "cannot be read: Can't read"),
                  ("platform_thinkpad_hwmon/temp8", "cannot be read: Can't read")]
    run = corvsense(["--json"], home, config)
    now = by_key(json.loads(run.stdout))
    for key, why in broken:
        s = now.get(key)
        check(f"{key} in fault", s is not None and s["state"] == "fault" and s["value"] is None
              and s["fault"] == why, s)
        check(f"{key} named on standard error", key.split("/")[1] in run.stderr, run.stderr)
    keys = {k for k, _ in broken}
    for key, s in clean.items():
        if key in keys:
            continue
        check(f"{key} as before", key in now and now[key]["value"] == s["value"] and
              now[key]["state"] == s["state"], now.get(key))
    # The check names them and judges the rest; picked, one is UNKNOWN.
    verdict = corvsense(["--check"], home, config, check_status=False)
    line = verdict.stdout
    check("--check judges the rest", verdict.returncode in (0, 1, 2) and "not judged:" in line, line)
    for key in keys:
        check(f"--check names {key}", key in line.split("|")[0], line)
    picked = corvsense(["--check", "--sensor", broken[0][0]], home, config, check_status=False)
    check("a picked broken sensor is UNKNOWN", picked.returncode == 3, picked.stdout)
    # The CSV keeps its columns: the broken ones empty.
    csv = corvsense(["--csv"], home, config).stdout.splitlines()
    header, values = csv[0].split(","), csv[1].split(",")
    check("one field per column", len(header) == len(values), csv)
    for key in keys:
        check(f"{key} empty in the CSV", key in header and values[header.index(key)] == "", csv)
    if tree != "desktop":
        return

    # A libsensors configuration with an error: named with its line, the
    # lines libsensors can read applied, every output whole.
    bad = os.path.join(home, "broken-sensors3.conf")
    with open(bad, "w") as f:
        f.write('chip "nct6798-*"\n    label in0 "Vcore"\n    compute in1 @*5,\n')
    run = corvsense(["--json"], home, bad)
    check("the configuration's error named",
          re.search(rf"{re.escape(bad)}:\d+: syntax error", run.stderr) is not None, run.stderr)
    reading = json.loads(run.stdout)
    check("the rest of it applied", by_key(reading)["platform_nct6775_656/in0"]["label"] == "Vcore",
          by_key(reading)["platform_nct6775_656/in0"])

    # Running: a read the kernel answers with EIO (the process's own memory
    # at address 0; swapped in after the scan, which takes only regular
    # files) marks that sensor; a chip whose read hangs (its file a named
    # pipe nobody writes) is late, once per bound; one that vanishes is left
    # out and comes back.
    base = start_exporter(home, config)
    scrape = lambda: parse(fetch(base + "/metrics"))
    wait_until("a reading", lambda: (lambda s: s if s.get(("corvane_up", ())) == 1 else None)(scrape()))
    nct = os.path.realpath("/sys/class/hwmon/hwmon2") + "/temp1_input"
    os.unlink(nct)
    os.symlink("/proc/self/mem", nct)
    fault = lambda s, chip, sensor: s.get(("corvane_sensor_fault", (("chip", chip), ("sensor", sensor))))
    eio = wait_until("EIO a fault", lambda: (lambda s: s if fault(s, "platform_nct6775_656", "temp1") == 1
                                             else None)(scrape()))
    check("EIO: no value", ("node_hwmon_temp_celsius", (("chip", "platform_nct6775_656"),
                                                        ("sensor", "temp1"))) not in eio)
    check("EIO marks only itself", fault(eio, "platform_nct6775_656", "temp3") == 0 and
          eio.get(("corvane_up", ())) == 1)
    drive = os.path.realpath("/sys/class/hwmon/hwmon0") + "/temp1_input"
    os.unlink(drive)
    os.mkfifo(drive)
    time.sleep(1.1)
    started = time.monotonic()
    hung = scrape()
    took = time.monotonic() - started
    check("a hung chip costs the scrape one bound", took < 1.0, f"{took:.2f} s")
    late = lambda s, chip, sensor: s.get(("corvane_sensor_late", (("chip", chip), ("sensor", sensor))))
    check("the drive is late", late(hung, "0000:00:01_2_0000:01:00_0", "temp1") == 1)
    check("the others are not", late(hung, "platform_coretemp_0", "temp1") == 0)
    check("the drive's last value stays",
          hung.get(("node_hwmon_temp_celsius", (("chip", "0000:00:01_2_0000:01:00_0"), ("sensor", "temp1"))))
          == 38.85)
    time.sleep(1.1)
    started = time.monotonic()
    scrape()
    check("while it hangs, scrapes do not wait for it again", time.monotonic() - started < 0.2)
    # The read returns.
    writer = os.open(drive, os.O_WRONLY | os.O_NONBLOCK)
    os.write(writer, b"39850\n")
    os.close(writer)

    # The processor's chip vanishes, and comes back under another number.
    link = "/sys/class/hwmon/hwmon1"
    target = os.readlink(link)
    os.unlink(link)
    gone = wait_until("coretemp gone", lambda: (lambda s: s if not any(
        dict(k[1]).get("chip") == "platform_coretemp_0" for k in s) else None)(scrape()))
    check("the exposition stays whole", gone.get(("corvane_up", ())) == 1)
    os.symlink(target, "/sys/class/hwmon/hwmon9")
    wait_until("coretemp back", lambda: scrape().get(
        ("node_hwmon_temp_celsius", (("chip", "platform_coretemp_0"), ("sensor", "temp1")))) == 47)


def case_promtool(tree, home):
    base = start_exporter(home, config_of(tree))
    text = wait_until("a reading", lambda: (lambda t: t if "\ncorvane_up 1\n" in t else None)(
        fetch(base + "/metrics")))
    run = subprocess.run([os.environ["PROMTOOL"], "check", "metrics"], input=text,
                         capture_output=True, text=True)
    check("promtool check metrics", (run.returncode, run.stdout + run.stderr) == (0, ""),
          run.stdout + run.stderr)


def device_attributes(home):
    """(chip, sensor) of what node_exporter takes from the device a hwmon
    directory links to and libsensors knows as no sensor: a thermal zone's
    own `temp` file, which it shows as temp0."""
    reading = json.loads(corvsense(["--json"], home).stdout)
    found = set()
    for chip in reading["chips"]:
        device = os.path.join(chip["directory"], "device")
        for entry in os.listdir(device) if os.path.isdir(device) else []:
            m = re.match(r"^(temp|in|fan|curr|power|energy|humidity)(_input)?$", entry)
            if m:
                found.add((chip["key"], m.group(1) + "0"))
    return found


def case_node_exporter(tree, home):
    # No libsensors configuration: node_exporter knows none.
    base = start_exporter(home)
    ours = parse(wait_until("a reading", lambda: (lambda t: t if "\ncorvane_up 1\n" in t else None)(
        fetch(base + "/metrics"))))
    port = free_port()
    start([os.environ["NODE_EXPORTER"], "--collector.disable-defaults", "--collector.hwmon",
           f"--web.listen-address=127.0.0.1:{port}"])
    theirs = parse(wait_until("node_exporter", lambda: fetch(f"http://127.0.0.1:{port}/metrics")))
    # The families corvsense publishes; node_exporter's others (pwm, beep,
    # offsets, types, sub-alarms) are no sensors.
    families = {k[0] for k in ours if k[0].startswith("node_hwmon_")}
    check("node_hwmon_* families", len(families) >= 5, families)
    # A reading the sensor cannot give is never a value: corvsense leaves
    # its value series out and says so in corvane_sensor_fault.
    faults = {(dict(k[1])["chip"], dict(k[1])["sensor"]) for k, v in ours.items()
              if k[0] == "corvane_sensor_fault" and v == 1}
    device = device_attributes(home)
    value_families = {"node_hwmon_in_volts", "node_hwmon_temp_celsius", "node_hwmon_fan_rpm",
                      "node_hwmon_curr_amps", "node_hwmon_power_watt", "node_hwmon_power_average_watt",
                      "node_hwmon_energy_joule_total", "node_hwmon_humidity"}
    for family in sorted(families):
        mine = {k for k in ours if k[0] == family}
        node = {k for k in theirs if k[0] == family}
        if family in value_families:
            node = {k for k in node if (dict(k[1])["chip"], dict(k[1])["sensor"]) not in faults}
        node = {k for k in node if (dict(k[1]).get("chip"), dict(k[1]).get("sensor")) not in device}
        check(f"{family}: the same series", mine == node, f"only ours {sorted(mine - node)}, "
              f"only node_exporter's {sorted(node - mine)}")
        for key in mine & node:
            check(f"{family} {dict(key[1])}", abs(ours[key] - theirs[key]) <= 1e-9 * max(1, abs(theirs[key])),
                  f"{ours[key]} vs {theirs[key]}")


def case_prometheus(tree, home):
    # A user's limit on a processor core, with a short hold.
    os.makedirs(os.path.join(home, "corvane"), exist_ok=True)
    with open(os.path.join(home, "corvane", "sensors.conf"), "w") as f:
        f.write("[platform_coretemp_0/temp3]\nhigh = 60\nhold = 2\n")
    base = start_exporter(home, config_of(tree))
    target = base[len("http://"):]
    work = tempfile.mkdtemp(prefix="corvane-prometheus-")
    cleanups.append(lambda: shutil.rmtree(work, True))
    with open(os.environ["RULES"]) as f:
        rules = re.sub(r"(?m)^(\s*for:) .*$", r"\1 1s", f.read())
    with open(os.path.join(work, "rules.yml"), "w") as f:
        f.write(rules)
    port = free_port()
    with open(os.path.join(work, "prometheus.yml"), "w") as f:
        f.write("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                "rule_files: [rules.yml]\n"
                "scrape_configs:\n  - job_name: corvane\n"
                f"    static_configs: [{{targets: ['{target}']}}]\n")
    start([os.environ["PROMETHEUS"], "--config.file=" + os.path.join(work, "prometheus.yml"),
           "--storage.tsdb.path=" + os.path.join(work, "data"),
           f"--web.listen-address=127.0.0.1:{port}"])
    prometheus = f"http://127.0.0.1:{port}"
    wait_until("Prometheus ready", lambda: fetch(prometheus + "/-/ready"), 60)

    def query(expression):
        answer = json.loads(fetch(prometheus + "/api/v1/query?" + urllib.parse.urlencode(
            {"query": expression})))
        return answer["data"]["result"]
    cores = wait_until("the cores in Prometheus", lambda: (lambda r: r if len(r) == 9 else None)(
        query('node_hwmon_temp_celsius{job="corvane",chip="platform_coretemp_0"}')), 60)
    check("nine coretemp series", len(cores) == 9)

    def alerts():
        return [a for a in json.loads(fetch(prometheus + "/api/v1/alerts"))["data"]["alerts"]
                if a["labels"]["alertname"] == "CorvaneTemperatureHigh"]
    check("nothing over its limit yet", alerts() == [], alerts())
    # Core 1 heats up beyond the user's 60 °C and stays there.
    with open("/sys/devices/platform/coretemp.0/hwmon/hwmon1/temp3_input", "w") as f:
        f.write("71000\n")
    firing = wait_until("CorvaneTemperatureHigh firing",
                        lambda: [a for a in alerts() if a["state"] == "firing"], 60)
    check("one alert, for that core", [(a["labels"]["chip"], a["labels"]["sensor"]) for a in firing]
          == [("platform_coretemp_0", "temp3")], firing)
    check("its summary", firing[0]["annotations"]["summary"] ==
          f"Temperature temp3 on {target} is above its limit", firing[0]["annotations"])


def case_no_sensors(tree, home):
    for entry in os.listdir("/sys/class/hwmon"):
        os.unlink(os.path.join("/sys/class/hwmon", entry))
    verdict = corvsense(["--check"], home, check_status=False)
    check("--check: UNKNOWN", (verdict.returncode, verdict.stdout) ==
          (3, "UNKNOWN - no hardware sensors on this machine\n"), verdict)
    table = corvsense([], home, check_status=False)
    check("the table says so first", table.stdout.startswith(
        "Source    SIMULATED board: no hardware sensors on this machine; the readings are invented\n"),
        table.stdout[:200] + table.stderr)
    reading = corvsense(["--json"], home, check_status=False)
    if check("--json", reading.returncode == 0, reading.stderr):
        source = json.loads(reading.stdout)["source"]
        check("the JSON says so", source["simulated"] and source["no_sensors"], source)
    chosen = corvsense(["--simulated", "--check"], home, check_status=False)
    check("chosen, the check says simulated",
          chosen.stdout.startswith("OK - simulated board: "), chosen.stdout)


CASES = {"json": case_json, "renumber": case_renumber, "same_name": case_same_name,
         "failing": case_failing, "promtool": case_promtool, "node_exporter": case_node_exporter,
         "prometheus": case_prometheus, "no_sensors": case_no_sensors}


def main(case, tree):
    home = tempfile.mkdtemp(prefix="corvane-home-")
    try:
        CASES[case](tree, home)
    except AssertionError as error:
        check(f"{case} ran through", False, str(error))
    finally:
        for cleanup in reversed(cleanups):
            cleanup()
        shutil.rmtree(home, True)
    if failures:
        print(f"{len(failures)} checks failed: {', '.join(failures[:20])}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
