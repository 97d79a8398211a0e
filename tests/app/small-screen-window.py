#!/usr/bin/env python3
"""The real program in a window manager's frame on a laptop's 1366 × 768 screen, driven from outside.

With a fresh home, on a virtual display with a window manager (openbox) that puts a title bar on
every window, it checks that the main window's whole frame is on the screen at the first start and
at every start after it (the title bar above the window's top must not go past the screen's top
edge, or the window can no longer be dragged); leaves screenshots of the window as it came back and
at its least size; hides the sidebar from the View menu and sees it stay hidden at the next start;
closes the Add Camera sheet with Ctrl+W and quits from the About box with
Ctrl+Q, which must end the program with exit code 0.

Usage: small-screen-window.py path/to/velmora artifacts-folder
Screenshots: small-screen-restarted.png, small-screen-without-sidebar.png, small-screen-least-size.png
and small-screen-about.png in the artifacts folder.
"""

import os
import re
import subprocess
import time

from camera_app import demo

CheckFailed = demo.CheckFailed
step = demo.step
wait_for = demo.wait_for

SCREEN = (1366, 768)
# The highlight of the selected camera row in the sidebar.
SELECTED_ROW = bytes((24, 58, 123))


def start_window_manager(env):
    """openbox on the display, once it has taken the screen (it names itself on the root window)."""
    manager = subprocess.Popen(["openbox", "--sm-disable"], env=dict(env), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)

    def managing():
        if manager.poll() is not None:
            raise CheckFailed(f"openbox ended early with exit code {manager.returncode}")
        found = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=dict(env),
                               capture_output=True, text=True, timeout=30).stdout
        return "window id" in found

    wait_for("the window manager", managing)
    return manager


def client_area(env, window_id):
    """(x, y, width, height) of the window's client area on the screen. (xdotool adds the frame's
    offset once too often for a window inside a window manager's frame; xwininfo does not.)"""
    info = subprocess.run(["xwininfo", "-id", window_id], env=dict(env), capture_output=True, text=True,
                          timeout=30).stdout
    values = {}
    for key, name in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"), ("width", "Width"),
                      ("height", "Height")):
        found = re.search(rf"{name}:\s*(-?\d+)", info)
        if not found:
            raise CheckFailed(f"xwininfo names no {name}: {info}")
        values[key] = int(found.group(1))
    return values["x"], values["y"], values["width"], values["height"]


def frame_of(env, window_id):
    """The window's frame as (left, top, right, bottom) on the screen: its client area and the
    extents of the frame the window manager put round it."""
    x, y, width, height = client_area(env, window_id)
    found = subprocess.run(["xprop", "-id", window_id, "_NET_FRAME_EXTENTS"], env=dict(env),
                           capture_output=True, text=True, timeout=30).stdout
    extents = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", found)
    if not extents:
        return None
    left, right, top, bottom = map(int, extents.groups())
    if top == 0:
        return None  # not framed yet
    return (x - left, y - top, x + width + right, y + height + bottom)


def whole_frame_on_screen(env, window_id):
    frame = frame_of(env, window_id)
    if frame is None:
        return None
    left, top, right, bottom = frame
    if left < 0 or top < 0 or right > SCREEN[0] or bottom > SCREEN[1]:
        raise CheckFailed(f"the window's frame {frame} is not whole on the {SCREEN[0]} × {SCREEN[1]} screen")
    return frame


def sidebar_shown(display, env, window_id):
    """Whether the window shows the selected camera's row: its highlight in the window's left part."""
    x, y, width, height = client_area(env, window_id)
    area = (x, y, x + min(width, 420), y + height)
    return demo.bounding_box(demo.Screen(display), area, lambda rgb: rgb == SELECTED_ROW) is not None


def toggle_sidebar(env, window_id):
    """View → Toggle Sidebar from the keyboard: Alt+I opens the View menu, S its item."""
    demo.xdotool(env, "windowactivate", "--sync", window_id)
    demo.xdotool(env, "key", "--clearmodifiers", "alt+i")
    time.sleep(0.5)
    demo.xdotool(env, "key", "--clearmodifiers", "s")


