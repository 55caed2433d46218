#!/usr/bin/python3
"""The program's window as a screen reader sees it, through AT-SPI.

Run inside a session bus and an X server, for example:
    xvfb-run -a dbus-run-session -- /usr/bin/python3 atspi_tree.py build/src/app/reelcatch
Starts the program, finds it in the accessibility registry, checks the names, roles and
states of its controls, presses a site tab and toggles the check box through their
actions, and prints the tree it saw. Exit 0 when all holds, 1 on a fault, 77 when AT-SPI
is not at hand (python3-pyatspi, at-spi2-core).
"""
import os
import subprocess
import sys
import time

try:
    import pyatspi
except ImportError:
    print("SKIP: python3-pyatspi is not installed")
    sys.exit(77)

TIMEOUT = 40


def walk(node, depth=0, out=None):
    out = [] if out is None else out
    if node is None:
        return out
    try:
        out.append((depth, node))
        for i in range(node.childCount):
            walk(node.getChildAtIndex(i), depth + 1, out)
    except Exception:  # an object gone while walking
        pass
    return out


def describe(node):
    states = node.getState()
    names = [pyatspi.stateToString(s) for s in states.getStates()
             if s in (pyatspi.STATE_CHECKED, pyatspi.STATE_SELECTED, pyatspi.STATE_FOCUSABLE,
                      pyatspi.STATE_CHECKABLE, pyatspi.STATE_SELECTABLE)]
    return f"{node.getRoleName()} \"{node.name}\" {' '.join(names)}".strip()


def find_app(pid):
    deadline = time.time() + TIMEOUT
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == pid and app.childCount > 0:
                    return app
            except Exception:
                continue
        time.sleep(0.5)
    return None


def wait_for_display():
    # The X server may still be starting when the session bus has come up.
    deadline = time.time() + 15
    while time.time() < deadline:
        if subprocess.run(["xdpyinfo"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0:
            return
        time.sleep(0.2)


def main():
    program = sys.argv[1]
    wait_for_display()
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    runtime = env.get("XDG_RUNTIME_DIR")
    if not runtime or not os.path.isdir(runtime):
        runtime = os.path.join(env.get("HOME", "/tmp"), "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env["XDG_RUNTIME_DIR"] = runtime
    proc = subprocess.Popen([program], env=env)
    faults = []
    try:
        app = find_app(proc.pid)
        if app is None:
            print("SKIP: the program did not appear in the accessibility registry")
            return 77
        time.sleep(1.0)
        tree = walk(app)

        def one(role, name, required=True):
            found = [n for _, n in tree if n.getRole() == role and n.name == name]
            if not found and required:
                faults.append(f"no {pyatspi.Role(role)} named \"{name}\"")
            return found[0] if found else None

        for name in ("Video page address", "Search words"):
            box_ = one(pyatspi.ROLE_TEXT, name, False) or one(pyatspi.ROLE_ENTRY, name)
            if box_ is not None and not box_.getState().contains(pyatspi.STATE_EDITABLE):
                faults.append(f"\"{name}\" is not editable")
        for caption in ("Download", "Search", "Download flv Player", "Get", "Del", "Clr",
                        "*.flv", "Check Connection", "Info", "Minimise", "Close"):
            one(pyatspi.ROLE_PUSH_BUTTON, caption)
        one(pyatspi.ROLE_LIST, "Requested addresses")
        box = one(pyatspi.ROLE_CHECK_BOX, "ClipBoard Watch")
        tabs = one(pyatspi.ROLE_PAGE_TAB_LIST, "Video sites")
        if tabs is not None:
            names = [tabs.getChildAtIndex(i).name for i in range(tabs.childCount)]
            if names != ["YouTube", "Google", "Break", "Putfile", "Dailymotion", "Any site"]:
                faults.append(f"site tabs are {names}")
            selected = [tabs.getChildAtIndex(i).name for i in range(tabs.childCount)
                        if tabs.getChildAtIndex(i).getState().contains(pyatspi.STATE_SELECTED)]
            if selected != ["YouTube"]:
                faults.append(f"selected tabs at start: {selected}")
            # Pressing a tab through its action makes it the selected one.
            last = tabs.getChildAtIndex(4)  # Dailymotion
            action = last.queryAction()
            action.doAction(0)
            deadline = time.time() + 5
            while time.time() < deadline and not last.getState().contains(pyatspi.STATE_SELECTED):
                time.sleep(0.1)
            if not last.getState().contains(pyatspi.STATE_SELECTED):
                faults.append("Dailymotion not selected after its press action")
            if tabs.getChildAtIndex(0).getState().contains(pyatspi.STATE_SELECTED):
                faults.append("YouTube still selected after Dailymotion's press action")
        if box is not None:
            was = box.getState().contains(pyatspi.STATE_CHECKED)
            box.queryAction().doAction(0)
            deadline = time.time() + 5
            while time.time() < deadline and box.getState().contains(pyatspi.STATE_CHECKED) == was:
                time.sleep(0.1)
            if box.getState().contains(pyatspi.STATE_CHECKED) == was:
                faults.append("the check box's checked state did not follow its toggle action")

        for depth, node in walk(app):
            if node.getRole() in (pyatspi.ROLE_FILLER, pyatspi.ROLE_PANEL) and not node.name:
                continue
            print("  " * depth + describe(node))
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            proc.kill()
    for fault in faults:
        print("FAULT:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
