#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Loads a tape in the Fuse emulator (48K, the free OpenSE BASIC ROM) on a
virtual display, types LOAD "" and waits until the Spectrum's display shows
the expected screen pixel for pixel, then saves a screenshot.

Every step waits for what the emulator shows, never for the clock: a key
is held until its mark is on the screen, and the picture is read until it
is complete. A busy machine only makes it slower. The deadline only makes
a failure end with a screenshot before the test's timeout.

A tape given as its sound (a WAV file, with --sound) is loaded as a real
Spectrum hears it: tape traps off and no loader acceleration, so the ROM's
own loader times every pulse.

Usage: tests/interop/emulator_check.py TAPE SCREENSHOT.png [EXPECTED.scr]
           [--sound] [--deadline SECONDS] [--fuse-option OPTION]...
Needs: fuse-emulator-sdl opense-basic xvfb xdotool imagemagick
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

ROM = "/usr/share/spectrum-roms/opense.rom"
# The ROM repeats a key held for 35 frames, and the test holds each key
# until the screen shows it, however long a busy machine takes to show
# it. So the debugger winds both of the ROM's repeat counters (KSTATE+2
# and +6) back every frame: a key is read once however long it is held.
# Only while interrupts are on, when the keyboard is read: with them off
# at power-on, the ROM is testing its memory.
NO_KEY_REPEAT = """breakpoint time 30000 if z80:iff1
commands 1
set 23554 35
set 23558 35
continue
end"""
# Fuse draws at 1x: a 320x240 window with the 256x192 display 32 pixels
# right of and 24 below the border's corner.
WIDTH, HEIGHT, LEFT, TOP = 320, 240, 32, 24
EDIT_ROW = 23  # the character row where the ROM edits a command line
POLL_SECONDS = 0.1


class Deadline(Exception):
    pass


