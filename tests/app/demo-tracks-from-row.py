#!/usr/bin/env python3
"""The real program, driven from outside as a user would drive it, on a virtual X display.

With a fresh home and a settings file that switches remote control on (on loopback), it checks
that the demo camera is selected (the window title) and connects (the remote status), switches
tracking on by clicking the camera row's switch where it is drawn on screen, sees the switch turn
on and the camera track (the remote status), sees the picture move (screenshot pixels), leaves a
screenshot of the screen in the artifacts folder, quits with Ctrl+Q and checks that the program
ended with exit code 0 and wrote its settings file.

Usage: demo-tracks-from-row.py path/to/velmora artifacts-folder
Every wait polls a condition against a deadline; a failure says which step did not come about.
"""

import json
import os
import random
import re
import select
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
from collections import Counter

DEMO = "Demo (simulated)"
TOKEN = "end-to-end-token"
# The main window carries the selected camera's name as its title.
TITLE = DEMO
# The colour of a switch that is on.
DARK_BLUE = bytes((36, 87, 184))
WHITE = b"\xff\xff\xff"
# Generous: the machine may be busy, and the sanitizer build is slow.
STEP_LIMIT = 120.0


class CheckFailed(Exception):
    pass


def step(text):
    print(f"check: {text}", flush=True)


def wait_for(what, condition, limit=STEP_LIMIT, interval=0.1, alive=None):
    """Polls `condition` until it gives something true, and returns that."""
    deadline = time.monotonic() + limit
    while True:
        if alive is not None:
            alive()
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise CheckFailed(f"{what}: not within {limit:.0f} s")
        time.sleep(interval)


class Screen:
    """One screenshot of the root window: 8-bit RGB rows."""

    def __init__(self, display):
        data = subprocess.run(["import", "-display", display, "-window", "root", "-depth", "8", "ppm:-"],
                              check=True, capture_output=True, timeout=60).stdout
        magic, size, _, pixels = data.split(b"\n", 3)
        if magic != b"P6":
            raise CheckFailed("the screenshot is not a binary PPM")
        self.width, self.height = map(int, size.split())
        self.pixels = pixels

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return self.pixels[i:i + 3]

    def row(self, y, left, right):
        return self.pixels[(y * self.width + left) * 3:(y * self.width + right) * 3]


def bounding_box(screen, box, wanted):
    """The box around the pixels inside `box` (left, top, right, bottom) for which wanted(rgb) holds."""
    left, top, right, bottom = box
    found = None
    for y in range(top, bottom):
        line = screen.row(y, left, right)
        for i in range(0, len(line), 3):
            if wanted(line[i:i + 3]):
                x = left + i // 3
                if found is None:
                    found = [x, y, x + 1, y + 1]
                else:
                    found = [min(found[0], x), found[1], max(found[2], x + 1), y + 1]
    return tuple(found) if found else None


