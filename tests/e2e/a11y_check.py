#!/usr/bin/python3
"""What a screen reader hears of the running program, read through AT-SPI.

Usage: a11y_check.py TREE LONG_SEARCH_FOLDER HIT...

Checks the names of the window's controls and of the folder dialog's, runs
a search of TREE and its subfolders for *.txt through the controls' own
accessible actions, checks that the count of hits is the window's status
bar and is heard when the search ends, that the hits are named by their
whole paths (HIT...) and that the list's row is focused only while the list
is, then starts a long content search of LONG_SEARCH_FOLDER and waits for
the clock to announce a new time. Every wait polls with a generous bound;
none passes or fails by how fast the program is.
"""

import re
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

TIME = re.compile(r"^\d\d:\d\d:\d\d$")
BOUND_SECONDS = 60


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def poll(what, probe, seconds=BOUND_SECONDS):
    """probe()'s first true answer, asked every 0.1 s for up to seconds."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            answer = probe()
        except GLib.Error:
            answer = None  # the object went away or is not there yet
        if answer:
            return answer
        if time.monotonic() > deadline:
            fail(f"no {what} within {seconds} s")
        time.sleep(0.1)


def children(accessible):
    """The children still there: a window that closes leaves a gap for a while."""
    found = (accessible.getChildAtIndex(i) for i in range(accessible.childCount))
    return [child for child in found if child is not None]


def descendants(accessible):
    for child in children(accessible):
        yield child
        yield from descendants(child)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    return next((a for a in children(desktop) if a.name == "FileFinder"), None)


def top_level(name):
    app = application()
    return app and next((w for w in children(app) if w.name == name and w.childCount), None)


def labels(accessible):
    """The names of the labels the accessible says it is labelled by."""
    return [relation.getTarget(i).name
            for relation in accessible.getRelationSet()
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY
            for i in range(relation.getNTargets())]


def heard(accessible):
    """What a screen reader calls a control: its label, else its name."""
    return ", ".join(labels(accessible)) or accessible.name


def find(parent, role, name):
    found = [c for c in children(parent) if c.getRoleName() == role and heard(c) == name]
    if len(found) != 1:
        fail(f"{len(found)} controls of role '{role}' called '{name}'")
    return found[0]


def act(accessible, *names):
    """Runs the first of the accessible's actions called one of names."""
    action = accessible.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() in names:
            action.doAction(i)
            return
    fail(f"'{accessible.name}' has no action {names}")


def answer_message():
    """Presses OK in the program's message box and waits until it is gone."""
    box = poll("message box", lambda: top_level("Filefinder"))
    ok = next(d for d in descendants(box) if d.getRoleName() == "push button" and d.name == "OK")
    act(ok, "press")
    poll("message box to close", lambda: top_level("Filefinder") is None)


# The inputs, the buttons and the list in the window's order: role, what a
# screen reader calls it, and its name.
EXPECTED = [
    ("text", "Start in Folder", "Start in Folder"),
    ("push button", "Browse for folder", "Browse for folder"),
    ("combo box", "File Mask(s)", "File Mask(s)"),
    ("check box", "Include Sub Folders", "Include Sub Folders"),
    ("check box", "Grep", "Grep"),
    ("text", "Text to Find", "Text to Find"),
    ("status bar", "", ""),
    ("list", "Files found", "Files found"),
    ("push button", "Search", "Search"),
    ("push button", "Abort", "Abort"),
]


def check_names(window):
    controls = [(c.getRoleName(), heard(c), c.name) for c in children(window) if c.getRoleName() != "label"]
    if controls != EXPECTED:
        fail(f"controls are {controls}")
    for role, caption in (("text", "Start in Folder"), ("combo box", "File Mask(s)"), ("text", "Text to Find")):
        if labels(find(window, role, caption)) != [caption]:
            fail(f"'{caption}' is not labelled by its caption")
    mask = find(window, "combo box", "File Mask(s)")
    unnamed = [c.getRoleName() for c in children(mask) if not c.name]
    if unnamed:
        fail(f"the mask box holds unnamed {unnamed}")
    browse = find(window, "push button", "Browse for folder")
    if browse.description in ("", browse.name):
        fail(f"'...' is described as '{browse.description}': nothing, or its name again")
    clocks = [c for c in children(window) if c.getRoleName() == "label" and c.description == "Elapsed time"]
    if len(clocks) != 1 or not TIME.match(clocks[0].name):
        fail(f"clock: {[(c.name, c.description) for c in clocks]}")
    return clocks[0]


def check_mask_keeps_its_name(window):
    """Fills the mask box: it is still named by its caption, its editor holds
    the mask, and the box's name read afresh is not the mask."""
    mask = find(window, "combo box", "File Mask(s)")
    editor = find(mask, "text", "File Mask(s)")
    editor.queryEditableText().setTextContents("*.h")
    poll("the mask *.h in the mask box", lambda: editor.queryText().getText(0, -1) == "*.h")
    mask.clearCache()
    if mask.name != "File Mask(s)":
        fail(f"the mask box holding *.h is named '{mask.name}'")


