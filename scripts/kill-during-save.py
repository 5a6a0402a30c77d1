#!/usr/bin/env python3
"""Kills savers with SIGKILL at random moments and checks that no saved file is ever broken.

Sets up the demo (a local Dovecot with the demo mailbox and a demo profile, see demo.sh), then, again
and again, starts one of two programs that save:
  - veltrane-check: a check, after which the rule lists (hit counts), veltrane.ini and
    pop3servers.txt are saved and the activity log gets its line;
  - veltrane-demo-profile: the settings file, with a different user name each time;
and kills it with SIGKILL, now at any moment of its run, more often close to the moment
its files are written. Before each kill the same program runs to its end in a copy of the profile:
that gives the new version of each file. After the kill every file must be byte for byte either the
old or the new version, and the log must hold its old text followed by whole records only.

    scripts/kill-during-save.py [--iterations N] [--deletions N] [--build DIR] [--seed S]

Then it kills deletions the same way (--deletions N of them): `veltrane-check --delete` removes the demo's
spam with copies kept, killed at any moment of its run; the spam is put back in the mailbox before each
run. After each kill every message gone from the server must have its whole copy in the deleted-mail
folder (a copy whose deletion was not confirmed yet counts: it stays until it expires).

Prints a summary; the exit status is 1 when any file was broken or a deleted message had no whole copy
(a copy of it is kept), 0 otherwise.
CI does not run it: it takes a minute or two and its kills land where the machine's timing puts them.
"""

import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
SAVED = ["subj.lst", "header.lst", "from.lst", "except.lst", "veltrane.ini", "pop3servers.txt"]
SETTINGS = Path("Quorvell") / "Veltrane.conf"
LOG = "logfile.txt"
# A saver's temporary file: the file's name and a random suffix (QSaveFile's and ours).
TEMPORARY = re.compile(r"^(.+)\.[A-Za-z0-9]{6}$")
RECORD_STARTS = ("MAIL CHECK ", "DELETE SPAM on ", "   Server:", "   Subject:", "   Sender:", "   Size:",
                 "ERROR ", "OPERATION CANCELED", "Automatic mode ")


def snapshot(home, config):
    files = {name: home / name for name in SAVED}
    files[str(SETTINGS)] = config / SETTINGS
    return {name: (comparable(name, path.read_bytes(), home) if path.exists() else None)
            for name, path in files.items()}


def comparable(name, data, home):
    """The bytes to compare. A password is enciphered from a random seed at each save, so two saves of
    the same settings differ there: its cipher text counts by its length alone. The settings name
    the log in the data folder, which differs between the profile and its copy."""
    if name != str(SETTINGS):
        return data
    data = data.replace(str(home).encode(), b"<data folder>")
    return re.sub(rb"^(Passwd\d+=)([0-9A-F]*)", lambda m: m.group(1) + b"#" * len(m.group(2)), data, flags=re.M)


def paths(home, config):
    files = {name: home / name for name in SAVED}
    files[str(SETTINGS)] = config / SETTINGS
    return files


def log_is_whole(old, now):
    """The log as it was, followed by whole records only."""
    if now is None or old is None:
        return now == old
    if not now.startswith(old):
        return False
    added = now[len(old):]
    if not added:
        return True
    if not added.endswith(b"\r\n"):
        return False
    return all(line.decode("latin-1").startswith(RECORD_STARTS) for line in added.split(b"\r\n")[:-1])


def padded_subject_list(text, extra):
    """The demo's subject list with `extra` rules more that never match, so a save takes longer."""
    lines = text.split("\r\n")
    rows = int(lines[0].split(",")[1])
    body = [line for line in lines[1:] if line]
    for r in range(rows, rows + extra):
        body += [f"1,{r},Contains", f"2,{r},zq-never-{r}-never-qz", f"4,{r},No", f"5,{r},0"]
    return f"6,{rows + extra}\r\n" + "".join(line + "\r\n" for line in body)


def maildir_messages(maildir):
    """The messages on the server by their maildir base name (flags after ':' dropped)."""
    found = {}
    for sub in ("new", "cur"):
        for entry in (maildir / sub).iterdir():
            found[entry.name.split(":")[0]] = entry
    return found


def unify(data):
    return data.replace(b"\r\n", b"\n")


def kept_copies(folder):
    """The kept copies, confirmed or not, by their bytes with line ends unified."""
    if not folder.exists():
        return []
    return [(entry, unify(entry.read_bytes())) for entry in folder.iterdir()
            if entry.name.endswith(".eml") or entry.name.endswith(".eml.pending")]


