#!/usr/bin/env python3
"""The real program on a virtual X display, with a person detector that cannot start.

A network camera (the fake camera on loopback) shows two basketball players; the model folder
($VELMORA_MODEL_DIR) is empty. With tracking switched on, the camera's remote status carries the
detector's message as its error and says "Person detector failed" as its status (the status line of
the camera's row), for as long as the problem lasts, while the video keeps coming (the remote
diagnostics' frame times grow); a screenshot of the window with its banner and its row is left in
the artifacts folder.

Usage: detector-problem-banner.py path/to/velmora path/to/velmora_fake_camera_server artifacts-folder
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import camera_app as app

MESSAGE = "The person detector's model files are missing from "


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    binary, server, artifacts = (os.path.realpath(a) for a in sys.argv[1:])
    os.makedirs(artifacts, exist_ok=True)
    shot = os.path.join(artifacts, "detector-problem-banner.png")
    if os.path.exists(shot):
        os.remove(shot)

    work = tempfile.mkdtemp(prefix="velmora-detector-")
    models = os.path.join(work, "empty models")
    home, config, runtime = app.program_home(work, models)
    log_path = os.path.join(work, "app.log")
    camera = xvfb = program = None
    display = None
    try:
        camera = app.FakeCamera(server, [app.sample_picture("basketball1.png")])
        port = app.free_loopback_port()
        app.write_settings(config, port, camera.port)
        xvfb, display = app.start_display()
        env = app.display_env(display, home, config, runtime, VELMORA_MODEL_DIR=models)
        program = app.start_program(binary, env, log_path)
        alive = app.still_running(program)

        app.wait_for("the camera connected (remote status)",
                     lambda: (app.camera_status(port) or {}).get("connected"), alive=alive)
        app.wait_for("tracking switched on (remote)",
                     lambda: (app.api(port, "/api/cameras/1/tracking/on") or {}).get("ok"), alive=alive)
        app.step("connected, tracking on")

        def problem():
            status = app.camera_status(port) or {}
            return status if status.get("error", "").startswith(MESSAGE) else None

        status = app.wait_for("the detector's message as the camera's error", problem, alive=alive)
        app.step(f"error: {status['error']}")
        if "scripts/setup" not in status["error"] or models not in status["error"]:
            raise app.CheckFailed(f"the message does not say where and what to do: {status['error']}")
        if status.get("status") != "Person detector failed":
            raise app.CheckFailed(f"the camera's status does not tell the failure: {status.get('status')}")

        def frames():
            return len((app.api(port, "/api/cameras/1/diagnostics") or {}).get("frameTimes", []))

        # Well past the seconds a passing error stays on screen: still shown, video still coming.
        counted, since = frames(), time.monotonic()
        app.wait_for("eight more seconds of video", lambda: time.monotonic() - since > 8 and frames() > counted,
                     alive=alive)
        status = app.camera_status(port) or {}
        if (not status.get("error", "").startswith(MESSAGE) or status.get("status") != "Person detector failed"
                or not status.get("connected")):
            raise app.CheckFailed(f"the problem is no longer shown, or the camera dropped: {status}")
        app.step(f"still shown with the video going on ({frames()} frames)")

        subprocess.run(["import", "-display", display, "-window", "root", shot], check=True, timeout=60)
        app.step(f"screenshot: {shot}")

        program.send_signal(signal.SIGTERM)
        program.wait(timeout=app.STEP_LIMIT)
        if program.returncode != 0:
            raise app.CheckFailed(f"the program ended with exit code {program.returncode}")
        print("PASS", flush=True)
    except (app.CheckFailed, subprocess.CalledProcessError, subprocess.TimeoutExpired) as failure:
        print(f"FAIL: {failure}", file=sys.stderr, flush=True)
        if display and xvfb and xvfb.poll() is None:
            failed = os.path.join(artifacts, "detector-problem-banner-failed.png")
            subprocess.run(["import", "-display", display, "-window", "root", failed], timeout=60)
            print(f"screen at the failure: {failed}", file=sys.stderr)
        app.print_log(log_path)
        sys.exit(1)
    finally:
        if program and program.poll() is None:
            program.kill()
            program.wait()
        if xvfb:
            xvfb.send_signal(signal.SIGTERM)
            xvfb.wait()
        if camera:
            camera.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