def selected_row(screen, window):
    """The highlighted row of the camera list: the first strongly coloured pixel in the window's
    left tenth, grown right and down while the colour stays the same."""
    wx, wy, ww, wh = window
    for y in range(wy, wy + wh):
        for x in range(wx, wx + ww // 10):
            colour = screen.at(x, y)
            if max(colour) - min(colour) < 80:
                continue
            # Below the row's top edge, where neither text nor the switch reach.
            edge = y + 1
            right = x
            while right + 1 < wx + ww and screen.at(right + 1, edge) == colour:
                right += 1
            bottom = y
            while bottom + 1 < wy + wh and screen.at(x + 1, bottom + 1) == colour:
                bottom += 1
            return (x, y, right + 1, bottom + 1), colour
    return None


def row_switch(screen, window):
    """The switch at the right end of the selected row, as (box, row colour), once it is drawn."""
    found = selected_row(screen, window)
    if not found:
        return None
    (left, top, right, bottom), colour = found
    if right - left < 60 or bottom - top < 16:
        return None
    # Only the switch stands in the row's right third; the name and status are at its left.
    area = (right - (right - left) // 3, top + 1, right - 1, bottom - 1)
    box = bounding_box(screen, area, lambda rgb: rgb != colour)
    if not box:
        return None
    return box, colour


def knob_centre(screen, box):
    """Where the switch's white knob is drawn, horizontally."""
    xs = []
    for y in range(box[1], box[3]):
        line = screen.row(y, box[0], box[2])
        xs += [box[0] + i // 3 for i in range(0, len(line), 3) if line[i:i + 3] == WHITE]
    return sum(xs) / len(xs) if xs else None


def picture_box(screen, window):
    """The camera picture: the box around the window's most common dark colour (the stage)."""
    wx, wy, ww, wh = window
    counts = Counter()
    for y in range(wy, wy + wh, 4):
        line = screen.row(y, wx, wx + ww)
        for i in range(0, len(line), 12):
            rgb = line[i:i + 3]
            if max(rgb) < 64:
                counts[rgb] += 1
    if not counts:
        return None
    stage = counts.most_common(1)[0][0]
    box = bounding_box(screen, (wx, wy, wx + ww, wy + wh), lambda rgb: rgb == stage)
    if not box or box[2] - box[0] < 160 or box[3] - box[1] < 90:
        return None
    return box


def changed_share(before, after, box):
    """The share of the box's bytes that differ between two screenshots, and the height of the
    band of rows that differ."""
    left, top, right, bottom = box
    changed = 0
    rows = []
    for y in range(top, bottom):
        a = before.row(y, left, right)
        b = after.row(y, left, right)
        if a != b:
            changed += sum(1 for p, q in zip(a, b) if p != q)
            rows.append(y)
    band = rows[-1] - rows[0] + 1 if rows else 0
    return changed / ((right - left) * (bottom - top) * 3), band


# What a check of the real program fails with.
FAILURES = (CheckFailed, subprocess.CalledProcessError, subprocess.TimeoutExpired)


def report_failure(failure, display, xvfb, screenshot, log_path):
    """Says what failed, leaves the screen as it was then, prints the program's output, and exits."""
    print(f"FAIL: {failure}", file=sys.stderr, flush=True)
    if display and xvfb and xvfb.poll() is None:
        subprocess.run(["import", "-display", display, "-window", "root", screenshot], timeout=60)
        print(f"screen at the failure: {screenshot}", file=sys.stderr)
    if os.path.exists(log_path):
        with open(log_path, errors="replace") as f:
            for line in f:
                print(f"  app: {line}", end="", file=sys.stderr)
    sys.exit(1)


def clean_up(app, xvfb, work):
    """Ends the program if it still runs, then the display, and removes the temporary folder."""
    if app and app.poll() is None:
        app.kill()
        app.wait()
    if xvfb:
        xvfb.send_signal(signal.SIGTERM)
        xvfb.wait()
    shutil.rmtree(work, ignore_errors=True)


def free_loopback_port():
    """A loopback port for the program to listen on, free now and below the range the kernel hands
    out to outgoing connections: a port from that range may be taken by any test's client between
    this check and the program's start."""
    with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
        first_ephemeral = int(f.read().split()[0])
    for candidate in random.sample(range(10000, first_ephemeral), 200):
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            try:
                s.bind(("127.0.0.1", candidate))
            except OSError:
                continue
            return candidate
    raise RuntimeError("no free loopback port below the ephemeral range")


def start_display(size="1920x1080"):
    """Xvfb with a screen of `size` on a free display number, which it writes once it accepts clients."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", size + "x24",
                               "-nolisten", "tcp"], pass_fds=(write_end,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 60
    while not number.endswith(b"\n"):
        ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            server.kill()
            raise CheckFailed("Xvfb did not start within 60 s")
        chunk = os.read(read_end, 16)
        if not chunk:
            raise CheckFailed("Xvfb ended before it named its display")
        number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


def program_home(work, models=None):
    """A fresh home, settings folder and runtime folder for the program inside `work`:
    (home, config, runtime)."""
    home, config, runtime = (os.path.join(work, name) for name in ("home", "config", "run"))
    for folder in (home, config) + ((models,) if models else ()):
        os.makedirs(folder, exist_ok=True)
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    return home, config, runtime


def prepare_run(doc, prefix):
    """What a script of the real program starts from: its two arguments (the program and the
    artifacts folder, made if missing; the usage `doc` without them), and a fresh home in a
    temporary folder whose settings switch remote control on at a free loopback port.
    (binary, artifacts, work, home, config, runtime, port)."""
    if len(sys.argv) != 3:
        sys.exit(doc)
    binary = os.path.realpath(sys.argv[1])
    artifacts = os.path.realpath(sys.argv[2])
    os.makedirs(artifacts, exist_ok=True)
    work = tempfile.mkdtemp(prefix=prefix)
    home, config, runtime = program_home(work)
    port = free_loopback_port()
    write_remote_settings(config, port)
    return binary, artifacts, work, home, config, runtime, port


def write_remote_settings(config, port):
    """The program's settings file in the settings folder `config`: remote control on at `port` on
    loopback with TOKEN, and no cameras (the program adds its demo camera). Readable by its owner
    only, as the program writes it; its path."""
    settings = os.path.join(config, "Velmora", "config.json")
    os.makedirs(os.path.dirname(settings))
    with open(settings, "w") as f:
        json.dump({"apiEnabled": True, "apiPort": port, "apiToken": TOKEN, "cameras": []}, f)
    os.chmod(settings, 0o600)
    return settings


def display_env(display, home, config, runtime, **extra):
    """The program's environment on the virtual display, with nothing of the caller's desktop."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY")}
    env.update(DISPLAY=display, HOME=home, XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=runtime, **extra)
    return env


def start_program(binary, env, log_path):
    """The program, its output appended to the log. No host list to scan: nothing here may probe a
    network beyond loopback."""
    with open(log_path, "a") as log:
        return subprocess.Popen([binary, "--scan-hosts="], env=env, stdout=log, stderr=subprocess.STDOUT)


def still_running(program, who="the program"):
    """A check for wait_for's `alive`: fails at once when the program has ended."""
    def alive():
        if program.poll() is not None:
            raise CheckFailed(f"{who} ended early with exit code {program.returncode}")
    return alive


def xdotool(env, *args):
    return subprocess.run(["xdotool", *args], env=dict(env), check=True, capture_output=True,
                          text=True, timeout=30).stdout


def remote(port, path, token=TOKEN):
    """The JSON answer of a remote-control request, or None while the program does not answer."""
    request = urllib.request.Request(f"http://127.0.0.1:{port}{path}",
                                     headers={"Authorization": f"Bearer {token}"})
    try:
        with urllib.request.urlopen(request, timeout=5) as answer:
            return json.load(answer)
    except (urllib.error.URLError, ConnectionError, TimeoutError, json.JSONDecodeError):
        return None


def remote_camera(port, name=DEMO, token=TOKEN):
    """The remote status of the camera called `name`, or None."""
    cameras = (remote(port, "/api/status", token) or {}).get("cameras", [])
    return next((c for c in cameras if c.get("name") == name), None)


def main_window(env, title=TITLE):
    """The id of the visible window with exactly this title, or None."""
    try:
        ids = xdotool(env, "search", "--onlyvisible", "--name", "^" + re.escape(title) + "$").split()
    except subprocess.CalledProcessError:
        return None
    return next((w for w in ids if xdotool(env, "getwindowname", w).strip() == title), None)


def window_geometry(env, window_id):
    """(x, y, width, height) of a window."""
    values = dict(line.split("=") for line in xdotool(env, "getwindowgeometry", "--shell", window_id).split())
    return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))


