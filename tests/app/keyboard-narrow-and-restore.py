#!/usr/bin/env python3
"""The real program on a virtual X display: keyboard focus, a narrow window, and a window that
comes back as it was left.

With a fresh home it checks that Tab puts a visible focus ring on the selected camera row's
switch and that Space then switches tracking on (the remote status); sizes the window to the
least size it asks for and leaves a screenshot of it; then moves and sizes the window, widens the
sidebar by dragging its edge, quits with Ctrl+Q, starts the program again with the same home and
checks that the window and the sidebar come back at the same place and sizes.

Usage: keyboard-narrow-and-restore.py path/to/velmora artifacts-folder
Screenshots: keyboard-focus-switch.png and narrow-window.png in the artifacts folder.
"""

import importlib.util
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.realpath(__file__))
_spec = importlib.util.spec_from_file_location("demo", os.path.join(HERE, "demo-tracks-from-row.py"))
demo = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(demo)

CheckFailed = demo.CheckFailed
step = demo.step
wait_for = demo.wait_for
Screen = demo.Screen


def main():
    binary, artifacts, work, home, config, runtime, port = demo.prepare_run(__doc__, "velmora-keys-")

    xvfb = app = None
    display = None
    log_path = os.path.join(work, "app.log")
    try:
        xvfb, display = demo.start_display()
        env = demo.display_env(display, home, config, runtime)

        def xdotool(*args):
            return demo.xdotool(env, *args)

        def status():
            return demo.remote_camera(port)

        def main_window(alive):
            return wait_for("the main window", lambda: demo.main_window(env), alive=alive)

        def geometry(window_id):
            return demo.window_geometry(env, window_id)

        def selected_row(window):
            found = demo.selected_row(Screen(display), window)
            return found[0] if found and found[0][2] - found[0][0] >= 60 else None

        app = demo.start_program(binary, env, log_path)
        alive = demo.still_running(app)

        wait_for("the demo camera connected", lambda: (status() or {}).get("connected"), alive=alive)
        window_id = main_window(alive)
        window = geometry(window_id)
        step(f"window at {window}")

        # Tab: the row's switch shows the focus ring (its surroundings change) and Space flips it.
        def enabled_switch():
            screen = Screen(display)
            found = demo.row_switch(screen, window)
            return found if found and demo.knob_centre(screen, found[0]) is not None else None

        box, row_colour = wait_for("the row's switch enabled", enabled_switch, alive=alive)
        around = (box[0] - 5, box[1] - 5, box[2] + 5, box[3] + 5)
        before = Screen(display)

        def ring_drawn():
            screen = Screen(display)
            changed, _ = demo.changed_share(before, screen, around)
            ring = demo.bounding_box(screen, around, lambda rgb: rgb == demo.DARK_BLUE)
            return screen if changed > 0.05 and ring and (ring[0] < box[0] or ring[1] < box[1]) else None

        # Tab goes round the window's controls until it reaches the switch; each press is given a
        # few seconds to show its ring before the next.
        found = None
        for presses in range(1, 61):
            xdotool("key", "--clearmodifiers", "Tab")
            try:
                found = wait_for("the ring", ring_drawn, limit=3, interval=0.2, alive=alive)
                break
            except CheckFailed:
                continue
        if not found:
            raise CheckFailed("no focus ring round the row's switch after 60 presses of Tab")
        step(f"the switch has the focus after {presses} presses of Tab")
        shot = os.path.join(artifacts, "keyboard-focus-switch.png")
        subprocess.run(["import", "-display", display, "-window", "root", shot], check=True, timeout=60)
        step(f"focus ring drawn: {shot}")
        xdotool("key", "--clearmodifiers", "space")
        wait_for("tracking on after Space", lambda: (status() or {}).get("tracking"), alive=alive)
        step("Space switched tracking on")

        # The least size the window asks for, and how it looks there.
        least = demo.least_size(env, window_id)
        xdotool("windowsize", window_id, str(least[0]), str(least[1]))
        wait_for("the window at its least size", lambda: geometry(window_id)[2:] == least, alive=alive)
        window = geometry(window_id)
        wait_for("the row drawn at the new size", lambda: selected_row(window), alive=alive)
        # Drawn at the new size: the bars under the picture (which does not move there) stand still.
        bars = (window[0], window[1] + window[3] - 40, window[0] + window[2], window[1] + window[3])
        previous = [Screen(display)]

        def settled():
            now = Screen(display)
            same = demo.changed_share(previous[0], now, bars)[0] == 0
            previous[0] = now
            return same

        wait_for("the window drawn at its least size", settled, alive=alive)
        shot = os.path.join(artifacts, "narrow-window.png")
        subprocess.run(["import", "-display", display, "-window", "root", shot], check=True, timeout=60)
        step(f"narrow window {least}: {shot}")

        # Moved, sized and with a wider sidebar, then quit and started again.
        wanted = (60, 40, least[0] + 160, least[1] + 40)
        xdotool("windowmove", window_id, str(wanted[0]), str(wanted[1]))
        xdotool("windowsize", window_id, str(wanted[2]), str(wanted[3]))
        wait_for("the window moved and sized", lambda: geometry(window_id) == wanted, alive=alive)
        window = wanted
        row = wait_for("the selected row", lambda: selected_row(window), alive=alive)
        # The sidebar's edge is just right of the row (the list has 4 points of margin).
        edge_x, edge_y = row[2] + 6, row[3] + 80
        xdotool("mousemove", "--sync", str(edge_x), str(edge_y), "mousedown", "1")
        xdotool("mousemove", "--sync", str(edge_x + 30), str(edge_y))
        xdotool("mousemove", "--sync", str(edge_x + 60), str(edge_y), "mouseup", "1")
        widened = wait_for("the sidebar widened by the drag",
                           lambda: (lambda r: r if r and r[2] - row[2] >= 40 else None)(selected_row(window)),
                           alive=alive)
        step(f"sidebar row {row} widened to {widened}")

        demo.quit_from_keyboard(app, env)
        step("quit")

        app = demo.start_program(binary, env, log_path)
        alive = demo.still_running(app)
        window_id = main_window(alive)
        wait_for("the window where it was left", lambda: geometry(window_id) == wanted, alive=alive)
        again = wait_for("the selected row", lambda: selected_row(wanted), alive=alive)
        if again[2] - again[0] != widened[2] - widened[0]:
            raise CheckFailed(f"the sidebar came back {again}, not {widened}")
        step(f"came back at {wanted} with the sidebar row {again}")
        print("PASS", flush=True)
    except demo.FAILURES as failure:
        demo.report_failure(failure, display, xvfb, os.path.join(artifacts, "keyboard-narrow-failed.png"),
                            log_path)
    finally:
        demo.clean_up(app, xvfb, work)


if __name__ == "__main__":
    main()
