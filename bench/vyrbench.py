"""Shared pieces of the benchmark scripts in bench/: where the program and the
captures are, a private home with its own settings file for the real `vyr`
binary, RTCM 3 framing and a few statistics."""

import datetime
import os
import shutil
import socket
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_BUILD = os.path.join(REPO, "build-rel")

# What the program writes into an empty settings file at its first start.
FIRST_START_DEFAULTS = {
    "casterHost": "",
    "casterPort": 2101,
    "rnxIntr": "15 min",
    "ephIntr": "1 day",
    "corrIntr": "1 day",
    "rnxSkel": "SKL",
    "waitTime": "5",
    "makePause": 0,
    "obsRate": "",
    "adviseFail": "15",
    "adviseReco": "5",
    "perfIntr": "",
    "corrTime": "5",
    "messTypes": "",
}


# GPS time of the first epoch of the shared capture rtklib/testglo.rtcm3 (TOW 515220).
TESTGLO_FIRST_EPOCH = datetime.datetime(2009, 12, 18, 23, 7, 0)


# GPS time of the first epoch of rtklib/testglo.rtcm2 (convbin reads 23:12:25).
TESTGLO_RTCM2_FIRST_EPOCH = datetime.datetime(2009, 12, 18, 23, 12, 25)


def clock_at(first_epoch, offset_ms):
    """vyr's --date and --time: the given time after the first epoch."""
    t = first_epoch + datetime.timedelta(milliseconds=offset_ms)
    return t.strftime("%Y-%m-%d"), t.strftime("%H:%M:%S")


def clock_after(first_epoch, span_ms):
    """--date and --time a minute after a recording's last epoch. vyr places the
    first epoch in the week nearest the time given, so this serves recordings
    shorter than half a week (and the revisions that took it as a fixed clock)."""
    t = first_epoch + datetime.timedelta(milliseconds=span_ms, seconds=60)
    return t.strftime("%Y-%m-%d"), t.strftime("%H:%M:%S")


def samples_dir():
    return os.environ.get("VYR_SAMPLES") or os.path.join(os.path.dirname(REPO), "shared", "samples")


def ensure_built(build_dir, targets):
    """Configures a Release build with the benchmarks and builds the targets."""
    if not os.path.exists(os.path.join(build_dir, "build.ninja")):
        run_quiet(["cmake", "-S", REPO, "-B", build_dir, "-G", "Ninja",
                   "-DCMAKE_BUILD_TYPE=Release", "-DVYR_BENCH=ON"])
    else:
        run_quiet(["cmake", "-B", build_dir, "-DVYR_BENCH=ON"])
    run_quiet(["cmake", "--build", build_dir, "-j8", "--target"] + list(targets))


def run_quiet(cmd):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if r.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(cmd), r.stdout[-4000:]))


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _ini_string(text):
    escaped = str(text).replace("\\", "\\\\").replace('"', '\\"')
    return '"%s"' % escaped


def _ini_value(value):
    if isinstance(value, (list, tuple)):
        return ", ".join(_ini_string(v) for v in value)
    if isinstance(value, int):
        return str(value)
    return _ini_string(value)


class Home:
    """A fresh home directory whose settings file the program reads."""

    def __init__(self, parent=None, keep=False):
        self.path = tempfile.mkdtemp(prefix="vyrbench-", dir=parent)
        self.keep = keep
        os.makedirs(os.path.join(self.path, "cfg", "QOR"))

    def file(self, name):
        return os.path.join(self.path, name)

    def settings_file(self):
        return os.path.join(self.path, "cfg", "QOR", "Telvane.conf")

    def write_settings(self, values):
        merged = dict(FIRST_START_DEFAULTS)
        merged.update(values)
        lines = ["[General]"] + ["%s=%s" % (k, _ini_value(v)) for k, v in merged.items()]
        with open(self.settings_file(), "w") as f:
            f.write("\n".join(lines) + "\n")
        os.chmod(self.settings_file(), 0o600)

    def env(self):
        e = dict(os.environ)
        for k in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            e.pop(k, None)
        e["HOME"] = self.path
        e["XDG_CONFIG_HOME"] = os.path.join(self.path, "cfg")
        e["USER"] = e.get("USER") or "bench"
        return e

    def cleanup(self):
        if not self.keep:
            shutil.rmtree(self.path, ignore_errors=True)


# RTCM 3 framing: preamble, 6 reserved bits, 10-bit length, payload, CRC-24Q.
def _crc_table():
    table = []
    for i in range(256):
        r = i << 16
        for _ in range(8):
            r = ((r << 1) ^ 0x864CFB) if r & 0x800000 else (r << 1)
        table.append(r & 0xFFFFFF)
    return table


_CRC_TABLE = _crc_table()


def crc24q(data):
    crc = 0
    table = _CRC_TABLE
    for b in data:
        crc = ((crc << 8) & 0xFFFFFF) ^ table[((crc >> 16) ^ b) & 0xFF]
    return crc


def frames(data):
    """The frames with a good CRC, in order; other bytes are skipped."""
    out = []
    i = 0
    n = len(data)
    while i + 6 <= n:
        if data[i] != 0xD3:
            i += 1
            continue
        length = ((data[i + 1] & 3) << 8) | data[i + 2]
        end = i + length + 6
        if end <= n and crc24q(data[i:end - 3]) == int.from_bytes(data[end - 3:end], "big"):
            out.append(bytes(data[i:end]))
            i = end
        else:
            i += 1
    return out


def get_bits(buf, pos, length):
    v = 0
    for i in range(pos, pos + length):
        v = (v << 1) | ((buf[i >> 3] >> (7 - (i & 7))) & 1)
    return v


def set_bits(buf, pos, length, value):
    for i in range(pos + length - 1, pos - 1, -1):
        mask = 0x80 >> (i & 7)
        if value & 1:
            buf[i >> 3] |= mask
        else:
            buf[i >> 3] &= ~mask & 0xFF
        value >>= 1


def message_type(frame):
    return get_bits(frame, 24, 12)


def reframe(frame):
    """The frame with its CRC computed anew."""
    body = bytes(frame[:-3])
    return body + crc24q(body).to_bytes(3, "big")


def percentile(values, p):
    if not values:
        return float("nan")
    s = sorted(values)
    k = (len(s) - 1) * p / 100.0
    lo = int(k)
    hi = min(lo + 1, len(s) - 1)
    return s[lo] + (s[hi] - s[lo]) * (k - lo)


def median(values):
    return percentile(values, 50)
