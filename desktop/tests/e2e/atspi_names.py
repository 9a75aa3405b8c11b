#!/usr/bin/python3
# What the desktop's screen reader is told about a running program's native parts, read over
# AT-SPI as a screen reader reads it: each top-level window's role and name, and the menus of its
# menu bar with their items. Prints one JSON object; exits 1 when the program is not on the bus.
# Usage: atspi_names.py <word in the program's name>   (the test's own session bus holds only it)
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

MENU_ROLES = {Atspi.Role.MENU, Atspi.Role.MENU_ITEM, Atspi.Role.CHECK_MENU_ITEM, Atspi.Role.RADIO_MENU_ITEM}


def children(node):
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield child


def find(node, role, depth=0):
    """The first node of `role` under `node`, searched breadth-first to a bounded depth."""
    if depth > 12:
        return None
    for child in children(node):
        if child.get_role() == role:
            return child
    for child in children(node):
        found = find(child, role, depth + 1)
        if found is not None:
            return found
    return None


def menu(node):
    items = []
    for child in children(node):
        role = child.get_role()
        if role == Atspi.Role.SEPARATOR:
            continue
        if role in MENU_ROLES:
            entry = {"role": child.get_role_name(), "name": child.get_name()}
            if role == Atspi.Role.MENU:
                entry["items"] = menu(child)
            items.append(entry)
    return items


def main():
    word = sys.argv[1].lower()
    desktop = Atspi.get_desktop(0)
    apps = list(children(desktop))
    app = next((a for a in apps if word in (a.get_name() or "").lower()), None)
    if app is None:
        names = [a.get_name() for a in apps]
        print(json.dumps({"error": f"no application named like {word} on the accessibility bus: {names}"}))
        return 1
    windows = []
    for window in children(app):
        bar = find(window, Atspi.Role.MENU_BAR)
        windows.append({
            "role": window.get_role_name(),
            "name": window.get_name(),
            "menus": menu(bar) if bar is not None else None,
        })
    print(json.dumps({"app": app.get_name(), "windows": windows}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
