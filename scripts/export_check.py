#!/usr/bin/env python3
"""The web page of the wall against a caller's screen, cell by cell.

For each of two boards (a live post, and the default message shown when no
post is live), each with "~L" moves among its macros, this:
  1. runs `sfquipw2 /EXPORT wall.html` and opens the page in headless
     Chromium twice: a screenshot, and the DOM as Chromium parsed it;
  2. runs a real `sfquipw2 /SEND` logon display with an ANSI caller on a
     pseudo-terminal in UTF-8 and feeds what the caller got into a terminal
     model (pyte), until the display waits at its final pause;
  3. compares every cell of the page with the terminal's: the character as
     the DOM holds it, and its colours as the screenshot shows them (the
     background where the cell is blank, the glyph's colour where it is
     drawn), plus the blink class;
  4. draws the terminal model to a PNG beside the screenshot, and both
     side by side in a third.
Then a post and an author made of markup go through Chromium's DOM, which
must hold only the page's own elements and the caller's text as text.

Usage: export_check.py SFQUIPW2 OUTPUT_FOLDER; exit status 0 when every cell
matches. Needs chromium, python3-pyte and python3-pil (Debian).
"""

import html.parser
import os
import pty
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time

import pyte
from PIL import Image, ImageDraw, ImageFont

PALETTE = ["#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500",
           "#aaaaaa", "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff",
           "#ffff55", "#ffffff"]
BORDER = (0x5f, 0x5f, 0x87)
ROW_PX = 20
PYTE_COLORS = {"black": 0, "blue": 1, "green": 2, "cyan": 3, "red": 4, "magenta": 5,
               "brown": 6, "yellow": 6, "white": 7, "default": None}
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"


def rgb(hex_color):
    return tuple(int(hex_color[i:i + 2], 16) for i in (1, 3, 5))


# -- The board -----------------------------------------------------------

def int16(value):
    return struct.pack("<h", value)


def fixed(text, width):
    return text[:width].ljust(width, b" ")


def setup_record(default_message_on):
    fields = [0, 1, 0, 100, 20, default_message_on, 0, 1, 1, 0, 5, 4, 0, 0]
    record = b"SFQPW\x02" + b"".join(int16(v) for v in fields)
    record += fixed(b"Sysop", 30) + fixed(b"Test Board", 60) + fixed(b"C:\\SF\\DISPLAY\\", 60)
    record += fixed(b"C:\\SF\\", 60) + fixed(b"C:\\SF\\WORK\\", 60)
    assert len(record) == 304
    return record


def post_record(author_shown, times_read, author):
    return b"SFQPW\x02" + int16(author_shown) + int16(times_read) + fixed(author, 30)


def crlf(lines):
    return b"".join(line + b"\r\n" for line in lines)


# Every colour as a foreground and as a background, blink, box drawing,
# accented letters, blanks by "~S", a saved and restored position, two
# writing directions and a "~L" move to row 19, column 45.
POST = [
    b"~FFore: " + b"".join(b"~%X\xdb\xdb" % c for c in range(16)) + b"~7 end",
    b"~FBack: " + b"".join(b"`%X%X %X " % (b, 15 if b != 7 else 0, b) for b in range(8)) + b"`07",
    b"`CE BLINKING `07 `9B blink on blue `07 plain",
    b"~B\xc9" + b"\xcd" * 22 + b"\xbb  ~E\xda\xc4\xc4\xc2\xc4\xc4\xbf",
    b"~B\xba ~Fcaf\x82 na\x8bve \x8fngstr\x94m  ~B\xba  ~E\xb3  \xb3  \xb3",
    b"~B\xba ~As\x84nger se\xa4or \x9c5 \xe1    ~B\xba  ~E\xc3\xc4\xc4\xc5\xc4\xc4\xb4",
    b"~B\xc8" + b"\xcd" * 22 + b"\xbc  ~E\xc0\xc4\xc4\xc1\xc4\xc4\xd9",
    b"~7A~S#B then ~sXXXX~rYY saved",
    b"~Cdown: ~#2DOWN~#1~9 and ~#5SLANT~#1~7 done",
    b"~Dlast line \xb0\xb1\xb2\xdb~L\x13\x2d~Fat 19,45",
]

# The sysop's default message keeps its control bytes: "~L" to row 12,
# column 40, and to row 14, column 60.
DEFAULT_MESSAGE = [
    b"~ADefault message~L\x0c\x28~E`1Ehere at 12,40`07~L\x0e\x3c~Cand 14,60",
    b"~9\xc9\xcd\xcd\xbb ~Fback at the left",
]


