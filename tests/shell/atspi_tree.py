#!/usr/bin/python3
"""The program's window as a screen reader sees it, through AT-SPI.

Run inside a session bus and an X server, for example:
    xvfb-run -a dbus-run-session -- /usr/bin/python3 atspi_tree.py build/src/app/reelcatch
Starts the program, finds it in the accessibility registry, checks the names, roles and
states of its controls, presses a site tab and toggles the check box through their
actions, and prints the tree it saw. Given the fixture server as well, it asks for a page
with no video and checks that Show page's web content reaches the tree. Exit 0 when all holds, 1 on a fault, 77 when AT-SPI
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


def wait_for(find, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        found = find()
        if found is not None:
            return found
        time.sleep(0.3)
    return None


def text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except Exception:  # no text interface
        return ""


def start_fixture_server(server, folder):
    """A page with nothing to save, served as www.example.org through the fixture proxy."""
    with open(os.path.join(folder, "notes.html"), "w") as page:
        page.write("<!doctype html><html><head><title>Notes</title></head><body>"
                   "<p>Nothing to watch here.</p><button>Continue</button></body></html>")
    proc = subprocess.Popen([server, "--big-mib", "1", "--media", folder,
                             "--media-host", "www.example.org"],
                            stdout=subprocess.PIPE, text=True)
    return proc, int(proc.stdout.readline())


def check_shown_page(app, tree, faults):
    """Show page's web content reaches a screen reader, and its buttons take the focus."""
    def named(role, name):
        return next((n for _, n in walk(app) if n.getRole() == role and n.name == name), None)

    def press(node):
        node.queryAction().doAction(0)

    tabs = next((n for _, n in tree if n.getRole() == pyatspi.ROLE_PAGE_TAB_LIST), None)
    address = next((n for _, n in tree if n.name == "Video page address"), None)
    download = next((n for _, n in tree
                     if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == "Download"), None)
    if tabs is None or address is None or download is None:
        faults.append("no Any site tab, address box or Download to ask for a page with")
        return
    press(tabs.getChildAtIndex(5))
    time.sleep(0.5)
    address.queryEditableText().setTextContents("http://www.example.org/notes.html")
    press(download)
    def shown(node):
        return node if node is not None and node.getState().contains(
            pyatspi.STATE_SHOWING) else None

    show = wait_for(lambda: shown(named(pyatspi.ROLE_PUSH_BUTTON, "Show page")), 40)
    if show is None:
        faults.append("Show page was not offered for a page with no video")
        return
    press(show)
    document = wait_for(lambda: next(
        (n for _, n in walk(app)
         if n.getRole() in (pyatspi.ROLE_DOCUMENT_WEB, pyatspi.ROLE_DOCUMENT_FRAME)
         and n.childCount > 0), None), 30)
    if document is None:
        faults.append("Show page's web content has no document in the accessibility tree")
        return
    words = wait_for(lambda: next(
        (n for _, n in walk(document)
         if "Nothing to watch here" in (n.name or "") + text_of(n)), None), 15)
    if words is None:
        faults.append("the shown page's text is not in the accessibility tree")
    if next((n for _, n in walk(document)
             if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == "Continue"), None) is None:
        faults.append("the shown page's button is not in the accessibility tree")


def main():
    program = sys.argv[1]
    fixture_server = sys.argv[2] if len(sys.argv) > 2 else None
    wait_for_display()
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    server = None
    if fixture_server:
        import tempfile
        folder = tempfile.mkdtemp()
        server, port = start_fixture_server(fixture_server, folder)
        env["http_proxy"] = f"http://127.0.0.1:{port}"
        env.pop("no_proxy", None)
        env.pop("NO_PROXY", None)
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
                        "Check Connection", "Info", "Minimise", "Close"):
            one(pyatspi.ROLE_PUSH_BUTTON, caption)
        # The format buttons tell which one is chosen.
        for caption, chosen in (("*.flv", True), ("*.avi", False)):
            button = next((n for _, n in tree if n.name == caption and n.getRole() in (
                pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_PUSH_BUTTON)),
                None)
            if button is None:
                faults.append(f"no format button {caption}")
            elif button.getState().contains(pyatspi.STATE_CHECKED) != chosen:
                faults.append(f"format {caption} does not tell whether it is chosen")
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

        if server is not None:
            check_shown_page(app, tree, faults)

        for depth, node in walk(app):
            if node.getRole() in (pyatspi.ROLE_FILLER, pyatspi.ROLE_PANEL) and not node.name:
                continue
            print("  " * depth + describe(node))
    finally:
        if server is not None:
            server.terminate()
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
