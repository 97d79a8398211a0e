#!/usr/bin/env python3
"""The installed program finds its person detector for every user, and says where it looked when
the model files are gone.

First an installation without the model files: the same sources configured afresh with an empty
model folder, and the program as this build made it put where that configuration expects it;
cmake --install must fail, name the missing file, and leave nothing in the prefix (no binary, no
menu entry, no icon). Then installs the build into a fresh prefix whose path holds a space
(cmake --install) and checks that the model files came along into share/velmora/models. Then runs
the installed binary with a home that has no model cache, against a fake camera on loopback that shows two basketball players,
and sees people found in the remote-control diagnostics (frames with detections). As root (CI is),
it also runs it as the user nobody, who cannot read the builder's cache.

Then the model files are taken out of the installation. With $VELMORA_MODEL_DIR naming an empty
folder, and (as root) as the user nobody without it, the camera's remote status says the detector
failed, and its message names the folders searched and what to do, never scripts/setup, which an
installed program's user does not have.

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
MISSING = "The person detector's model files are missing from "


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


def run_installed(binary, work, camera_port, label, check, user=None, env_extra=None):
    """Runs the installed program (as `user` when given) against the camera until `check` is done."""
    name = f"{user.pw_name if user else 'this user'}{label}"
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
    env.update(env_extra or {})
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
        check(port, name, home, alive)
        program.send_signal(signal.SIGTERM)
        program.wait(timeout=app.STEP_LIMIT)
    except app.CheckFailed:
        app.print_log(log_path)
        raise
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()


def finds_people(port, name, home, alive):
    def people():
        diagnostics = app.api(port, "/api/cameras/1/diagnostics") or {}
        return max(diagnostics.get("frameDetections") or [0])

    found = app.wait_for(f"people found for {name} (diagnostics)", people, alive=alive)
    error = (app.camera_status(port) or {}).get("error")
    if error:
        raise app.CheckFailed(f"the camera of {name} shows an error: {error}")
    app.step(f"{name}: up to {found} people in a frame")


def tells_missing_models(folders, advice):
    """A check that the camera's status tells the detector failed, naming `folders` (a function of
    the program's home) and giving `advice`."""

    def check(port, name, home, alive):
        def problem():
            status = app.camera_status(port) or {}
            return status if status.get("error", "").startswith(MISSING) else None

        status = app.wait_for(f"the detector's message for {name}", problem, alive=alive)
        error = status["error"]
        if "scripts/setup" in error:
            raise app.CheckFailed(f"an installed program sends {name} to scripts/setup: {error}")
        for folder in folders(home):
            if folder not in error:
                raise app.CheckFailed(f"the message for {name} does not name {folder}: {error}")
        if advice not in error:
            raise app.CheckFailed(f"the message for {name} does not say what to do ({advice!r}): {error}")
        if status.get("status") != "Person detector failed":
            raise app.CheckFailed(f"the status of {name}'s camera does not tell the failure: {status.get('status')}")
        app.step(f"{name}: {error}")

    return check


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    build, server = (os.path.realpath(a) for a in sys.argv[1:])
    work = tempfile.mkdtemp(prefix="velmora-install-")
    os.chmod(work, 0o755)
    camera = None
    try:
        refuses_without_models(build, work)
        prefix = os.path.join(work, "Velmora prefix")
        binary = install(build, prefix)
        camera = app.FakeCamera(server, [app.sample_picture("basketball1.png")])
        run_installed(binary, work, camera.port, "", finds_people)
        try:
            nobody = pwd.getpwnam("nobody")
        except KeyError:
            nobody = None
        as_nobody = os.geteuid() == 0 and nobody and shutil.which("setpriv")
        if as_nobody:
            run_installed(binary, work, camera.port, "", finds_people, nobody)
        else:
            app.step("not root (or no user nobody, or no setpriv): the run as another user is left out")

        installed_models = os.path.join(prefix, "share", "velmora", "models")
        for name in MODELS:
            os.remove(os.path.join(installed_models, name))
        app.step("the model files taken out of the installation")
        empty = os.path.join(work, "empty models")
        os.makedirs(empty)
        run_installed(binary, work, camera.port, ", models named by the variable",
                      tells_missing_models(lambda home: [empty], "VELMORA_MODEL_DIR names this folder"),
                      env_extra={"VELMORA_MODEL_DIR": empty})
        if as_nobody:
            run_installed(binary, work, camera.port, ", no models",
                          tells_missing_models(lambda home: [os.path.join(home, ".cache", "velmora", "models"),
                                                             installed_models],
                                               "Install Velmora again to bring them back."),
                          nobody)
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