def make_board(root, live_post):
    door = os.path.join(root, "DOOR")
    for folder in (door, os.path.join(root, "SF", "WORK"), os.path.join(root, "SF", "DISPLAY")):
        os.makedirs(folder, exist_ok=True)
    with open(os.path.join(door, "SFQUIPWL.CFG"), "wb") as f:
        f.write(setup_record(0 if live_post else 1))
    with open(os.path.join(door, "SFQUIPWL.DAT"), "wb") as f:
        f.write(post_record(1, 0, b"Ren\x82e Caller") if live_post else
                post_record(0, -1, b"\0" * 30))
    with open(os.path.join(door, "SFQUIPWL.TXT"), "wb") as f:
        f.write(crlf(POST))
    with open(os.path.join(door, "SFQUIPWL.DFT"), "wb") as f:
        f.write(crlf(DEFAULT_MESSAGE))
    drop = [b"1", b"JANE CALLER", b"x", b"x", b"38400", b"1", b"60", b"x", b"x", b"TRUE", b"10"]
    with open(os.path.join(root, "SF", "SFDOORS.DAT"), "wb") as f:
        f.write(crlf(drop))
    return door


def door_env(root, extra=None):
    env = {"PATH": "/usr/bin:/bin", "QUIPWALL_DRIVE_C": root, "QUIPWALL_LOG": "off"}
    env.update(extra or {})
    return env


# -- The caller's screen ---------------------------------------------------

class CallerScreen(pyte.Screen):
    """An ANSI terminal: pyte's, with the SCO save and restore of the cursor
    position (CSI s, CSI u) that ANSI.SYS and xterm both have, and blink
    kept (pyte drops it): carried in the cell's strikethrough flag, which
    the door never sets."""

    def select_graphic_rendition(self, *attrs, **kwargs):
        attrs = [9 if a == 5 else 29 if a == 25 else a for a in attrs]
        super().select_graphic_rendition(*attrs, **kwargs)

    def save_position(self, *args, **kwargs):
        self.saved_position = (self.cursor.x, self.cursor.y)

    def restore_position(self, *args, **kwargs):
        if getattr(self, "saved_position", None):
            self.cursor.x, self.cursor.y = self.saved_position


class CallerStream(pyte.ByteStream):
    csi = dict(pyte.ByteStream.csi, s="save_position", u="restore_position")


def caller_screen(binary, root, door):
    master, slave = pty.openpty()
    slave_path = os.ttyname(slave)
    env = door_env(root, {"QUIPWALL_COM1": slave_path, "QUIPWALL_CHARSET": "utf-8"})
    with open(os.devnull, "rb") as nothing_in, open(os.devnull, "wb") as nothing_out:
        process = subprocess.Popen([binary, "/SEND"], cwd=door, env=env, stdin=nothing_in,
                                   stdout=nothing_out, stderr=subprocess.PIPE)
    # Kept open here until the end, so the line never reads as hung up
    # before the door has opened it.
    screen = CallerScreen(80, 25)
    stream = CallerStream(screen)
    received = b""
    deadline = time.monotonic() + 30
    pause = "Press any key to continue".encode()
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.5)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            received += chunk
            stream.feed(chunk)
        elif received.rstrip().endswith(pause):
            break
    if not received.rstrip().endswith(pause):
        sys.exit("the logon display never reached its final pause:\n%r" % received[-400:])
    os.write(master, b" ")
    process.wait(timeout=30)
    os.close(master)
    os.close(slave)
    cells = []
    for y in range(25):
        row = []
        for x in range(80):
            char = screen.buffer[y][x]
            fore = PYTE_COLORS.get(char.fg, 7)
            fore = 7 if fore is None else fore
            if char.bold:
                fore += 8
            back = PYTE_COLORS.get(char.bg, 0) or 0
            row.append((char.data or " ", fore, back, bool(char.strikethrough)))
        cells.append(row)
    return cells


def draw_terminal(cells, path):
    font = ImageFont.truetype(FONT, 16)
    width = int(round(font.getlength("0")))
    image = Image.new("RGB", (80 * width + 2, 25 * ROW_PX + 2), BORDER)
    draw = ImageDraw.Draw(image)
    for y, row in enumerate(cells):
        for x, (char, fore, back, _) in enumerate(row):
            left, top = 1 + x * width, 1 + y * ROW_PX
            draw.rectangle([left, top, left + width - 1, top + ROW_PX - 1], fill=rgb(PALETTE[back]))
            if char != " ":
                draw.text((left, top + 2), char, font=font, fill=rgb(PALETTE[fore]))
    image.save(path)


# -- The page --------------------------------------------------------------