def least_size(env, window_id):
    """The least (width, height) the window asks the window manager for."""
    hints = subprocess.run(["xprop", "-id", window_id, "WM_NORMAL_HINTS"], env=dict(env), check=True,
                           capture_output=True, text=True, timeout=30).stdout
    least = re.search(r"minimum size: (\d+) by (\d+)", hints)
    if not least:
        raise CheckFailed(f"the window names no least size: {hints}")
    return int(least.group(1)), int(least.group(2))


def quit_from_keyboard(program, env):
    """Ctrl+Q, then the program must end with exit code 0."""
    xdotool(env, "key", "--clearmodifiers", "ctrl+q")
    deadline = time.monotonic() + STEP_LIMIT
    while program.poll() is None:
        if time.monotonic() > deadline:
            raise CheckFailed(f"the program did not end within {STEP_LIMIT:.0f} s of Ctrl+Q")
        time.sleep(0.1)
    if program.returncode != 0:
        raise CheckFailed(f"the program ended with exit code {program.returncode}")


def main():
    binary, artifacts, work, home, config, runtime, port = prepare_run(__doc__, "velmora-app-")
    settings = os.path.join(config, "Velmora", "config.json")
    shot = os.path.join(artifacts, "main-window.png")
    if os.path.exists(shot):
        os.remove(shot)

    xvfb = app = None
    log_path = os.path.join(work, "app.log")
    display = None
    try:
        xvfb, display = start_display()
        env = display_env(display, home, config, runtime)
        app = start_program(binary, env, log_path)
        alive = still_running(app)

        # The demo camera selected and connected.
        wait_for("the demo camera connected (remote status)",
                 lambda: (remote_camera(port) or {}).get("connected"), alive=alive)
        step("connected")

        window_id = wait_for(f"a window titled “{TITLE}”", lambda: main_window(env), alive=alive)
        step(f"window title: {TITLE}")
        window = window_geometry(env, window_id)

        # The row's switch, once it is drawn enabled (its knob pure white), clicked in its middle.
        def enabled_switch():
            screen = Screen(display)
            found = row_switch(screen, window)
            return found if found and knob_centre(screen, found[0]) is not None else None

        box, _ = wait_for("the selected camera row with its tracking switch enabled", enabled_switch,
                          alive=alive)
        off_knob = knob_centre(Screen(display), box)
        x, y = (box[0] + box[2]) // 2, (box[1] + box[3]) // 2
        xdotool(env, "mousemove", "--sync", str(x), str(y), "click", "1")
        step(f"clicked the row's switch at {x},{y}")

        wait_for("tracking on (remote status)", lambda: (remote_camera(port) or {}).get("tracking"), alive=alive)

        def switch_drawn_on():
            screen = Screen(display)
            knob = knob_centre(screen, box)
            blue = bounding_box(screen, box, lambda rgb: rgb == DARK_BLUE)
            return knob is not None and knob > off_knob and blue is not None

        wait_for("the row's switch drawn on", switch_drawn_on, alive=alive)
        step("tracking on")

        # The picture on screen moves.
        first = Screen(display)
        picture = wait_for("the camera picture on screen", lambda: picture_box(first, window), limit=5)

        def moved():
            share, band = changed_share(first, Screen(display), picture)
            return share > 0.002 and band >= 16

        wait_for("the picture moving", moved, alive=alive)
        step(f"picture moving in {picture}")

        subprocess.run(["import", "-display", display, "-window", "root", shot], check=True, timeout=60)
        step(f"screenshot: {shot}")

        # An orderly quit from the keyboard.
        before = os.stat(settings)
        quit_from_keyboard(app, env)
        after = os.stat(settings)
        if after.st_ino == before.st_ino:
            raise CheckFailed("the settings file was not written at quit")
        if stat.S_IMODE(after.st_mode) != 0o600:
            raise CheckFailed(f"the settings file is mode {stat.S_IMODE(after.st_mode):o}, not 600")
        with open(settings) as f:
            saved = json.load(f)
        if [c.get("name") for c in saved.get("cameras", [])] != [DEMO] or saved.get("apiPort") != port:
            raise CheckFailed(f"the saved settings lack the demo camera or the port: {saved}")
        step("quit with exit code 0, settings written")
        print("PASS", flush=True)
    except FAILURES as failure:
        report_failure(failure, display, xvfb, os.path.join(artifacts, "main-window-failed.png"), log_path)
    finally:
        clean_up(app, xvfb, work)


if __name__ == "__main__":
    main()