def check_folder_dialog(window):
    """Opens the folder dialog with "...", reads its tree and lines, cancels it."""
    act(find(window, "push button", "Browse for folder"), "press")
    dialog = poll("folder dialog", lambda: top_level("Browse for Folder"))
    found = [(c.getRoleName(), c.name) for c in children(dialog)]
    for control in [("tree", "Folders"), ("label", "Title"), ("label", "Status")]:
        if control not in found:
            fail(f"the folder dialog holds {found}, not {control}")
    tree = find(dialog, "tree", "Folders").queryTable()
    columns = [tree.getColumnDescription(i) for i in range(tree.nColumns)]
    if columns != ["Folders"]:
        fail(f"the folder tree's columns are called {columns}")
    act(find(dialog, "push button", "Cancel"), "press")
    poll("folder dialog to close", lambda: top_level("Browse for Folder") is None)


def search(window, folder, masks, subfolders=False, text=None):
    find(window, "text", "Start in Folder").queryEditableText().setTextContents(folder)
    mask = find(window, "combo box", "File Mask(s)")
    find(mask, "text", "File Mask(s)").queryEditableText().setTextContents(masks)
    if subfolders:
        act(find(window, "check box", "Include Sub Folders"), "toggle", "press", "click")
    if text is not None:
        act(find(window, "check box", "Grep"), "toggle", "press", "click")
        box = find(window, "text", "Text to Find")
        poll("text box enabled", lambda: box.getState().contains(pyatspi.STATE_ENABLED))
        box.queryEditableText().setTextContents(text)
    act(find(window, "push button", "Search"), "press")


def search_and_hear_the_count(window, tree):
    """Searches TREE and its subfolders for *.txt, answers the completion
    message, and returns the count the status bar was last heard to say."""
    heard = []

    def on_name_changed(event):
        if event.source.getRoleName() == "status bar":
            heard.append(event.source.name)

    pyatspi.Registry.registerEventListener(on_name_changed, "object:property-change:accessible-name")
    search(window, tree, "*.txt", subfolders=True)
    # Events reach the listener while the registry's loop runs.
    poll("message box", lambda: pump_events() or top_level("Filefinder"))
    answer_message()
    pump_events()
    pyatspi.Registry.deregisterEventListener(on_name_changed, "object:property-change:accessible-name")
    status = find(window, "status bar", heard[-1] if heard else "")
    return heard[-1] if heard else None, status.name


def pump_events():
    """Lets the listeners hear what has come in."""
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def check_focus_leaves_the_list(window, hits):
    """The list's row is focused while the list has the focus, and only then.
    The list takes no focus through AT-SPI: Tab from Search, as a user."""
    subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^File Finder$",
                    "windowfocus", "--sync"], check=True)
    search_button = find(window, "push button", "Search")
    search_button.queryComponent().grabFocus()
    poll("Search in focus", lambda: search_button.getState().contains(pyatspi.STATE_FOCUSED))
    subprocess.run(["xdotool", "key", "Tab"], check=True)
    poll("the list in focus", lambda: any(c.getState().contains(pyatspi.STATE_FOCUSED) for c in children(hits)))
    folder = find(window, "text", "Start in Folder")
    folder.queryComponent().grabFocus()
    poll("the folder box in focus", lambda: folder.getState().contains(pyatspi.STATE_FOCUSED))
    focused = [c.name for c in children(hits) if c.getState().contains(pyatspi.STATE_FOCUSED)]
    if focused:
        fail(f"hits {focused} are focused beside the folder box")


def wait_for_clock_to_tick(window, clock):
    """Waits for the clock to announce a time past 00:00:00 while a search
    runs: the name-change event a screen reader hears."""
    announced = []

    # Qt's event carries the object, not the new name: the name is read back.
    def on_name_changed(event):
        if event.source != clock:
            return
        name = event.source.name
        if TIME.match(name) and name != "00:00:00":
            announced.append(name)
            pyatspi.Registry.stop()

    def give_up():
        pyatspi.Registry.stop()
        return False

    pyatspi.Registry.registerEventListener(on_name_changed, "object:property-change:accessible-name")
    search(window, sys.argv[2], "*.bin", text="needle")
    GLib.timeout_add_seconds(2 * BOUND_SECONDS, give_up)
    pyatspi.Registry.start()
    if not announced:
        fail(f"the clock announced no new time in {2 * BOUND_SECONDS} s")
    return announced[0]


def main():
    tree = sys.argv[1]
    window = poll("window 'File Finder' on the accessibility bus", lambda: top_level("File Finder"))
    if window.getRoleName() != "frame":
        fail(f"the window is a '{window.getRoleName()}', not a frame")
    clock = check_names(window)
    check_mask_keeps_its_name(window)
    check_folder_dialog(window)

    expected = sorted(sys.argv[3:])
    count = f"{len(expected)} files found."
    heard, status = search_and_hear_the_count(window, tree)
    if (heard, status) != (count, count):
        fail(f"the status bar was heard to say {heard!r} and says {status!r}, not {count!r}")
    hits = find(window, "list", "Files found")
    poll(f"hits named {expected}", lambda: sorted(c.name for c in children(hits)) == expected)
    check_focus_leaves_the_list(window, hits)

    ticked = wait_for_clock_to_tick(window, clock)
    print(f"a11y: the window a frame, {len(EXPECTED)} controls and the folder dialog named, the filled mask box too, the count heard as the status, "
          f"{len(expected)} hits named by their whole path, the focus in one place, "
          f"the clock announced {ticked}")


main()