def main():
    binary, artifacts, work, home, config, runtime, port = demo.prepare_run(__doc__, "velmora-small-")

    xvfb = app = manager = None
    display = None
    log_path = os.path.join(work, "app.log")
    try:
        xvfb, display = demo.start_display(f"{SCREEN[0]}x{SCREEN[1]}")
        env = demo.display_env(display, home, config, runtime)
        manager = start_window_manager(env)

        def xdotool(*args):
            return demo.xdotool(env, *args)

        def shot(name):
            path = os.path.join(artifacts, name)
            subprocess.run(["import", "-display", display, "-window", "root", path], check=True, timeout=60)
            return path

        # Three starts: the first places the window itself; each later one puts it back where it
        # was left, as large as it was, and the frame must stay whole on the screen every time. The
        # sidebar, hidden at the second, stays hidden at the third.
        for start in range(1, 4):
            app = demo.start_program(binary, env, log_path)
            alive = demo.still_running(app)
            window_id = wait_for("the main window", lambda: demo.main_window(env), alive=alive)
            frame = wait_for("the window framed", lambda: whole_frame_on_screen(env, window_id), alive=alive)
            # The window manager may still move it while it settles: it stays whole.
            time.sleep(1)
            frame = whole_frame_on_screen(env, window_id)
            step(f"start {start}: the frame {frame} is whole on the screen")
            if start == 2:
                wait_for("the sidebar", lambda: sidebar_shown(display, env, window_id), alive=alive)
                toggle_sidebar(env, window_id)
                wait_for("the sidebar hidden", lambda: not sidebar_shown(display, env, window_id), alive=alive)
                step("sidebar hidden from the View menu")
            if start < 3:
                demo.quit_from_keyboard(app, env)
        # Drawn by now (the frame settled a second ago), without the sidebar; the menu brings it back.
        if sidebar_shown(display, env, window_id):
            raise CheckFailed("the sidebar hidden before the restart came back")
        step(f"the sidebar stayed hidden: {shot('small-screen-without-sidebar.png')}")
        toggle_sidebar(env, window_id)
        wait_for("the sidebar back", lambda: sidebar_shown(display, env, window_id), alive=alive)
        step("the View menu brought the sidebar back")
        step(f"the window came back: {shot('small-screen-restarted.png')}")

        # At its least size, as small a window as the program allows on this screen.
        least = demo.least_size(env, window_id)
        xdotool("windowsize", window_id, str(least[0]), str(least[1]))
        wait_for("the window at its least size", lambda: client_area(env, window_id)[2:] == least,
                 alive=alive)
        time.sleep(1)
        step(f"least size {least}: {shot('small-screen-least-size.png')}")

        # The Add Camera sheet closes with Ctrl+W: its button is at the bottom of the sidebar.
        x, y, width, height = client_area(env, window_id)
        xdotool("mousemove", "--sync", str(x + 80), str(y + height - 28), "click", "1")
        sheet = wait_for("the Add Camera sheet",
                         lambda: demo.main_window(env, "Add Camera"), alive=alive)
        xdotool("windowactivate", "--sync", sheet)
        xdotool("key", "--clearmodifiers", "ctrl+w")
        wait_for("the sheet closed by Ctrl+W", lambda: demo.main_window(env, "Add Camera") is None, alive=alive)
        step("Ctrl+W closed the Add Camera sheet")

        # The About box from the menu (Alt+V opens the first menu, A its About item); Ctrl+Q in it
        # quits.
        xdotool("windowactivate", "--sync", window_id)
        xdotool("key", "--clearmodifiers", "alt+v")
        time.sleep(0.5)
        xdotool("key", "--clearmodifiers", "a")
        about = wait_for("the About box", lambda: demo.main_window(env, "About Velmora"), alive=alive)
        step(f"About open: {shot('small-screen-about.png')}")
        xdotool("windowactivate", "--sync", about)
        demo.quit_from_keyboard(app, env)
        step("Ctrl+Q in the About box quit with exit code 0")
        print("PASS", flush=True)
    except demo.FAILURES as failure:
        demo.report_failure(failure, display, xvfb, os.path.join(artifacts, "small-screen-failed.png"), log_path)
    finally:
        if manager and manager.poll() is None:
            manager.terminate()
            manager.wait()
        demo.clean_up(app, xvfb, work)


if __name__ == "__main__":
    main()
