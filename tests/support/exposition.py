"""What the end-to-end scripts share: a free port on 127.0.0.1, waiting for
a condition, and the Prometheus text format read into series."""
import re
import socket
import time
import urllib.error


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(what, probe, timeout=20.0, interval=0.2):
    """The first true result of probe(), or a failure naming `what`."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            last = probe()
            if last:
                return last
        except (OSError, urllib.error.URLError, ValueError) as error:
            last = error
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {what} (last: {last!r})")


LINE = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? (\S+)$')
LABEL = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)"')


def parse(text):
    """{(name, ((label, value), ...)): value} and {name: help} of an exposition."""
    series, helps = {}, {}
    for line in text.splitlines():
        if line.startswith("# HELP "):
            name, _, help_text = line[7:].partition(" ")
            helps[name] = help_text
        elif line and not line.startswith("#"):
            m = LINE.match(line)
            assert m, f"not a series line: {line!r}"
            labels = tuple(sorted(LABEL.findall(m.group(2) or "")))
            series[(m.group(1), labels)] = float(m.group(3))
    return series, helps
