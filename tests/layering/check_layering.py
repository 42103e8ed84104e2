#!/usr/bin/env python3
"""Checks the rooms of src/ against the order in src/layers.txt.

Fails, naming file and line, on
- an #include "room/..." of a room that stands after the including file's own room (pointing up),
- an #include "x/..." whose folder is no room at all,
- a file under src/ in a folder that is no room,
- two files in different folders that share a name (without the extension: pipeline.h and
  pipeline.cpp count as the same name), which makes includes read as the wrong file.
"""
import argparse
import os
import re
import sys
from collections import defaultdict

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCES = ('.h', '.hpp', '.cpp', '.cc')


def read_rooms(path):
    rooms = []
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.split('#', 1)[0].strip()
            if line:
                rooms.append(line)
    return rooms


def room_of(relpath, rooms):
    """The longest room that holds relpath (a path below src/), or None."""
    folder = os.path.dirname(relpath)
    best = None
    for room in rooms:
        if room == '.':
            if folder == '' and best is None:
                best = room
        elif folder == room or folder.startswith(room + '/'):
            if best is None or best == '.' or len(room) > len(best):
                best = room
    return best


def check(src):
    rooms = read_rooms(os.path.join(src, 'layers.txt'))
    rank = {room: i for i, room in enumerate(rooms)}
    problems = []
    stems = defaultdict(set)
    for folder, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(SOURCES):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, src)
            own = room_of(rel, rooms)
            if own is None:
                problems.append(f'{rel}: its folder is no room of src/layers.txt')
                continue
            stems[os.path.splitext(name)[0]].add(os.path.dirname(rel) or '.')
            with open(path, encoding='utf-8', errors='replace') as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m or '/' not in m.group(1):
                        continue  # system headers, same-folder and generated (ui_*.h, *.moc) files
                    target = room_of(m.group(1), rooms)
                    if target is None or target == '.':
                        problems.append(f'{rel}:{number}: includes "{m.group(1)}", which is in no room')
                    elif rank[target] > rank[own]:
                        problems.append(f'{rel}:{number}: includes "{m.group(1)}": {own} may not include '
                                        f'{target}, which stands above it in src/layers.txt')
    for stem, folders in sorted(stems.items()):
        if len(folders) > 1:
            problems.append(f'"{stem}" is a file name in {len(folders)} folders: '
                            f'{", ".join(sorted(folders))} (give each its own name)')
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('src', help='the src/ folder (holds layers.txt)')
    problems = check(parser.parse_args().src)
    for problem in problems:
        print(problem)
    if problems:
        print(f'layering: {len(problems)} problem(s)')
        return 1
    print('layering: every include points down the order, no file name repeats')
    return 0


if __name__ == '__main__':
    sys.exit(main())
