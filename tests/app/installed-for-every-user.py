#!/usr/bin/env python3
"""The installed program finds its person detector for every user.

First an installation without the model files: the same sources configured afresh with an empty
model folder, and the program as this build made it put where that configuration expects it;
cmake --install must fail, name the missing file, and leave nothing in the prefix (no binary, no
menu entry, no icon). Then installs the build into a fresh prefix whose path holds a space
(cmake --install) and checks that the model files came along into share/velmora/models. Then runs the installed binary with a home
that has no model cache, against a fake camera on loopback that shows two basketball players,
and sees people found in the remote-control diagnostics (frames with detections). As root (CI is),
it also runs it as the user nobody, who cannot read the builder's cache.

Usage: installed-for-every-user.py path/to/build path/to/velmora_fake_camera_server
"""

import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile

import camera_app as app

MODELS = ("movenet-multipose.graph", "blazeface-back.graph")


def install(build, prefix):
    done = subprocess.run(["cmake", "--install", build, "--prefix", prefix], capture_output=True, text=True,
                          timeout=600)
    if done.returncode != 0:
        raise app.CheckFailed(f"cmake --install failed:\n{done.stdout}{done.stderr}")
    folder = os.path.join(prefix, "share", "velmora", "models")
    for name in MODELS:
        path = os.path.join(folder, name)
        if not os.path.isfile(path) or os.path.getsize(path) == 0:
            raise app.CheckFailed(f"the installation lacks {path}")
        if os.stat(path).st_mode & 0o004 == 0:
            raise app.CheckFailed(f"{path} is not readable by every user")
    app.step(f"installed into {prefix!r} with the model files")
    return os.path.join(prefix, "bin", "velmora")


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt")) as cache:
        for line in cache:
            key, _, value = line.rstrip("\n").partition("=")
            if key.split(":")[0] == name:
                return value
    raise app.CheckFailed(f"{build} names no {name}")


def refuses_without_models(build, work):
    """An installation whose model files are missing stops before it has put anything in place."""
    models = os.path.join(work, "no models")
    fresh = os.path.join(work, "build without models")
    os.makedirs(models)
    env = {k: v for k, v in os.environ.items() if k != "VELMORA_MODEL_DIR"}
    configure = ["cmake", "-S", cache_value(build, "CMAKE_HOME_DIRECTORY"), "-B", fresh,
                 "-G", cache_value(build, "CMAKE_GENERATOR"),
                 "-DCMAKE_BUILD_TYPE=" + cache_value(build, "CMAKE_BUILD_TYPE"),
                 "-DCMAKE_C_COMPILER=" + cache_value(build, "CMAKE_C_COMPILER"),
                 "-DCMAKE_CXX_COMPILER=" + cache_value(build, "CMAKE_CXX_COMPILER"),
                 "-DVELMORA_TESTS=OFF", "-DVELMORA_BENCH=OFF", "-DVELMORA_MODEL_DIR=" + models]
    done = subprocess.run(configure, env=env, capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        raise app.CheckFailed(f"configuring without model files failed:\n{done.stdout}{done.stderr}")
    # The program as this build made it, where the fresh configuration expects it: a wrong order of
    # the installation's steps would copy it.
    built = os.path.join(build, "Velmora", "velmora")
    if not os.access(built, os.X_OK):
        raise app.CheckFailed(f"no program at {built}")
    shutil.copy2(built, os.path.join(fresh, "Velmora", "velmora"))
    prefix = os.path.join(work, "prefix without models")
    done = subprocess.run(["cmake", "--install", fresh, "--prefix", prefix], env=env, capture_output=True,
                          text=True, timeout=600)
    said = done.stdout + done.stderr
    if done.returncode == 0:
        raise app.CheckFailed(f"cmake --install succeeded without the model files:\n{said}")
    missing = os.path.join(models, "movenet-multipose.graph")
    if " ".join(f"model file {missing} is missing".split()) not in " ".join(said.split()):
        raise app.CheckFailed(f"the failed installation does not name the missing model file:\n{said}")
    left = [os.path.join(root, name) for root, _, names in os.walk(prefix) for name in names]
    if left:
        raise app.CheckFailed(f"the failed installation left files behind: {left}")
    app.step("without the model files the installation stops before it puts anything in place")


def finds_people(binary, work, camera_port, user=None):
    """Runs the installed program (as `user` when given) until the diagnostics show people."""
    name = user.pw_name if user else "this user"
    home = os.path.join(work, f"home of {name}")
    config = os.path.join(home, "config")
    runtime = os.path.join(home, "run")
    os.makedirs(home)
    os.makedirs(runtime, mode=0o700)
    port = app.free_loopback_port()
    app.write_settings(config, port, camera_port)
    if user:
        for root, folders, files in os.walk(home):
            for entry in [root] + [os.path.join(root, f) for f in folders + files]:
                os.chown(entry, user.pw_uid, user.pw_gid)
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "VELMORA_MODEL_DIR")}
    env.update(QT_QPA_PLATFORM="offscreen", HOME=home, XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=runtime)
    if user:
        env.update(USER=user.pw_name, LOGNAME=user.pw_name)
    command = [binary, "--scan-hosts="]
    if user:
        command = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups", "--"] + command
    log_path = os.path.join(work, f"app of {name}.log")
    with open(log_path, "w") as log:
        program = subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT, cwd=home)
    try:
        alive = app.still_running(program, f"the program of {name}")

        app.wait_for(f"the camera connected for {name}", lambda: (app.camera_status(port) or {}).get("connected"),
                     alive=alive)

        def people():
            diagnostics = app.api(port, "/api/cameras/1/diagnostics") or {}
            return max(diagnostics.get("frameDetections") or [0])

        found = app.wait_for(f"people found for {name} (diagnostics)", people, alive=alive)
        error = (app.camera_status(port) or {}).get("error")
        if error:
            raise app.CheckFailed(f"the camera of {name} shows an error: {error}")
        app.step(f"{name}: up to {found} people in a frame")
        program.send_signal(signal.SIGTERM)
        program.wait(timeout=app.STEP_LIMIT)
    except app.CheckFailed:
        app.print_log(log_path)
        raise
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    build, server = (os.path.realpath(a) for a in sys.argv[1:])
    work = tempfile.mkdtemp(prefix="velmora-install-")
    os.chmod(work, 0o755)
    camera = None
    try:
        refuses_without_models(build, work)
        binary = install(build, os.path.join(work, "Velmora prefix"))
        camera = app.FakeCamera(server, [app.sample_picture("basketball1.png")])
        finds_people(binary, work, camera.port)
        try:
            nobody = pwd.getpwnam("nobody")
        except KeyError:
            nobody = None
        if os.geteuid() == 0 and nobody and shutil.which("setpriv"):
            finds_people(binary, work, camera.port, nobody)
        else:
            app.step("not root (or no user nobody, or no setpriv): the run as another user is left out")
        print("PASS", flush=True)
    except (app.CheckFailed, subprocess.CalledProcessError, subprocess.TimeoutExpired) as failure:
        print(f"FAIL: {failure}", file=sys.stderr, flush=True)
        sys.exit(1)
    finally:
        if camera:
            camera.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