class Emulator:
    def __init__(self, tape, fuse_options, deadline):
        self.deadline = time.monotonic() + deadline
        self.processes = []
        self.window = None
        # What the display server and the emulator say, for a failure.
        self.log = tempfile.TemporaryFile()
        # Xvfb picks a free display and says which once it takes clients.
        # It must not reset when its last client leaves: SDL opens the
        # display once to see that it is there, closes it and opens it
        # again, and during a reset that second open fails (fuse-sdl then
        # gives up, or runs on in a text-only driver, with no window).
        read_end, write_end = os.pipe()
        self.start(["Xvfb", "-displayfd", str(write_end), "-noreset", "-screen", "0", "640x480x24"],
                   pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as announced:
            self.display = ":" + announced.readline().strip()
        self.env = dict(os.environ, DISPLAY=self.display, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy")
        self.start(["fuse-sdl", "--machine", "48", "--rom-48", ROM, "--no-sound", "--no-auto-load",
                    "--debugger-command", NO_KEY_REPEAT, *fuse_options, "--tape", tape], env=self.env)

    def open_window(self):
        self.window = self.wait_for("the emulator's window", self.find_window)

    def start(self, command, **options):
        self.processes.append(subprocess.Popen(command, stdout=self.log, stderr=self.log, **options))

    def said(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace").strip()

    def close(self):
        for process in reversed(self.processes):
            process.kill()
            process.wait()

    def run(self, *command):
        return subprocess.run(command, env=self.env, capture_output=True, check=False)

    def find_window(self):
        found = self.run("xdotool", "search", "--name", "Fuse").stdout.split()
        return found[0].decode() if found else None

    def wait_for(self, what, condition):
        """Polls condition until it holds, and returns what it gave; raises
        Deadline at the deadline or when a process has ended."""
        while True:
            result = condition()
            if result:
                return result
            for process in self.processes:
                if process.poll() is not None:
                    raise Deadline(f"{what}: {process.args[0]} ended with status {process.returncode}")
            if time.monotonic() > self.deadline:
                raise Deadline(what)
            time.sleep(POLL_SECONDS)

    def pixels(self):
        """The window as rows of (r, g, b), or None while it can't be read."""
        shot = self.run("import", "-window", "root", "-crop", f"{WIDTH}x{HEIGHT}+0+0", "-depth", "8", "rgb:-")
        if shot.returncode != 0 or len(shot.stdout) != WIDTH * HEIGHT * 3:
            return None
        return shot.stdout

    def inked_cells(self, row=EDIT_ROW):
        """The columns of a character row whose cell holds ink (dark
        pixels); the edit line's unless another row is asked for."""
        shot = self.pixels()
        if shot is None:
            return None
        cells = set()
        for y in range(row * 8, row * 8 + 8):
            for x in range(256):
                offset = ((y + TOP) * WIDTH + x + LEFT) * 3
                if max(shot[offset:offset + 3]) < 96:
                    cells.add(x // 8)
        return cells

    def hold_until(self, key, what, condition):
        """Holds key down until the edit line shows condition. A key held
        until the Spectrum has read it can't be missed, and isn't repeated."""
        self.run("xdotool", "windowfocus", self.window)
        self.run("xdotool", "keydown", key)
        self.wait_for(what, lambda: (cells := self.inked_cells()) is not None and condition(cells))
        self.run("xdotool", "keyup", key)

    def type_keys(self, keys):
        """Types keys from the edit line's start, each checked on the
        screen by the cursor, the last inked cell: one cell right, or one
        left for BackSpace (which Fuse takes for DELETE)."""
        cursor = 0
        for key in keys:
            cursor += -1 if key == "BackSpace" else 1
            self.hold_until(key, f"the key {key}", lambda cells, at=cursor: max(cells, default=-1) == at)


def seen(shot, x, y):
    """What the display shows at one pixel: colour 0-7 and brightness.
    Fuse draws a normal colour channel at about 192 and a bright one at
    about 250."""
    offset = ((y + TOP) * WIDTH + x + LEFT) * 3
    r, g, b = shot[offset:offset + 3]
    levels = [0 if c < 96 else 2 if c > 224 else 1 for c in (b, r, g)]
    colour = (levels[0] > 0) | (levels[1] > 0) << 1 | (levels[2] > 0) << 2
    return colour, colour != 0 and max(levels) == 2


def wrong_pixels(shot, screen):
    wrong = 0
    for y in range(192):
        for x in range(256):
            byte = screen[((y & 0xC0) << 5) | ((y & 7) << 8) | ((y & 0x38) << 2) | (x >> 3)]
            attribute = screen[6144 + (y // 8) * 32 + x // 8]
            colour = attribute & 7 if byte >> (7 - (x & 7)) & 1 else attribute >> 3 & 7
            if seen(shot, x, y) != (colour, colour != 0 and bool(attribute & 0x40)):
                wrong += 1
    return wrong


def load_and_compare(emulator, screen, last):
    """Loads the tape and waits for the picture; raises Deadline."""
    emulator.open_window()
    # The ROM is ready for keys once it has cleared the screen to paper
    # and put its copyright line at the bottom.
    emulator.wait_for("the copyright line",
                      lambda: emulator.inked_cells(0) == set() and len(emulator.inked_cells() or ()) > 10)
    emulator.hold_until("Return", "an empty edit line", lambda cells: len(cells) <= 1)
    # Symbol Shift, which Fuse puts on Ctrl, and P give the quote mark. The
    # ROM takes a key pressed again within five frames of its release for
    # one held key, and the screen can't show when five frames have gone:
    # a space typed and deleted between the quotes makes the ROM forget
    # the first.
    emulator.type_keys(["l", "o", "a", "d", "space", "ctrl+p", "space", "BackSpace", "ctrl+p"])
    # Taken, the command leaves the edit line: cleared, then covered by
    # the picture.
    typed = emulator.wait_for("the typed command", emulator.inked_cells)
    emulator.hold_until("Return", "the command taken", lambda cells: cells != typed)

    def complete():
        shot = emulator.pixels()
        if shot is None:
            return False
        if screen is None:
            return True
        last["wrong"] = wrong_pixels(shot, screen)
        return last["wrong"] == 0

    emulator.wait_for("the whole picture", complete)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("tape")
    parser.add_argument("screenshot")
    parser.add_argument("expected", nargs="?")
    parser.add_argument("--deadline", type=float, default=300, help="seconds for the whole check")
    parser.add_argument("--sound", action="store_true",
                        help="the tape is a sound: load it with tape traps off and no loader acceleration")
    parser.add_argument("--fuse-option", action="append", default=[], help="passed on to fuse-sdl")
    arguments = parser.parse_args()
    if arguments.sound:
        arguments.fuse_option += ["--no-traps", "--no-accelerate-loader"]
    screen = open(arguments.expected, "rb").read() if arguments.expected else None
    tape = os.path.realpath(arguments.tape)
    crop = f"{WIDTH}x{HEIGHT}+0+0"

    emulator = Emulator(tape, arguments.fuse_option, arguments.deadline)
    last = {"wrong": None}
    try:
        load_and_compare(emulator, screen, last)
        emulator.run("import", "-window", "root", "-crop", crop, arguments.screenshot)
        print("pixels that differ from the screen: 0;" if screen else "", f"screenshot: {arguments.screenshot}")
        return 0
    except Deadline as missing:
        # What it showed instead, to look at.
        emulator.run("import", "-window", "root", "-crop", crop, arguments.screenshot)
        detail = f"; pixels that differ from the screen: {last['wrong']}" if last["wrong"] is not None else ""
        print(f"the emulator did not show {missing} within {arguments.deadline:.0f} s{detail}")
        print(f"screenshot of what it showed: {arguments.screenshot}")
        print(f"what the display server and the emulator said:\n{emulator.said()}")
        return 1
    finally:
        emulator.close()


if __name__ == "__main__":
    sys.exit(main())
