#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Mutation testing: do the quick tests (labels unit and command_line) see
the mistakes that real changes make?

Each mutant in the table below is one small hand-written change to one
source file, of a kind that real mistakes take: an off-by-one, a wrong
constant, a dropped check, swapped branches, a wrong errno class, a missing
truncate. One at a time, each is put into a copy of the checkout, built,
and the quick tests are run against it: the mutant is killed when they fail
(a test that hangs fails by its own TIMEOUT), survives when they pass, and
is an error of the table when its text is not in its file exactly once or
it does not build. The score is the share of all mutants killed, so errors
count against it.

Usage, in a checkout where the build's tools are installed:

    tools/mutants.py [--min-score PERCENT] [--jobs N] [--work FOLDER] [MUTANT...]
    tools/mutants.py --list [MUTANT...]

Words given as MUTANT pick the mutants whose names hold one of them (all
by default); --list prints those with the mistake each stands for, or what
is wrong with its entry, and builds nothing. A run prints one line per
mutant: killed, survived or error, its name, the seconds it took, and the
test that failed, the mistake that went unseen, or what is wrong; then
"score: K of N killed (P%), S survived, E errors; T". It exits with 1 when
the score is under --min-score (95 by default), and with 2 when the
unchanged copy does not build or pass its quick tests.

