#!/usr/bin/env python3
"""What a screen reader gets from the program over AT-SPI, as Orca listens for it.

Registers for the events Orca presents unasked (a notification showing) and records the
status texts they carry; once the expected texts have come in order, or after a bound, it
walks the program's accessible tree and checks what a reader finds there. Prints "ready"
when it listens, then one line per finding; exits 0 when everything was as expected, 1 when
not, 77 when AT-SPI cannot be used here.

Usage: atspi_listener.py EXPECTED_TEXT...
"""
import sys

try:
    import pyatspi
    from gi.repository import GLib
except Exception as error:  # pylint: disable=broad-except
    print(f"skipped: no AT-SPI bindings for Python ({error})", flush=True)
    sys.exit(77)

# The longest the whole run may take; the drive script usually ends it within seconds.
BOUND_SECONDS = 90

expected = sys.argv[1:]
announced = []
problems = []


def role(accessible):
    return accessible.getRoleName()


def has_state(accessible, state):
    return accessible.getState().contains(state)


def on_showing(event):
    source = event.source
    try:
        if not event.detail1 or source.getRole() != pyatspi.ROLE_NOTIFICATION:
            return
        labels = [source.getChildAtIndex(i) for i in range(source.childCount)]
        parent = source.parent
        text = source.name
        print(f"notification: {text!r} (in {role(parent)}; labels "
              f"{[label.name for label in labels]!r})", flush=True)
        announced.append(text)
        if role(parent) != "status bar":
            problems.append(f"the notification {text!r} is not in the status bar")
        if [label.name for label in labels] != [text]:
            problems.append(f"the notification {text!r} has no label child with its text")
    except Exception as error:  # pylint: disable=broad-except
        problems.append(f"a notification could not be read: {error}")
    if in_order(expected, announced):
        pyatspi.Registry.stop()


def in_order(wanted, got):
    position = 0
    for text in got:
        if position < len(wanted) and text == wanted[position]:
            position += 1
    return position == len(wanted)


def find_main_window():
    """The program's main window (its caption names the KX620M) and its role's name."""
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        for j in range(app.childCount if app is not None else 0):
            window = app.getChildAtIndex(j)
            if window is not None and "KX620M" in window.name:
                return window
    return None


def walk(accessible, depth=0):
    yield accessible
    if depth > 30:
        return
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def check_tree():
    window = find_main_window()
    if window is None:
        problems.append("no main window on the accessibility bus")
        return
    print(f"window: {window.name!r} is a {role(window)}", flush=True)
    if window.getRole() != pyatspi.ROLE_FRAME:
        problems.append(f"the main window is a {role(window)}, not a frame")
    everything = list(walk(window))
    found = [(a.name, a.getRole()) for a in everything]
    # btnReceiveData, BitBtn11 and Label8 (a label beside the receive log is 接收数据 too).
    for hidden in (("接收数据", pyatspi.ROLE_PUSH_BUTTON), ("TEST", pyatspi.ROLE_PUSH_BUTTON),
                   ("Label8", pyatspi.ROLE_LABEL)):
        if hidden in found:
            problems.append(f"the hidden control {hidden[0]!r} is in the tree")
    links = [a for a in everything if a.getRole() == pyatspi.ROLE_LINK]
    if len(links) != 1 or not links[0].name.startswith("技术支持"):
        problems.append(f"the maker's link is not one link: {[l.name for l in links]!r}")
    else:
        action = links[0].queryAction()
        actions = [action.getName(i) for i in range(action.nActions)]
        print(f"link: {links[0].name!r}, actions {actions!r}", flush=True)
        if not actions:
            problems.append("the link has no action")
    focused_items = [a.name for a in everything
                     if a.getRole() in (pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_TABLE_CELL)
                     and has_state(a, pyatspi.STATE_FOCUSED)]
    if focused_items:
        problems.append(f"closed lists' items claim the focus: {focused_items!r}")


def give_up():
    problems.append(f"not announced in order within {BOUND_SECONDS} s: {expected!r}; "
                    f"announced: {announced!r}")
    pyatspi.Registry.stop()
    return False


try:
    pyatspi.Registry.registerEventListener(on_showing, "object:state-changed:showing")
except Exception as error:  # pylint: disable=broad-except
    print(f"skipped: the accessibility registry cannot be reached ({error})", flush=True)
    sys.exit(77)

GLib.timeout_add_seconds(BOUND_SECONDS, give_up)
print("ready", flush=True)
pyatspi.Registry.start()
if in_order(expected, announced):
    check_tree()
for problem in problems:
    print(f"FAIL: {problem}", flush=True)
sys.exit(1 if problems else 0)
