#!/usr/bin/python3
"""Walks the keyboard focus of Velmora's main window from outside, through AT-SPI.

Run by atspi-tab-walk.sh inside a private D-Bus session, on an X server of its
own. Starts the program over a seeded HOME, finds its main window in the AT-SPI
tree, presses Tab until the focus comes back to the first control it reached,
then Shift+Tab the same way, and does so once for each tab of the window (a
tab is chosen from the keyboard: focus on it, then Space). Checks that every
focusable control of the window (showing, sensitive, focusable) is reached
exactly once per cycle, that Shift+Tab walks the same cycle backwards, that
each control reached has an accessible name, and that Tab goes in the order on
screen (the source list, the tabs, then the pane top to bottom, left to
right). Exit status 0 when all holds, 1
with one line per fault otherwise, 2 when the walk could not be made.

    atspi-tab-walk.py --program BUILD/velmora --home HOME [--log FILE] [--pidfile FILE]
"""

import argparse
import glob
import os
import plistlib
import signal
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402
import pyatspi  # noqa: E402

# The roles a person acts on, by their AT-SPI names.
CONTROL_ROLES = {
    "push button", "toggle button", "check box", "radio button", "combo box",
    "text", "entry", "password text", "spin button", "slider", "link",
    "table", "tree table", "tree", "list", "list box", "page tab",
    "push button menu", "menu button",
}
# Item views: one stop of the walk, their cells move with the arrows.
ITEM_VIEW_ROLES = {"table", "tree table", "tree", "list", "list box"}
# Never in the Tab chain: the menu bar opens with F10 and Alt+letter.
SKIPPED_ROLES = {"menu bar", "menu", "tool tip"}

DEBUG = bool(os.environ.get("VELMORA_WALK_DEBUG"))
START_SECONDS = 20
# The whole walk; the runner's own timeout is later, as a last resort.
WALK_SECONDS = 70
FOCUS_SECONDS = 2.0
SETTLE_SECONDS = 0.08


class WalkError(Exception):
    """The walk itself could not be made (no window, no focus at all)."""


def log(*parts):
    print(*parts, flush=True)


def role_of(acc):
    try:
        return acc.getRoleName()
    except Exception:
        return "?"


def name_of(acc):
    try:
        return acc.name or ""
    except Exception:
        return ""


def states_of(acc):
    try:
        return acc.getState()
    except Exception:
        return None


def key_of(acc):
    return acc.path


def describe(acc):
    label = name_of(acc)
    return "%s %s" % (role_of(acc), repr(label) if label else "<no name>")


def position_of(acc):
    try:
        ext = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return (ext.x, ext.y, ext.width, ext.height)
    except Exception:
        return None