The copy and its build live in FOLDER (build-mutants/ by default, which git
ignores) and stay between runs, so that each build redoes only what the
mutant changed; the first run builds the quick tests from scratch. Each run
first brings the copy back to the checkout's files (tracked, and untracked
ones that git does not ignore), so a mutant that a killed run left in the
copy is gone before anything is built; the checkout itself is never
written. The build is Release, as the packages are: some faults only show
once the optimiser takes the code at its word (a stack protector's abort,
a buffer's leftover bytes). Only what the quick tests run is built:
velmora, velmora_faulty and the two test programs. --jobs (2) goes to the
build and to ctest. The whole table takes some 7 minutes of processor
time: about 15 minutes on a 2-core machine that other builds share.
"""

import argparse
import os
import re
import signal
import subprocess
import sys
import time
from pathlib import Path
from typing import NamedTuple

ROOT = Path(__file__).resolve().parent.parent
LABELS = "unit|command_line"
# What the quick tests need: the test programs depend on velmora and on
# the fault-injection build.
TARGETS = ["unit_tests", "command_line_tests"]
# Longer than the slowest quick test's own TIMEOUT: a mutant that makes a
# test hang is killed by that timeout, and this only stops a runaway ctest.
TEST_RUN_SECONDS = 600


class Mutant(NamedTuple):
    name: str
    file: str
    text: str
    replacement: str
    mistake: str


# Each entry: a name, the file, the exact text (found there once), what
# replaces it, and the real mistake it stands for. Mutants that change no
# behaviour, which no test could kill, are left out.
M = Mutant
MUTANTS = [
    # The name rule.
    M("name-limit-counts-terminator", "core/destination_name.cpp",
      "LONGEST_NAME = DESTINATION_NAME_UNITS - 1;", "LONGEST_NAME = DESTINATION_NAME_UNITS;",
      "the terminator's unit counted as room for the name"),
    M("name-longest-refused", "core/destination_name.cpp",
      "if (lengths[i] > LONGEST_NAME - total) return false;",
      "if (lengths[i] >= LONGEST_NAME - total) return false;",
      "a name of exactly the longest length refused"),
    M("name-parts-checked-alone", "core/destination_name.cpp",
      "    total += lengths[i];\n", "",
      "each part of the name checked against the limit alone, not the whole"),
    M("name-one-leading-dot", "core/destination_name.cpp",
      "while (*stem == DOT) ++stem;", "if (*stem == DOT) ++stem;",
      "only the first of several leading dots skipped"),
    M("name-separator-in-stem", "core/destination_name.cpp",
      "if (is_separator(name[i], style)) at = i + 1;", "if (is_separator(name[i], style)) at = i;",
      "the file's own name taken to start at the separator"),
    M("name-backslash-everywhere", "core/destination_name.cpp",
      "return unit == '/' || (style == PathStyle::windows && unit == '\\\\');",
      "return unit == '/' || unit == '\\\\';",
      "a '\\' taken for a separator on POSIX too"),
    M("name-drive-in-stem", "core/destination_name.cpp",
      "&& name[1] == ':') at = 2;", "&& name[1] == ':') at = 1;",
      "a drive's colon taken as part of the file's name"),
    M("name-short-extension", "core/destination_name.cpp",
      "TAPE_EXTENSION_UNITS = 4;", "TAPE_EXTENSION_UNITS = 3;",
      "the extension's length counted without its dot"),

    # The tape layout.
    M("tape-checksum-not-complemented", "core/tape_layout.cpp",
      "return static_cast<unsigned char>(~sum);", "return sum;",
      "the data block's checksum left uncomplemented"),
    M("tape-checksum-skips-last-byte", "core/tape_layout.cpp",
      "for (std::size_t i = 0; i < SCREEN_BYTES; ++i) sum ^= screen[i];",
      "for (std::size_t i = 0; i + 1 < SCREEN_BYTES; ++i) sum ^= screen[i];",
      "the checksum's loop one byte short"),
    M("tape-checksum-misplaced", "core/tape_layout.cpp",
      "tape[TAPE_BYTES - 1] = screen_checksum(screen);", "tape[TAPE_BYTES - 2] = screen_checksum(screen);",
      "the checksum written one byte early, over the screen"),
    M("tape-fill-overwrites-bitmap", "core/tape_layout.cpp",
      "    bytes_read = SCREEN_BITMAP_BYTES;\n", "",
      "attributes filled from where the source ended, over the blank bitmap"),
    M("tape-default-attribute", "core/tape_layout.h",
      "DEFAULT_ATTRIBUTE = 0x38;", "DEFAULT_ATTRIBUTE = 0x07;",
      "white ink on black paper taken for the Spectrum's default"),
    M("tape-loader-no-autorun", "core/tape_layout.h",
      "0x16, 0x00, 0x0A, 0x00, 0x16, 0x00, 0x44,", "0x16, 0x00, 0x00, 0x80, 0x16, 0x00, 0xCE,",
      "the loader saved without LINE (checksum put right): it never starts by itself"),

    # +3DOS headers and the other kinds of file.
    M("plus3-sum-skips-byte-126", "core/source_file.cpp",
      "for (std::size_t i = 0; i < CHECKSUM_AT; ++i) sum += start[i];",
      "for (std::size_t i = 0; i + 1 < CHECKSUM_AT; ++i) sum += start[i];",
      "the header's sum leaves out the last reserved byte"),
    M("plus3-sum-unmasked", "core/source_file.cpp",
      "if ((sum & 0xFF) != start[CHECKSUM_AT])", "if (sum != start[CHECKSUM_AT])",
      "the header's sum compared without taking it modulo 256"),
    M("plus3-file-length-two-bytes", "core/source_file.cpp",
      "little_endian(start + FILE_LENGTH_AT, 4)", "little_endian(start + FILE_LENGTH_AT, 2)",
      "the file's length read as two bytes, not four"),
    M("plus3-type-unchecked", "core/source_file.cpp",
      "  if (start[TYPE_AT] != CODE_TYPE) return Plus3dosFault::file_type;\n", "",
      "a program's header taken for a screen's"),
    M("plus3-header-alone-cut", "core/source_file.cpp",
      "if (bytes < PLUS3DOS_HEADER_BYTES) return Plus3dosFault::header_cut;",
      "if (bytes <= PLUS3DOS_HEADER_BYTES) return Plus3dosFault::header_cut;",
      "a header with nothing behind it taken for one cut short"),
    M("plus3-cut-header-unsigned", "core/source_file.cpp",
      "return bytes >= sizeof SIGNATURE &&", "return bytes >= PLUS3DOS_HEADER_BYTES &&",
      "a file that ends inside its header taken for one without a signature"),
    M("plus3-signature-without-mark", "core/source_file.cpp",
      "std::memcmp(start, SIGNATURE, sizeof SIGNATURE)", "std::memcmp(start, SIGNATURE, sizeof SIGNATURE - 1)",
      "the signature compared without its end-of-file mark"),
    M("plus3-damaged-refused", "core/source_file.cpp",
      "return fault == Plus3dosFault::file_length || fault == Plus3dosFault::file_type ||\n"
      "         fault == Plus3dosFault::data_length;",
      "return fault != Plus3dosFault::none;",
      "a damaged or cut header taken for one that describes another file"),
    M("plus3-offset-not-subtracted", "core/source_file.cpp",
      "const std::size_t held = bytes - reading.screen_at;", "const std::size_t held = bytes;",
      "the header's bytes counted as the screen's when a file is cut short"),
    M("source-screen-bytes-unclamped", "core/source_file.cpp",
      "reading.screen_bytes = held < SCREEN_BYTES ? held : SCREEN_BYTES;", "reading.screen_bytes = held;",
      "a source longer than a screen copied whole into it"),
    M("source-short-other-kinds-are-screens", "core/source_file.cpp",
      "} else if (bytes != SCREEN_BYTES) {", "} else if (bytes > SCREEN_BYTES) {",
      "only sources longer than a screen told apart from screens"),
    M("needed-screen-size-decides", "core/source_file.cpp",
      "if (have < SCREEN_BYTES) return have;", "if (have <= SCREEN_BYTES) return have;",
      "a screen's worth of bytes taken as the whole source"),
    M("needed-plus3-one-more", "core/source_file.cpp",
      "return PLUS3DOS_HEADER_BYTES + SCREEN_BYTES;", "return PLUS3DOS_HEADER_BYTES + SCREEN_BYTES + 1;",
      "one byte read past a +3DOS screen, which a pipe may never send"),
    M("needed-no-deciding-byte", "core/source_file.cpp",
      "!= SourceFormat::screen) return SCREEN_BYTES + 1;", "!= SourceFormat::screen) return SCREEN_BYTES;",
      "the byte that tells a screen's size from a longer file never read"),
    M("png-signature-alone", "core/other_formats.cpp",
      "\"\\x89PNG\\r\\n\\x1a\\n\\0\\0\\0\\x0dIHDR\", 16", "\"\\x89PNG\\r\\n\\x1a\\n\\0\\0\\0\\x0dIHDR\", 8",
      "a PNG told by its signature alone, which a bitmap may start with"),
    M("gif-size-unchecked", "core/other_formats.cpp",
      " && size >= 10 &&\n         little_endian(bytes + 6, 2) != 0 && little_endian(bytes + 8, 2) != 0;", ";",
      "a GIF told by its signature alone"),
    M("jpeg-segment-unfollowed", "core/other_formats.cpp",
      "if (next < size) return bytes[next] == 0xFF;", "if (next < size) return true;",
      "a JPEG segment's length not followed to the next marker"),
    M("tap-xor-unchecked", "core/other_formats.cpp",
      "  if (sum != 0) return false;\n", "",
      "a tape header told without its XOR rule"),
    M("text-tab-is-binary", "core/other_formats.cpp",
      "c != '\\t' && ", "",
      "a tab taken for a byte no text holds"),
    M("text-utf8-three-bytes", "core/other_formats.cpp",
      "following = 2;", "following = 1;",
      "a three-byte UTF-8 character taken for two bytes"),

    # Screenshots.
    M("shot-largest-border-refused", "core/screenshot.cpp",
      "across / 2 > MOST_BORDER_PIXELS || down / 2 > MOST_BORDER_PIXELS",
      "across / 2 >= MOST_BORDER_PIXELS || down / 2 >= MOST_BORDER_PIXELS",
      "a border of exactly the largest size refused"),
    M("shot-border-height-unchecked", "core/screenshot.cpp",
      "|| down / 2 > MOST_BORDER_PIXELS)", "|| across / 2 > MOST_BORDER_PIXELS)",
      "the border's width checked twice and its height never"),
    M("shot-uneven-border", "core/screenshot.cpp",
      "if (across % 2 != 0 || down % 2 != 0 || ", "if (",
      "a border wider on one side than on the other accepted"),
    M("shot-scale-undivided", "core/screenshot.cpp",
      "    if (width % scale != 0 || height % scale != 0) continue;\n", "",
      "a scale that does not divide the picture's size tried"),
    M("shot-scale-one-untried", "core/screenshot.cpp",
      "scale > 0; --scale)", "scale > 1; --scale)",
      "a picture at one pixel per Spectrum pixel never tried"),
    M("shot-buffer-unchecked", "core/screenshot.cpp",
      " || rgba_bytes / 4 / height < width) return reading;", ") return reading;",
      "width and height trusted without checking that the pixels are there"),
    M("shot-bright-mix", "core/screenshot.cpp",
      "  if (both_lit && ((colours[0] ^ colours[1]) & BRIGHT_COLOUR) != 0) return false;\n", "",
      "a bright and a plain colour accepted in one cell"),
    M("shot-black-not-neutral", "core/screenshot.cpp",
      "found == 2 && colours[0] != BLACK && colours[1] != BLACK;", "found == 2;",
      "black taken to have a brightness"),
    M("shot-tie-paper", "core/screenshot.cpp",
      "(colours[1] & 7) < (colours[0] & 7)", "(colours[1] & 7) > (colours[0] & 7)",
      "the higher colour number made paper when both are as many"),
    M("shot-blank-cell-ink", "core/screenshot.cpp",
      "ink = paper == BLACK ? WHITE : BLACK;", "ink = paper != BLACK ? WHITE : BLACK;",
      "a one-colour cell's ink chosen the wrong way round"),
    M("shot-bitmap-address", "core/screenshot.cpp",
      "(line & 0x38) << 2", "(line & 0x38) << 3",
      "a character row's lines 64 bytes apart instead of 32"),
    M("shot-nearest-fault-told", "core/screenshot.cpp",
      "failed_cell > furthest", "failed_cell < furthest",
      "the reading that got least far told"),
    M("shot-column-row-swapped", "core/screenshot.cpp",
      "furthest % COLUMNS, furthest / COLUMNS", "furthest / COLUMNS, furthest % COLUMNS",
      "column and row swapped in the cell told"),
    M("shot-cache-ignores-red", "core/screenshot.cpp",
      "static_cast<std::uint32_t>(pixel[0]) << 16 | pixel[1] << 8 | pixel[2]",
      "static_cast<std::uint32_t>(pixel[1]) << 8 | pixel[2]",
      "the last colour's cache keyed without red"),
    M("shot-flash-for-bright", "core/screenshot.cpp",
      "BRIGHT_ATTRIBUTE = 0x40;", "BRIGHT_ATTRIBUTE = 0x80;",
      "FLASH's bit set for BRIGHT"),

    # The sound.
    M("sound-pilot-by-flag-zero", "core/tape_signal.cpp",
      "tape[offset] < 0x80 ? HEADER_PILOT_PULSES", "tape[offset] == 0 ? HEADER_PILOT_PULSES",
      "only a flag of 0, not every flag under 128, gets a header's pilot tone"),
    M("sound-least-bit-first", "core/tape_signal.cpp",
      "(7 - pulse % 16 / 2)", "(pulse % 16 / 2)",
      "bits played least significant first"),
    M("sound-edges-truncated", "core/tape_signal.cpp",
      "(t_states * rate_ + CLOCK_HZ / 2) / CLOCK_HZ", "t_states * rate_ / CLOCK_HZ",
      "edges truncated to a sample instead of rounded"),
    M("sound-odd-sample-count", "core/tape_signal.cpp",
      "fill_until((written_ + 1) & ~std::uint64_t{1});", "fill_until(written_);",
      "an odd number of 8-bit samples, with no padding byte"),
    M("sound-byte-rate", "core/tape_signal.cpp",
      "sample_rate * bytes_per_sample, 4);  // bytes a second", "sample_rate, 4);  // bytes a second",
      "the header's bytes a second given as samples a second"),
    M("sound-riff-size", "core/tape_signal.cpp",
      "static_cast<std::uint32_t>(WAV_HEADER_BYTES - 8) + data_bytes",
      "static_cast<std::uint32_t>(WAV_HEADER_BYTES) + data_bytes",
      "the RIFF size counting its own eight bytes"),
    M("sound-lowest-rate-refused", "core/tape_signal.cpp",
      "sample_rate < LOWEST_SAMPLE_RATE ||", "sample_rate <= LOWEST_SAMPLE_RATE ||",
      "the lowest rate refused"),
    M("sound-empty-block", "core/tape_signal.cpp",
      "if (length == 0 || length > tape_bytes - offset)", "if (length > tape_bytes - offset)",
      "a block of no bytes played"),
    M("sound-capacity-off-by-one", "core/tape_signal.cpp",
      "wav_bytes > wav_capacity) return 0;", "wav_bytes >= wav_capacity) return 0;",
      "a buffer of exactly the WAV's size refused"),
    M("sound-size-unlimited", "core/tape_signal.cpp",
      "  if (wav_bytes > LARGEST_WAV) return 0;\n", "",
      "a sound longer than a WAV file holds accepted"),
    M("sound-last-pulse-unended", "core/tape_signal.cpp",
      "writer.pulse(PAUSE);", "writer.hold(PAUSE);",
      "the pause after a block starts without an edge, so its last bit has no end"),

    # The writer.
    M("writer-in-place-untruncated", "platform/destination_file_linux.cpp",
      "const bool written = (!regular || ftruncate(file, 0) == 0) && write_all(file, bytes, size);",
      "const bool written = write_all(file, bytes, size);",
      "a file rewritten in place not emptied first: a longer old file keeps its tail"),
    M("writer-in-place-failure-kept", "platform/destination_file_linux.cpp",
      "const bool emptied = written || !regular || ftruncate(file, 0) == 0;", "const bool emptied = true;",
      "a failed write in place leaves part of a tape"),
    M("writer-device-truncated", "platform/destination_file_linux.cpp",
      "return write_in_place(opened.file, false, bytes, size);",
      "return write_in_place(opened.file, true, bytes, size);",
      "a device taken for a regular file and truncated"),
    M("writer-eperm-no-refusal", "platform/destination_file_linux.cpp",
      "return error == EACCES || error == EPERM || error == EROFS;", "return error == EACCES || error == EROFS;",
      "a sticky folder's EPERM taken for a failure, not a refusal"),
    M("writer-no-room-as-missing", "platform/destination_file_linux.cpp",
      "return names_nowhere_writable(error) ? Commit::not_created : Commit::failed;",
      "return Commit::not_created;",
      "no room for a new file reported as a destination that does not exist"),
    M("writer-folder-name-accepted", "platform/destination_file_linux.cpp",
      "  if (*place.name == '\\0') {  // \"folder/\" names no file\n    errno = EISDIR;\n    return false;\n  }\n",
      "",
      "a name ending in '/' taken for a file's"),
    M("writer-stat-error-as-new", "platform/destination_file_linux.cpp",
      "} else if (errno == ENOENT) {", "} else if (is_missing_file(errno)) {",
      "the source's class of missing file (a name too long among them) taken for a name that holds nothing"),
    M("writer-located-path-cut", "platform/destination_file_linux.cpp",
      "path[length] = '\\0';", "path[length - 1] = '\\0';",
      "the path of a link's file cut one byte short"),
    M("writer-single-attempt", "platform/destination_file_linux.cpp",
      "MOST_ATTEMPTS = 16;", "MOST_ATTEMPTS = 1;",
      "a file that took the name meanwhile ends the run instead of being opened anew"),
    M("writer-link-fallback-errno", "platform/destination_file_linux.cpp",
      "error == EINVAL && linkat(", "error == ENOSYS && linkat(",
      "the hard-link fallback keyed to the wrong errno"),
    M("writer-link-leaves-temporary", "platform/destination_file_linux.cpp",
      "    (void)unlinkat(place.folder, temporary, 0);\n    return Commit::done;", "    return Commit::done;",
      "the temporary name kept after the hard link"),
    M("writer-failure-leaves-temporary", "platform/destination_file_linux.cpp",
      "  if (commit != Commit::done) (void)unlinkat(place.folder, temporary, 0);\n", "",
      "a failed tape's temporary file left behind"),
    M("writer-close-error-ignored", "platform/destination_file_linux.cpp",
      "close_file(file) && written ? rename_over", "written ? rename_over",
      "a failed close, a lost write on NFS, ignored"),
    M("writer-mode-not-taken", "platform/destination_file_linux.cpp",
      "const bool kept = fchmod(temporary, old.status.st_mode & 0777) == 0;", "const bool kept = true;",
      "a replaced file's permissions not taken over"),
    M("writer-setuid-taken", "platform/destination_file_linux.cpp",
      "old.status.st_mode & 0777)", "old.status.st_mode & 07777)",
      "setuid and setgid taken over onto a tape"),
    M("writer-output-stream-ignored", "platform/destination_file_linux.cpp",
      "  if (is_standard_output(opened.status)) {", "  if (false) {",
      "the process's own output replaced under the shell's feet"),
    M("writer-missing-class-narrow", "platform/file_access.cpp",
      "error == ENAMETOOLONG || ", "",
      "a name too long for the file system taken for a failed write"),
    M("writer-write-eintr", "platform/file_access.cpp",
      "if (put < 0 && errno == EINTR) continue;", "",
      "an interrupted write taken for a failed one"),
    M("temporary-same-name-each-attempt", "platform/temporary_file.cpp",
      "seed ^ (attempt + 1ULL) * 0x9E3779B97F4A7C15ULL", "seed",
      "every attempt proposes the same temporary name"),
    M("temporary-not-created-as-failure", "platform/temporary_file.cpp",
      "    case Commit::not_created:\n      return DestinationOutcome::not_opened;\n",
      "    case Commit::not_created:\n      return DestinationOutcome::not_written;\n",
      "a folder that takes no new file reported as a failed write"),

    # The run flow.
    M("flow-four-arguments-convert", "console/run_flow.cpp",
      "argument_count > 3) {", "argument_count > 4) {",
      "one argument too many taken for a conversion"),
    M("flow-console-failure-ignored", "console/run_flow.cpp",
      "return converted && !console_failed() ? 0 : 1;", "return converted ? 0 : 1;",
      "an outcome line nobody could read reported as success"),
    M("flow-usage-failure-ignored", "console/run_flow.cpp",
      "return console_failed() ? 1 : 0;", "return 0;",
      "a usage screen nobody could read reported as success"),
    M("flow-derived-taken-as-given", "console/run_flow.cpp",
      "given_name != nullptr ? DestinationKind::given : DestinationKind::derived;", "DestinationKind::given;",
      "a derived name allowed to replace the source"),
    M("flow-not-opened-text", "console/run_flow.cpp",
      "    case DestinationOutcome::not_opened:\n      return DESTINATION_NOT_OPENED_TEXT;",
      "    case DestinationOutcome::not_opened:\n      return DESTINATION_NOT_WRITTEN_TEXT;",
      "a missing folder reported as a failed write"),
    M("flow-source-kept-when-given", "console/conversion.cpp",
      "kind != DestinationKind::given && loaded.source_identified", "loaded.source_identified",
      "a source named as its own destination refused"),
    M("flow-late-read-error-ignored", "console/conversion.cpp",
      "bytes = more < 0 ? more : bytes + more;", "bytes += more;",
      "a read that fails after the first one taken for the end of the source"),
    M("flow-missing-unreadable-swapped", "console/conversion.cpp",
      "missing ? LoadOutcome::source_missing : LoadOutcome::source_unreadable",
      "missing ? LoadOutcome::source_unreadable : LoadOutcome::source_missing",
      "a missing source and an unreadable one told the other's way"),
    M("flow-file-size-signal", "console/main.cpp",
      "  (void)std::signal(SIGXFSZ, SIG_IGN);\n", "",
      "a file size limit kills the run instead of failing its write"),
]


class Interrupted(Exception):
    pass


def on_signal(number, _frame):
    raise Interrupted(signal.Signals(number).name)


def run(command, timeout=None):
    """Runs command in a process group of its own, which is ended with it
    however this run ends. Returns (exit status or None on timeout, output)."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               start_new_session=True, text=True, errors="replace")
    try:
        output, _ = process.communicate(timeout=timeout)
        return process.returncode, output
    except subprocess.TimeoutExpired:
        return None, ""
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


def checkout_files():
    listed = subprocess.run(["git", "-C", str(ROOT), "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            check=True, stdout=subprocess.PIPE).stdout
    return sorted({name for name in listed.decode().split("\0") if name and (ROOT / name).is_file()})


def sync_copy(tree, work):
    """Makes the copy hold the checkout's files, rewriting only those that
    differ so that the build redoes only what changed."""
    wanted = checkout_files()
    # The work folder may lie in the checkout (it is ignored there).
    wanted = [name for name in wanted if not (ROOT / name).resolve().is_relative_to(work)]
    for name in wanted:
        source = ROOT / name
        copy = tree / name
        content = source.read_bytes()
        if not copy.is_file() or copy.read_bytes() != content:
            copy.parent.mkdir(parents=True, exist_ok=True)
            copy.write_bytes(content)
        os.chmod(copy, source.stat().st_mode & 0o777)
    kept = set(wanted)
    for path in tree.rglob("*"):
        if path.is_file() and path.relative_to(tree).as_posix() not in kept:
            path.unlink()


def build(tree, build_dir, jobs):
    if not (build_dir / "CMakeCache.txt").is_file():
        status, output = run(["cmake", "-S", str(tree), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
                              "-DVELMORA_TESTS=ON"])
        if status != 0:
            return False, output
    status, output = run(["cmake", "--build", str(build_dir), "-j", str(jobs), "--target", *TARGETS])
    return status == 0, output


def first_failure(output):
    """The first test ctest lists as failed, or what stopped it."""
    listed = False
    for line in output.splitlines():
        if line.startswith("The following tests FAILED"):
            listed = True
        elif listed and line.strip():
            match = re.match(r"\s*\d+ - (\S+) \((.+)\)", line)
            if match:
                return f"{match.group(1)} ({match.group(2)})"
    match = re.search(r"\*\*\*(\w+).*", output)
    return match.group(0) if match else "the tests failed"


def run_tests(build_dir, jobs):
    """True when the quick tests pass; otherwise False and the first failure."""
    status, output = run(["ctest", "--test-dir", str(build_dir), "-L", LABELS, "-j", str(jobs),
                          "--stop-on-failure"], timeout=TEST_RUN_SECONDS)
    if status is None:
        return False, f"hung for {TEST_RUN_SECONDS} s"
    return status == 0, "" if status == 0 else first_failure(output)


def table_errors(mutant, names):
    if names.count(mutant.name) > 1:
        return "its name is not the only one of its kind"
    if mutant.text == mutant.replacement:
        return "its replacement changes nothing"
    path = ROOT / mutant.file
    if not path.is_file():
        return f"{mutant.file} does not exist"
    found = path.read_bytes().count(mutant.text.encode())
    if found != 1:
        return f"its text is found {found} times in {mutant.file}, not once"
    return ""


def last_error(output):
    errors = [line for line in output.splitlines() if "error" in line]
    return errors[0].strip() if errors else "the build failed"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("mutants", nargs="*", metavar="MUTANT", help="run only mutants whose name has this")
    parser.add_argument("--min-score", type=float, default=95.0, metavar="PERCENT")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--work", type=Path, default=ROOT / "build-mutants", metavar="FOLDER")
    parser.add_argument("--list", action="store_true", help="print the table and build nothing")
    arguments = parser.parse_args()

    chosen = [m for m in MUTANTS if not arguments.mutants or any(word in m.name for word in arguments.mutants)]
    if not chosen:
        print("no mutant has such a name", file=sys.stderr)
        return 2
    names = [m.name for m in MUTANTS]
    if arguments.list:
        for mutant in chosen:
            problem = table_errors(mutant, names)
            print(f"{mutant.name:38} {mutant.file:38} {'ERROR: ' + problem if problem else mutant.mistake}")
        return 0

    for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(number, on_signal)
    work = arguments.work.resolve()
    tree = work / "tree"
    build_dir = work / "build"
    started = time.monotonic()
    try:
        sync_copy(tree, work)
        built, output = build(tree, build_dir, arguments.jobs)
        passed, failure = run_tests(build_dir, arguments.jobs) if built else (False, "")
        if not passed:
            print(output[-4000:] if not built else f"the unchanged tree fails its quick tests: {failure}")
            return 2

        killed = survived = errors = 0
        for mutant in chosen:
            began = time.monotonic()
            problem = table_errors(mutant, names)
            copy = tree / mutant.file
            original = copy.read_bytes() if not problem else b""
            try:
                if not problem:
                    copy.write_bytes(original.replace(mutant.text.encode(), mutant.replacement.encode(), 1))
                    built, output = build(tree, build_dir, arguments.jobs)
                    if not built:
                        problem = "it does not build: " + last_error(output)
                if problem:
                    verdict, detail = "error", problem
                    errors += 1
                else:
                    passed, failure = run_tests(build_dir, arguments.jobs)
                    verdict, detail = ("survived", mutant.mistake) if passed else ("killed", "by " + failure)
                    survived += passed
                    killed += not passed
            finally:
                if original:
                    copy.write_bytes(original)
            print(f"{verdict:8} {mutant.name:38} {time.monotonic() - began:4.0f} s  {detail}", flush=True)
    except Interrupted as interruption:
        print(f"stopped by {interruption}; the checkout was never changed", file=sys.stderr)
        return 2

    total = len(chosen)
    score = 100.0 * killed / total
    minutes, seconds = divmod(round(time.monotonic() - started), 60)
    print(f"score: {killed} of {total} killed ({score:.1f}%), {survived} survived, {errors} errors;"
          f" {minutes} min {seconds} s")
    return 0 if score >= arguments.min_score else 1


if __name__ == "__main__":
    sys.exit(main())
