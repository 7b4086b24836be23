#!/usr/bin/python3
"""The centre of each button and edit box of src/Example.ui in the window's
client area, for clicking it from outside the program (session.py). The
controls sit on the client widget "Client", which fills the window from its
top-left corner; a control inside a group box is offset by the group box's
position. Run as a program, prints "name x y" a line."""

import sys
import xml.etree.ElementTree as ElementTree

CLICKABLE = {"QPushButton", "QLineEdit"}


def geometry(widget):
    rect = widget.find("./property[@name='geometry']/rect")
    if rect is None:
        return None
    return [int(rect.find(field).text) for field in ("x", "y", "width", "height")]


def walk(widget, left, top, centres):
    for child in widget.findall("./widget"):
        rect = geometry(child)
        if rect is None:
            continue
        x, y, width, height = rect
        if child.get("class") in CLICKABLE:
            centres[child.get("name")] = (left + x + width // 2, top + y + height // 2)
        walk(child, left + x, top + y, centres)


def centres(form_path):
    form = ElementTree.parse(form_path).getroot()
    client = form.find(".//widget[@name='Client']")
    if client is None:
        sys.exit("form_points: no widget named Client in " + form_path)
    found = {}
    walk(client, 0, 0, found)
    return found


if __name__ == "__main__":
    for name, (x, y) in centres(sys.argv[1]).items():
        print(name, x, y)