def chromium(*arguments):
    browser = shutil.which("chromium") or os.environ.get("CHROMIUM", "/usr/bin/chromium")
    profile = tempfile.mkdtemp(prefix="export-check-chromium-")
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + profile, "--hide-scrollbars", "--force-prefers-reduced-motion",
             "--force-device-scale-factor=1"]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        flags.append("--no-sandbox")
    try:
        return subprocess.run([browser] + flags + list(arguments), capture_output=True,
                              timeout=120, check=True)
    finally:
        shutil.rmtree(profile, ignore_errors=True)


class ScreenCells(html.parser.HTMLParser):
    """The cells of the first drawn screen of a page (the live post's), from
    its DOM: each span's characters with the colours its classes give."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows, self.screens, self.span, self.elements = [], 0, None, []

    def handle_starttag(self, tag, attrs):
        self.elements.append(tag)
        classes = (dict(attrs).get("class") or "").split()
        if "screen" in classes:
            self.screens += 1
        elif self.screens == 1 and "row" in classes:
            self.rows.append([])
        elif self.screens == 1 and tag == "span":
            fore = next(int(c[1:]) for c in classes if c[0] == "f")
            back = next(int(c[1:]) for c in classes if c[0] == "b")
            self.span = (fore, back, "k" in classes)

    def handle_endtag(self, tag):
        if tag == "span":
            self.span = None

    def handle_data(self, data):
        if self.screens == 1 and self.span:
            self.rows[-1].extend((char,) + self.span for char in data)


def page_cells(page):
    dom = chromium("--dump-dom", "file://" + page).stdout.decode()
    parser = ScreenCells()
    parser.feed(dom)
    if "script" in parser.elements:
        sys.exit("the page as Chromium read it holds a script element")
    for number, row in enumerate(parser.rows, 1):
        if len(row) != 80:
            sys.exit("row %d of the page holds %d cells, not 80" % (number, len(row)))
    return parser.rows


def screen_box(image):
    """The inside of the first screen's border: left, top, right, bottom."""
    pixels = image.load()
    width, height = image.size
    for y in range(height):
        for x in range(width):
            if pixels[x, y][:3] == BORDER:
                right = x
                while right + 1 < width and pixels[right + 1, y][:3] == BORDER:
                    right += 1
                bottom = y
                while bottom + 1 < height and pixels[x, bottom + 1][:3] == BORDER:
                    bottom += 1
                return x + 1, y + 1, right, bottom
    sys.exit("no screen border in the screenshot")


def distance(a, b):
    return sum((p - q) ** 2 for p, q in zip(a, b)) ** 0.5


def shown_colors(image, box, x, y, rows):
    """What the screenshot shows in cell x, y: the colour most of it has
    and, apart from it, the colour farthest from it (the glyph's ink)."""
    left, top, right, _ = box
    cell_width = (right - left) / 80
    x0, x1 = int(left + x * cell_width + 1.5), int(left + (x + 1) * cell_width - 1.5)
    y0, y1 = top + y * ROW_PX + 1, top + (y + 1) * ROW_PX - 1
    counts = {}
    pixels = image.load()
    for py in range(y0, y1):
        for px in range(x0, x1 + 1):
            color = pixels[px, py][:3]
            counts[color] = counts.get(color, 0) + 1
    most = max(counts, key=counts.get)
    ink = max(counts, key=lambda c: distance(c, most))
    return most, ink


def toward(color, start, end):
    """True when `color` lies on the way from `start` to `end`, nearer the
    end: an edge pixel of a glyph, its ink blended with the background."""
    span = [e - s for s, e in zip(start, end)]
    length = sum(v * v for v in span)
    if length == 0:
        return distance(color, start) < 8
    t = sum((c - s) * v for c, s, v in zip(color, start, span)) / length
    closest = [s + t * v for s, v in zip(start, span)]
    return t > 0.6 and distance(color, closest) < 24


def cell_shows(char, most, ink, fore, back):
    """Whether a cell's pixels show `char` in `fore` on `back`: a blank is
    all background; a glyph is mostly background with ink of its colour, or
    (a block, a dense shade) mostly ink with background between."""
    if char == " " or fore == back:
        return distance(most, back) < 8
    if distance(most, back) < 8:
        return toward(ink, back, fore)
    if distance(most, fore) < 8:
        return distance(ink, most) < 8 or toward(ink, fore, back)
    return False


def compare(page_rows, terminal, image):
    box = screen_box(image)
    problems = []
    for y in range(25):
        for x in range(80):
            expected = terminal[y][x]
            if y >= len(page_rows):
                if expected[0] != " " or expected[2] != 0:
                    problems.append("row %d col %d: the page ends before %r" % (y + 1, x + 1, expected))
                continue
            char, fore, back, blink = page_rows[y][x]
            t_char, t_fore, t_back, t_blink = expected
            if char == "\u00a0":
                char = " "
            if (char, back) != (t_char, t_back) or (char != " " and (fore, blink) != (t_fore, t_blink)):
                problems.append("row %d col %d: page %r, terminal %r" % (y + 1, x + 1,
                                                                          page_rows[y][x], expected))
                continue
            most, ink = shown_colors(image, box, x, y, len(page_rows))
            ok = cell_shows(char, most, ink, rgb(PALETTE[fore]), rgb(PALETTE[back]))
            if not ok:
                problems.append("row %d col %d %r: the screenshot shows %s with %s, not fg %s bg %s"
                                % (y + 1, x + 1, char, most, ink, PALETTE[fore], PALETTE[back]))
    return problems