def pump(seconds):
    """Runs the GLib main context (AT-SPI events arrive there) for a while."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        while context.pending():
            context.iteration(False)
        time.sleep(0.01)


class FocusWatch:
    """Keeps the last object AT-SPI reported as focused."""

    def __init__(self, pid):
        self.pid = pid
        self.serial = 0
        self.focused = None
        pyatspi.Registry.registerEventListener(self.on_event, "object:state-changed:focused")

    def on_event(self, event):
        if not event.detail1:
            return
        try:
            if event.source.get_process_id() != self.pid:
                return
        except Exception:
            return
        self.focused = event.source
        self.serial += 1
        if DEBUG:
            log("  focus:", event.source.path, describe(event.source))

    def wait_change(self, since, seconds=FOCUS_SECONDS):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            pump(0.02)
            if self.serial != since:
                # Further events of the same key press (a table, then its cell).
                pump(SETTLE_SECONDS)
                return self.focused
        return None


def find_application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def find_main_window(app):
    for i in range(app.childCount):
        window = app.getChildAtIndex(i)
        if window is None:
            continue
        states = states_of(window)
        if role_of(window) == "frame" and name_of(window) == "Velmora" and states is not None \
                and states.contains(pyatspi.STATE_SHOWING):
            return window
    return None


def control_of(acc):
    """The object that stands for a focus stop: a cell stands for its item view."""
    node = acc
    for _ in range(64):
        if node is None:
            break
        if role_of(node) in ITEM_VIEW_ROLES:
            return node
        node = node.parent
    return acc


def focusable_controls(window):
    """The controls of the window a person can reach: showing, sensitive, focusable."""
    found = []

    def visit(acc, depth):
        if acc is None or depth > 60:
            return
        role = role_of(acc)
        if role in SKIPPED_ROLES:
            return
        states = states_of(acc)
        if states is None or not states.contains(pyatspi.STATE_SHOWING):
            return
        if role in CONTROL_ROLES and states.contains(pyatspi.STATE_FOCUSABLE) \
                and states.contains(pyatspi.STATE_SENSITIVE):
            found.append(acc)
        # Cells, a combo box's list and a text's lines are no stops of their own.
        if role in ITEM_VIEW_ROLES or role in ("combo box", "text", "entry", "spin button"):
            return
        for i in range(acc.childCount):
            visit(acc.getChildAtIndex(i), depth + 1)

    visit(window, 0)
    return found


def press(key):
    subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True, timeout=10,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def walk(watch, key, limit):
    """Presses key until the focus comes back to the first control it reached."""
    cycle = []
    seen = set()
    repeated = []
    for _ in range(limit):
        since = watch.serial
        press(key)
        focused = watch.wait_change(since)
        if focused is None:
            where = describe(cycle[-1]) if cycle else "the start"
            raise WalkError("%s did not move the focus from %s" % (key, where))
        stop = control_of(focused)
        k = key_of(stop)
        if cycle and k == key_of(cycle[0]):
            return cycle, repeated
        if k in seen:
            repeated.append(stop)
        else:
            seen.add(k)
        cycle.append(stop)
    raise WalkError("%s never brought the focus back to %s in %d presses; reached: %s"
                    % (key, describe(cycle[0]), limit, ", ".join(describe(c) for c in cycle)))


def reading_order_fault(cycle):
    """The first pair of stops out of the order on screen, or None.

    The cycle is read from its top-left stop (the source list): within a row
    each stop stands right of the one before, no stop stands above the row of
    the one before, but where a new column begins right of it (the pane right
    of the source list).
    """
    boxes = [position_of(s) for s in cycle]
    if not cycle or any(b is None for b in boxes):
        return None
    start = min(range(len(cycle)), key=lambda i: (boxes[i][0], boxes[i][1]))
    order = list(range(start, len(cycle))) + list(range(0, start))
    for before, after in zip(order, order[1:]):
        ax, ay, aw, ah = boxes[before]
        bx, by, bw, bh = boxes[after]
        a_contains_b = ax <= bx and ay <= by and bx + bw <= ax + aw and by + bh <= ay + ah
        b_contains_a = bx <= ax and by <= ay and ax + aw <= bx + bw and ay + ah <= by + bh
        same_row = by < ay + ah and ay < by + bh
        next_column = bx >= ax + aw
        if same_row and bx < ax and not a_contains_b and not b_contains_a:
            return "%s comes after %s, right of it" % (describe(cycle[after]), describe(cycle[before]))
        if by + bh <= ay and not next_column:
            return "%s comes after %s, below it" % (describe(cycle[after]), describe(cycle[before]))
    return None


def check_window(watch, window, label, faults):
    controls = focusable_controls(window)
    if not controls:
        raise WalkError("no focusable control in the window (%s)" % label)
    keys = {key_of(c): c for c in controls}
    limit = 3 * len(controls) + 10
    forward, repeated = walk(watch, "Tab", limit)
    log("%s: Tab reached %d of %d controls:" % (label, len(forward), len(controls)))
    for stop in forward:
        log("   ", describe(stop), position_of(stop))
    reached = {key_of(s) for s in forward}
    for stop in repeated:
        faults.append("%s: %s is reached twice in one Tab cycle" % (label, describe(stop)))
    for k, control in keys.items():
        if k not in reached:
            faults.append("%s: %s is never reached by Tab" % (label, describe(control)))
    for stop in forward:
        if key_of(stop) not in keys:
            faults.append("%s: Tab stops on %s, which is no control of the window" % (label, describe(stop)))
        if not name_of(stop).strip():
            faults.append("%s: %s at %s has no accessible name" % (label, role_of(stop), position_of(stop)))

    order_fault = reading_order_fault(forward)
    if order_fault:
        faults.append("%s: Tab leaves the order on screen: %s" % (label, order_fault))

    backward, _ = walk(watch, "shift+Tab", limit)
    # From the first stop, Shift+Tab reaches the last one first, the first one last.
    expected = [key_of(s) for s in reversed(forward)]
    got = [key_of(s) for s in backward]
    if got != expected:
        faults.append("%s: Shift+Tab is not the Tab cycle reversed: Tab %s; Shift+Tab %s"
                      % (label, [describe(s) for s in forward],
                         [describe(forward[0])] + [describe(s) for s in backward]))
    return forward


def select_tab(watch, forward, tab):
    """Tabs to the page tab, then Space chooses it."""
    target = key_of(tab)
    for _ in range(len(forward) + 2):
        focused = watch.focused
        if focused is not None and key_of(control_of(focused)) == target:
            break
        since = watch.serial
        press("Tab")
        if watch.wait_change(since) is None:
            raise WalkError("Tab did not move the focus on the way to %s" % describe(tab))
    else:
        raise WalkError("Tab never reached %s" % describe(tab))
    press("space")
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        pump(0.05)
        states = states_of(tab)
        if states is not None and states.contains(pyatspi.STATE_SELECTED):
            pump(0.5)  # the pane's views fade in
            return True
    return False


def skip_welcome(home):
    """The welcome window of a first run would take the keyboard from the main window."""
    for path in glob.glob(os.path.join(home, ".config", "*.plist")):
        with open(path, "rb") as f:
            values = plistlib.load(f)
        values["is_first_run"] = False
        with open(path, "wb") as f:
            plistlib.dump(values, f, fmt=plistlib.FMT_XML)
        return
    raise WalkError("no settings file below %s/.config: the seeding wrote none" % home)


def start_program(program, home, logfile):
    skip_welcome(home)
    env = dict(os.environ)
    env.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local/share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_RUNTIME_DIR": os.path.join(home, ".runtime"),
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "QT_ACCESSIBILITY": "1",
        "QT_QPA_PLATFORM": "xcb",
    })
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    out = open(logfile, "wb") if logfile else subprocess.DEVNULL
    return subprocess.Popen([program], env=env, stdout=out, stderr=subprocess.STDOUT, start_new_session=True)


def stop_program(process):
    if process.poll() is not None:
        return
    try:
        os.killpg(process.pid, signal.SIGTERM)
        process.wait(timeout=5)
    except (subprocess.TimeoutExpired, ProcessLookupError):
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait(timeout=5)


def activate(pid):
    """Gives the program's window the keyboard (the window manager may not)."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                           capture_output=True, text=True, timeout=10)
    for window in found.stdout.split():
        subprocess.run(["xdotool", "windowactivate", window], timeout=10,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["xdotool", "windowfocus", window], timeout=10,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def on_alarm(signum, frame):
    raise WalkError("the walk took longer than %d s" % WALK_SECONDS)


def run(args):
    process = start_program(args.program, args.home, args.log)
    if args.pidfile:
        with open(args.pidfile, "w") as f:
            f.write("%d\n" % process.pid)
    signal.signal(signal.SIGALRM, on_alarm)
    signal.alarm(WALK_SECONDS)
    try:
        watch = FocusWatch(process.pid)
        window = None
        deadline = time.monotonic() + START_SECONDS
        while time.monotonic() < deadline and window is None:
            if process.poll() is not None:
                raise WalkError("velmora ended with status %d before its window showed" % process.returncode)
            pump(0.2)
            app = find_application(process.pid)
            if app is not None:
                window = find_main_window(app)
        if window is None:
            raise WalkError("no window named Velmora in the AT-SPI tree after %d s (is the "
                            "accessibility bus running?)" % START_SECONDS)
        # The sources load and the first pane shows.
        pump(1.5)
        activate(process.pid)
        pump(0.3)

        faults = []
        forward = check_window(watch, window, "first tab", faults)
        tabs = [s for s in forward if role_of(s) == "page tab"]
        if not tabs:
            faults.append("the window shows no page tab to walk")
        done = set()
        for stop in forward:
            if role_of(stop) == "page tab" and states_of(stop).contains(pyatspi.STATE_SELECTED):
                done.add(name_of(stop))
        for tab in tabs:
            label = name_of(tab)
            if label in done:
                continue
            done.add(label)
            if not select_tab(watch, forward, tab):
                faults.append("Space on the page tab %r does not select it" % label)
                continue
            forward = check_window(watch, window, "tab %r" % label, faults)
        return faults
    finally:
        signal.alarm(0)
        stop_program(process)
        if args.pidfile:
            os.remove(args.pidfile)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--home", required=True)
    parser.add_argument("--log", default=None, help="where the program's output goes")
    parser.add_argument("--pidfile", default=None, help="where the program's process id goes")
    args = parser.parse_args()
    try:
        faults = run(args)
    except WalkError as error:
        log("FAIL: the walk could not be made:", error)
        return 2
    for fault in faults:
        log("FAIL:", fault)
    if faults:
        return 1
    log("the focus walk is complete in both directions")
    return 0


if __name__ == "__main__":
    sys.exit(main())
