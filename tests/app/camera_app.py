"""What the tests of the real program with a network camera share: the fake camera server on
loopback, a settings file naming it with remote control on, the remote-control requests, and the
helpers of demo-tracks-from-row.py (display, waits, free ports)."""

import importlib.util
import json
import os
import subprocess
import uuid

_here = os.path.dirname(os.path.realpath(__file__))
_spec = importlib.util.spec_from_file_location("demo_tracks_from_row",
                                               os.path.join(_here, "demo-tracks-from-row.py"))
demo = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(demo)

CheckFailed = demo.CheckFailed
step = demo.step
wait_for = demo.wait_for
free_loopback_port = demo.free_loopback_port
start_display = demo.start_display
program_home = demo.program_home
display_env = demo.display_env
start_program = demo.start_program
still_running = demo.still_running
STEP_LIMIT = demo.STEP_LIMIT

TOKEN = "camera-test-token"
CAMERA = "Stage"


def sample_picture(name):
    """A photograph of Debian's opencv-doc examples (or $VELMORA_SAMPLE_DATA), as the detector
    tests use them."""
    folder = os.environ.get("VELMORA_SAMPLE_DATA") or "/usr/share/doc/opencv-doc/examples/data"
    path = os.path.join(folder, name)
    if not os.path.isfile(path):
        raise CheckFailed(f"the sample picture {path} is missing (scripts/setup installs opencv-doc)")
    return path


class FakeCamera:
    """The fake camera server showing `pictures`, until stop()."""

    def __init__(self, server, pictures):
        self.process = subprocess.Popen([server, *pictures], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True)
        line = self.process.stdout.readline()
        if not line.strip().isdigit():
            self.stop()
            raise CheckFailed(f"the fake camera did not name its port: {line!r}")
        self.port = int(line)

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def write_settings(config_home, api_port, camera_port, tracking=False):
    """A settings file with remote control on (loopback, a token) and one network camera."""
    path = os.path.join(config_home, "Velmora", "config.json")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    camera = {
        "id": str(uuid.uuid4()).upper(), "kind": "canon", "name": CAMERA,
        "host": f"127.0.0.1:{camera_port}", "username": "", "videoStream": 0, "zones": [],
        "settings": {"autoSelect": True, "formatVersion": 2},
    }
    with open(path, "w") as f:
        json.dump({"apiEnabled": True, "apiPort": api_port, "apiToken": TOKEN, "cameras": [camera]}, f)
    os.chmod(path, 0o600)
    return path


def api(port, path):
    """The JSON answer of a remote-control request, or None while the program does not answer."""
    return demo.remote(port, path, TOKEN)


def camera_status(port):
    return demo.remote_camera(port, CAMERA, TOKEN)


def print_log(path):
    if os.path.exists(path):
        with open(path, errors="replace") as f:
            for line in f:
                print(f"  app: {line}", end="", file=__import__("sys").stderr)