def is_copy_of(copy, message):
    if copy == message:
        return True
    # A message over the size limit keeps its header alone, after a line that says so.
    marker = b"X-Veltrane-Kept: header only"
    if not copy.startswith(marker):
        return False
    header = copy.split(b"\n", 1)[1]
    return message.startswith(header.rstrip(b"\n") + b"\n\n")


def kill_deletions(count, rnd, check, env, home, maildir, lost_dir, broken):
    """Kills `veltrane-check --delete` at random moments; every message gone from the server must have
    its whole copy in the deleted-mail folder."""
    tally = {"killed": 0, "finished": 0, "removed": 0, "pending": 0}
    # The demo's whole mailbox, spam included (the demo deleted its spam already), made again aside.
    whole = lost_dir.parent / "whole-mailbox"
    shutil.rmtree(whole, ignore_errors=True)
    subprocess.run([str(REPO / "scripts" / "demo-mailbox.sh"), str(REPO / "resources" / "demo" / "messages.tsv"),
                    str(REPO / "resources" / "demo" / "whole"), str(whole)], check=True, stdout=subprocess.DEVNULL)
    originals = {name: ("new", path.read_bytes()) for name, path in maildir_messages(whole).items()}
    owner = maildir.stat()
    deleted = home / "deleted"
    duration = None
    for i in range(count):
        # The mailbox as the demo made it, and no copy from an earlier round to be mistaken for one.
        present = maildir_messages(maildir)
        for name, (sub, data) in originals.items():
            if name not in present:
                target = maildir / sub / (name + (":2," if sub == "cur" else ""))
                target.write_bytes(data)
                os.chown(target, owner.st_uid, owner.st_gid)
        shutil.rmtree(deleted, ignore_errors=True)
        before = set(maildir_messages(maildir))

        t0 = time.monotonic()
        process = subprocess.Popen(check + ["--delete"], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)
        # The first round runs to its end to learn how long a deletion takes.
        delay = None if duration is None else rnd.uniform(0, duration * 1.1)
        if delay is not None:
            time.sleep(delay)
        if delay is not None and process.poll() is None:
            process.send_signal(signal.SIGKILL)
            tally["killed"] += 1
        else:
            tally["finished"] += 1
        _, errors = process.communicate()
        if duration is None:
            duration = time.monotonic() - t0
            if process.returncode != 0:
                sys.exit("the deletion failed: " + errors.decode(errors="replace"))

        # Dovecot removes the messages when it handles the QUIT, which may come after the kill.
        time.sleep(0.2)
        gone = before - set(maildir_messages(maildir))
        copies = kept_copies(deleted)
        tally["removed"] += len(gone)
        tally["pending"] += sum(1 for entry, _ in copies if entry.name.endswith(".pending"))
        for name in sorted(gone):
            message = unify(originals[name][1])
            if not any(is_copy_of(copy, message) for _, copy in copies):
                lost_dir.mkdir(parents=True, exist_ok=True)
                (lost_dir / f"{i}-{name}").write_bytes(originals[name][1])
                broken.append(f"deletion {i} (killed after {(delay or 0) * 1000:.1f} ms): message {name} is gone "
                              f"from the server without a whole copy; kept as {lost_dir / f'{i}-{name}'}")
    return tally


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--iterations", type=int, default=300)
    parser.add_argument("--deletions", type=int, default=100)
    parser.add_argument("--build", default=str(REPO / "build"))
    parser.add_argument("--seed", type=int, default=int(time.time()))
    args = parser.parse_args()
    rnd = random.Random(args.seed)
    build = Path(args.build).resolve()
    work = build / "kill-during-save"
    demo = work / "demo"

    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(VELTRANE_DEMO_DIR=str(demo), VELTRANE_DEMO_KEEP="1")
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    out = subprocess.run([str(REPO / "scripts" / "demo.sh"), str(build)], env=env, capture_output=True, text=True)
    if out.returncode != 0:
        print(out.stdout + out.stderr, file=sys.stderr)
        sys.exit("the demo could not be set up")
    port = re.search(r"Demo mailbox: \d+ messages on 127\.0\.0\.1:(\d+)", out.stdout).group(1)
    server_pid = int((demo / "server" / "run" / "master.pid").read_text().split()[0])

    home, config = demo / "home", demo / "config"
    subj = home / "subj.lst"
    subj.write_bytes(padded_subject_list(subj.read_bytes().decode("latin-1"), 3000).encode("latin-1"))
    check = [str(build / "src" / "app" / "veltrane-check"), "--server", f"127.0.0.1:{port}", "--user", "demo",
             "--password-file", str(demo / "password"), "--security", "none"]
    profile = [str(build / "tools" / "veltrane-demo-profile"), f"127.0.0.1:{port}"]
    ref_home, ref_config = work / "ref" / "home", work / "ref" / "config"
    broken_dir = work / "broken"

    def run_env(h, c):
        e = dict(env)
        e.update(VELTRANE_HOME=str(h), XDG_CONFIG_HOME=str(c), QT_QPA_PLATFORM="offscreen")
        return e

    tally = {name: {"old": 0, "new": 0, "both": 0} for name in list(SAVED) + [str(SETTINGS)]}
    kills = {"check": 0, "profile": 0}
    finished_first = 0
    temporaries = 0
    broken = []
    log_broken = 0
    start_all = time.monotonic()
    try:
        for i in range(args.iterations):
            saver = "profile" if i % 4 == 3 else "check"
            command = check if saver == "check" else profile + [f"demo-{i}", "demo-password"]
            old = snapshot(home, config)
            old_log = (home / LOG).read_bytes() if (home / LOG).exists() else None

            # The new version of each file: the same run, to its end, in a copy of the profile.
            shutil.rmtree(work / "ref", ignore_errors=True)
            shutil.copytree(home, ref_home)
            shutil.copytree(config, ref_config)
            t0 = time.monotonic()
            t0_wall = time.time()
            subprocess.run(command, env=run_env(ref_home, ref_config), stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=False)
            duration = time.monotonic() - t0
            new = snapshot(ref_home, ref_config)
            changed = [p.stat().st_mtime for name, p in paths(ref_home, ref_config).items()
                       if p.exists() and new[name] != old[name]]
            save_moment = (min(changed) - t0_wall) if changed else duration * 0.9

            # The run that is killed.
            delay = rnd.uniform(0, duration * 1.1) if rnd.random() < 0.3 else \
                max(0.0, save_moment + rnd.uniform(-0.010, 0.005))
            process = subprocess.Popen(command, env=run_env(home, config), stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            time.sleep(delay)
            if process.poll() is None:
                process.send_signal(signal.SIGKILL)
                kills[saver] += 1
            else:
                finished_first += 1
            process.wait()

            now = snapshot(home, config)
            for name, data in now.items():
                if data == old[name] and data == new[name]:
                    tally[name]["both"] += 1
                elif data == old[name]:
                    tally[name]["old"] += 1
                elif data == new[name]:
                    tally[name]["new"] += 1
                else:
                    broken_dir.mkdir(exist_ok=True)
                    kept = broken_dir / f"{i}-{name.replace('/', '_')}"
                    kept.write_bytes(data if data is not None else b"")
                    broken.append(f"iteration {i} ({saver}, killed after {delay * 1000:.1f} ms): {name} is "
                                  f"neither the old nor the new version; kept as {kept}")
            if not log_is_whole(old_log, (home / LOG).read_bytes() if (home / LOG).exists() else None):
                log_broken += 1
                broken.append(f"iteration {i}: {LOG} holds a partial record")

            # Temporary files a kill left between writing and renaming: counted, then removed as
            # the next start would (it removes only old ones, so the next run here would keep them).
            for folder in (home, config / "Quorvell"):
                for entry in folder.iterdir():
                    m = TEMPORARY.match(entry.name)
                    if m and (folder / m.group(1)).exists() and entry.name not in SAVED:
                        temporaries += 1
                        entry.unlink()
        deletion_tally = kill_deletions(args.deletions, rnd, check, run_env(home, config), home,
                                        demo / "mail" / "demo" / "Maildir", work / "lost", broken)
    finally:
        try:
            os.kill(server_pid, signal.SIGTERM)
        except ProcessLookupError:
            pass

    elapsed = time.monotonic() - start_all
    print(f"kill-during-save: {args.iterations} runs in {elapsed:.0f} s (seed {args.seed}): "
          f"{kills['check']} checks and {kills['profile']} settings saves killed, "
          f"{finished_first} runs ended before their kill")
    print(f"{'file':<24}{'old':>6}{'new':>6}{'same':>6}")
    for name, t in tally.items():
        print(f"{name:<24}{t['old']:>6}{t['new']:>6}{t['both']:>6}")
    print(f"temporary files left by kills: {temporaries}; logs with a partial record: {log_broken}")
    print(f"deletions: {deletion_tally['killed']} killed, {deletion_tally['finished']} ended before their kill; "
          f"{deletion_tally['removed']} messages removed from the server, each with its whole copy kept "
          f"({deletion_tally['pending']} of the copies still unconfirmed)")
    if broken:
        print("BROKEN FILES:")
        for line in broken:
            print("  " + line)
        sys.exit(1)
    print("every file was its old or its new version after every kill")


if __name__ == "__main__":
    main()