def side_by_side(screenshot, terminal, path):
    """The page's screen cut from the screenshot, and the terminal, side by
    side under their names."""
    left, top, right, bottom = screen_box(screenshot)
    page = screenshot.crop((left - 1, top - 1, right + 1, bottom + 1))
    gap, label = 24, 28
    image = Image.new("RGB", (page.width + gap + terminal.width,
                              label + max(page.height, terminal.height)), (0x1c, 0x1c, 0x24))
    image.paste(page, (0, label))
    image.paste(terminal, (page.width + gap, label))
    draw = ImageDraw.Draw(image)
    font = ImageFont.truetype(FONT, 14)
    draw.text((2, 6), "the exported page in Chromium", font=font, fill=(0xd8, 0xd8, 0xd8))
    draw.text((page.width + gap + 2, 6), "the caller's terminal (sfquipw2 /SEND, pyte)", font=font,
              fill=(0xd8, 0xd8, 0xd8))
    image.save(path)


def check(binary, output, name, live_post):
    root = tempfile.mkdtemp(prefix="export-check-")
    try:
        door = make_board(root, live_post)
        page = os.path.join(output, name + ".html")
        subprocess.run([binary, "/EXPORT", page], cwd=door, env=door_env(root), check=True)
        shot = os.path.join(output, name + "-chromium.png")
        chromium("--screenshot=" + shot, "--window-size=900,700", "file://" + page)
        terminal = caller_screen(binary, root, door)
        draw_terminal(terminal, os.path.join(output, name + "-terminal.png"))
        page_rows = page_cells(page)
        screenshot = Image.open(shot).convert("RGB")
        problems = compare(page_rows, terminal, screenshot)
        side_by_side(screenshot, Image.open(os.path.join(output, name + "-terminal.png")),
                     os.path.join(output, name + "-side-by-side.png"))
        cells = 80 * 25
        print("%s: %d of %d cells differ (page rows %d); %s, %s, %s" % (
            name, len(problems), cells, len(page_rows), shot,
            os.path.join(output, name + "-terminal.png"),
            os.path.join(output, name + "-side-by-side.png")))
        for problem in problems[:20]:
            print("  " + problem)
        return not problems
    finally:
        shutil.rmtree(root, ignore_errors=True)


PAGE_TAGS = {"html", "head", "meta", "title", "style", "body", "h1", "h2", "section", "p",
             "div", "span"}
HOSTILE = b"<script>alert(1)</script><img src=x onerror=alert(2)> & \"q\" 'a' \x8a\xe1"


def check_hostile(binary, output):
    """A post and an author made of markup, read back through Chromium's
    DOM: only the page's own elements, and the caller's text as text."""
    root = tempfile.mkdtemp(prefix="export-check-")
    try:
        door = make_board(root, True)
        with open(os.path.join(door, "SFQUIPWL.DAT"), "wb") as f:
            f.write(post_record(1, 0, b"<b onclick=x>\"Bob\"</b>"))
        with open(os.path.join(door, "SFQUIPWL.TXT"), "wb") as f:
            f.write(crlf([b"~E" + HOSTILE]))
        page = os.path.join(output, "hostile.html")
        subprocess.run([binary, "/EXPORT", page], cwd=door, env=door_env(root), check=True)
        dom = chromium("--dump-dom", "file://" + page).stdout.decode()
        parser = ScreenCells()
        parser.feed(dom)
        rows = ["".join(cell[0] for cell in row).rstrip() for row in parser.rows]
        foreign = set(parser.elements) - PAGE_TAGS
        expected = HOSTILE.decode("cp437")
        author = 'Message left by: <b onclick=x>"Bob"</b>'
        ok = not foreign and expected in rows and author in rows
        print("hostile: %s (elements %s; the post's row %s, the author's %s)" % (
            "text stays text" if ok else "FAILED", sorted(set(parser.elements)),
            "found" if expected in rows else "MISSING", "found" if author in rows else "MISSING"))
        return ok
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    binary, output = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(output, exist_ok=True)
    results = [check(binary, output, "live-post", True),
               check(binary, output, "default-message", False),
               check_hostile(binary, output)]
    sys.exit(0 if all(results) else 1)


if __name__ == "__main__":
    main()
