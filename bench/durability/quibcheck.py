"""Shared pieces of the kill and concurrent-writer drivers: running the tool,
the writing commands they choose from, and the checks of a data folder.

A command is acknowledged when it exits 0 and printed its reply. What an
acknowledged command wrote must be in the database for good (unless a later
command was meant to change it); a killed command may or may not have written,
but never half of a change group.
"""

import os
import random
import sqlite3
import subprocess
import time

DATABASE = "quib.sqlite"
# Files that may stand beside the database between commands.
# logsync.lock stays once a sync pass has run: it is the lock one pass at a time holds, never
# a temporary file.
FOLDER_FILES = {DATABASE, DATABASE + "-wal", DATABASE + "-shm", "device-key", "device-key-host",
                "logsync.lock"}
# What the one-time switch of a database from before the action log keeps beside it: the
# safety copies of the database and its key files, and the report of a switch put back.
SWITCH_FILE_PREFIXES = ("quib-before-action-log-", "device-key-before-action-log-",
                        "device-key-host-before-action-log-", "quib-switch-failed-")
SWITCH_FOLDERS = {"daily-copies"}
# The schema such a database has, from which the older folders are made.
OLDER_SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "older-v15.sql")
# Tables whose rows the log names; every one has its id as primary key.
LOGGED_TABLES = ("company", "project", "plan_item", "time_entry")


class Tool:
    """The release binary against one data folder and one preferences file."""

    def __init__(self, binary, data, prefs):
        self.binary = binary
        self.data = data
        self.prefs = prefs

    def env(self):
        env = dict(os.environ)
        env["QUIB_DATA_DIR"] = self.data
        env["QUIB_DEFAULTS_SUITE"] = self.prefs
        env["LC_ALL"] = "C.UTF-8"
        return env

    def spawn(self, argv):
        return subprocess.Popen([self.binary] + argv, env=self.env(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def run(self, argv, timeout=30):
        """(exit code, stdout, stderr); exit code None when it hung past the timeout."""
        process = self.spawn(argv)
        try:
            out, err = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            out, err = process.communicate()
            return None, out.decode(errors="replace"), err.decode(errors="replace")
        return process.returncode, out.decode(errors="replace"), err.decode(errors="replace")


def acknowledged(code, out):
    return code == 0 and out.strip() != ""


class Ledger:
    """What acknowledged commands wrote, and what later commands may have changed."""

    def __init__(self):
        self.companies = set()
        self.projects = set()
        self.todos = set()            # titles
        self.entries = set()          # ids (bytes) of entries that acknowledged starts made
        self.stopped = {}             # entry id -> endedAt an acknowledged stop left
        # (table, name) -> [last acknowledged value, values tried since (any outcome)]
        self.fields = {}

    def tried(self, key, value):
        self.fields.setdefault(key, [None, []])[1].append(value)

    def confirmed(self, key, value):
        self.fields[key] = [value, []]


def open_read_only(data):
    uri = "file:" + os.path.join(data, DATABASE) + "?mode=ro"
    db = sqlite3.connect(uri, uri=True, timeout=30)
    db.execute("PRAGMA query_only = 1")
    return db


FIELD_QUERIES = {
    "company.colorHex": "SELECT colorHex FROM company WHERE name = ?",
    "project.rateMinor": "SELECT rateMinor FROM project WHERE name = ?",
}


def check_database(data, ledger=None):
    """Violations found in the folder's database, as readable lines."""
    problems = []
    db = open_read_only(data)
    try:
        result = db.execute("PRAGMA integrity_check").fetchall()
        if result != [("ok",)]:
            problems.append("integrity_check: %r" % result[:5])
            return problems

        # Every change group is whole: exactly one closing row, and it is the group's last.
        for grp, ends, last_is_end in db.execute(
                "SELECT grp, SUM(groupEnd = 1), "
                "MAX(seq) = MAX(CASE WHEN groupEnd = 1 THEN seq END) "
                "FROM action WHERE grp IS NOT NULL GROUP BY grp"):
            if ends != 1 or not last_is_end:
                problems.append("group %s has %s closing rows (last closes: %s)"
                                % (grp, ends, last_is_end))

        # One sequence per machine without gaps: from 1, or from past the point where
        # compaction (which keeps its high-water mark in log_seq) cut the log.
        for machine, low, high, count in db.execute(
                "SELECT machine, MIN(seq), MAX(seq), COUNT(*) FROM action GROUP BY machine"):
            counter = db.execute("SELECT lastSeq FROM log_seq WHERE machine = ?",
                                 (machine,)).fetchone()
            if high - low + 1 != count or (low != 1 and counter is None):
                problems.append("machine %s: seq %s..%s over %s actions" % (machine, low, high, count))

        # The rows stand as the log says: the last action on each record decides.
        for table in LOGGED_TABLES:
            for target, op in db.execute(
                    "SELECT a.target, a.op FROM action a WHERE a.tbl = ? AND a.rowid = "
                    "(SELECT b.rowid FROM action b WHERE b.tbl = a.tbl AND b.target = a.target "
                    "ORDER BY b.atWall DESC, b.atCount DESC, b.seq DESC LIMIT 1)", (table,)):
                present = db.execute("SELECT 1 FROM %s WHERE id = ?" % table,
                                     (target,)).fetchone() is not None
                if present == (op == "delete"):
                    problems.append("%s %s: last action %s, row %s" % (
                        table, target.hex() if isinstance(target, bytes) else target, op,
                        "present" if present else "missing"))
            # ... and no record was written outside the log.
            unlogged = db.execute(
                "SELECT COUNT(*) FROM %s t WHERE NOT EXISTS "
                "(SELECT 1 FROM action a WHERE a.tbl = ? AND a.target = t.id)" % table,
                (table,)).fetchone()[0]
            if unlogged:
                problems.append("%s: %d rows without an action" % (table, unlogged))

        if ledger is not None:
            problems += check_ledger(db, ledger)
    finally:
        db.close()
    return problems


def check_ledger(db, ledger):
    problems = []
    for kind, table, column, names in (("company", "company", "name", ledger.companies),
                                       ("project", "project", "name", ledger.projects),
                                       ("to-do", "plan_item", "title", ledger.todos)):
        for name in names:
            if db.execute("SELECT 1 FROM %s WHERE %s = ?" % (table, column),
                          (name,)).fetchone() is None:
                problems.append("acknowledged %s %r is missing" % (kind, name))
    for entry in ledger.entries:
        if db.execute("SELECT 1 FROM time_entry WHERE id = ?", (entry,)).fetchone() is None:
            problems.append("acknowledged entry %s is missing" % entry.hex())
    for entry, ended in ledger.stopped.items():
        row = db.execute("SELECT endedAt FROM time_entry WHERE id = ?", (entry,)).fetchone()
        if row is None or row[0] != ended:
            problems.append("entry %s stopped at %s now has %s" % (entry.hex(), ended, row))
    for (field, name), (value, since) in ledger.fields.items():
        row = db.execute(FIELD_QUERIES[field], (name,)).fetchone()
        now = None if row is None else row[0]
        allowed = ([value] if value is not None else []) + since
        if value is not None and now not in allowed:
            problems.append("%s of %r is %r; acknowledged %r, tried since %r"
                            % (field, name, now, value, since))
    return problems


def entry_ids(data, where="1", args=()):
    db = open_read_only(data)
    try:
        return {row[0]: row[1] for row in db.execute(
            "SELECT id, endedAt FROM time_entry WHERE " + where, args)}
    finally:
        db.close()


def make_older(data, ledger, rng, companies=3, projects=5, entries=40):
    """A database as Quib wrote it before the action log: plain rows, no log. The rows join
    the ledger; answers the ids of each table's rows."""
    os.makedirs(data, exist_ok=True)
    db = sqlite3.connect(os.path.join(data, DATABASE))
    try:
        # The app kept its database in WAL mode then as now.
        db.execute("PRAGMA journal_mode = WAL")
        with open(OLDER_SCHEMA, encoding="utf-8") as schema:
            db.executescript(schema.read())
        ids = {"company": [], "project": [], "time_entry": []}
        stamp = "2025-01-02 09:00:00.000"
        for i in range(companies):
            ids["company"].append(rng.randbytes(16))
            db.execute("INSERT INTO company(id, name, colorHex, currencyCode, createdAt, "
                       "updatedAt) VALUES (?, ?, ?, 'EUR', ?, ?)",
                       (ids["company"][-1], "Older %d" % i, colour(rng), stamp, stamp))
            ledger.companies.add("Older %d" % i)
        for i in range(projects):
            ids["project"].append(rng.randbytes(16))
            db.execute("INSERT INTO project(id, companyId, name, billingType, rateMinor, "
                       "currencyCode, createdAt, updatedAt) VALUES (?, ?, ?, 'hourly', ?, 'EUR', "
                       "?, ?)", (ids["project"][-1], ids["company"][i % companies],
                                 "Older project %d" % i, rate_cents(rng), stamp, stamp))
            ledger.projects.add("Older project %d" % i)
        for i in range(entries):
            ids["time_entry"].append(rng.randbytes(16))
            db.execute("INSERT INTO time_entry(id, projectId, startedAt, endedAt, note, createdAt, "
                       "updatedAt) VALUES (?, ?, ?, '2025-01-02 10:00:00.000', 'it''s', ?, ?)",
                       (ids["time_entry"][-1], ids["project"][i % projects], stamp, stamp, stamp))
            ledger.entries.add(ids["time_entry"][-1])
        db.commit()
    finally:
        db.close()
    return ids


def switch_state(data):
    """"older" before the switch touched the schema, "migrated" when its migrations ran but
    the rows are not yet in the log, "switched" after it."""
    db = open_read_only(data)
    try:
        tables = {row[0] for row in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'")}
        if "action" not in tables:
            return "older"
        if "log_switched" in tables and db.execute(
                "SELECT COUNT(*) FROM log_switched").fetchone()[0]:
            return "switched"
        return "migrated"
    finally:
        db.close()


def switch_report(data):
    """The report of a switch that was put back, or None."""
    reports = sorted(name for name in os.listdir(data) if name.startswith("quib-switch-failed-"))
    return os.path.join(data, reports[-1]) if reports else None


def older_rows_problems(data, ids):
    """What is missing of the older rows: each must stand under its id."""
    problems = []
    db = open_read_only(data)
    try:
        for table, wanted in ids.items():
            have = {row[0] for row in db.execute("SELECT id FROM %s" % table)}
            missing = [i for i in wanted if i not in have]
            if missing:
                problems.append("%d older %s rows are missing" % (len(missing), table))
    finally:
        db.close()
    return problems


def stray_files(data, prefs):
    """Temporary files left beside the database or the preferences file."""
    stray = []
    if os.path.isdir(data):
        stray += [os.path.join(data, name) for name in os.listdir(data)
                  if name not in FOLDER_FILES and name not in SWITCH_FOLDERS
                  and not name.startswith(SWITCH_FILE_PREFIXES)]
    folder, name = os.path.split(prefs)
    if os.path.isdir(folder):
        stray += [os.path.join(folder, other) for other in os.listdir(folder)
                  if other.startswith("." + name)
                  or (other.startswith(name + ".") and other != name + ".lock")]
    return sorted(stray)


def colour(rng):
    return "#%06X" % rng.randrange(0x1000000)


def rate_cents(rng):
    return rng.randrange(100, 40000)


def uuid_text(blob):
    h = blob.hex().upper()
    return "%s-%s-%s-%s-%s" % (h[:8], h[8:12], h[12:16], h[16:20], h[20:])


_answers = {}


def answers(tool, words, marker):
    """Whether the command is built: its help's usage line names more than the common options."""
    key = (tool.binary, tuple(words))
    if key not in _answers:
        code, out, _ = tool.run(words + ["--help"])
        usage = out[out.find("USAGE:"):].split("\n\n")[0] if "USAGE:" in out else ""
        _answers[key] = code == 0 and marker in usage.replace("<data-dir>", "")
    return _answers[key]


class Commands:
    """The writing commands the drivers choose from, each a weight and a maker.

    A maker returns (argv, on_acknowledged, on_tried); the callbacks update the
    ledger. The to-do and entry commands join by themselves once built (their
    help shows their options); another command is one line in `table`.
    """

    def __init__(self, tool, ledger, rng, tag, alongside=False, shared=None):
        self.tool = tool
        self.ledger = ledger
        self.rng = rng
        self.tag = tag            # keeps names apart between writers
        self.counter = 0
        self.company = "Acme " + tag
        self.project = "Site " + tag
        self.table = [
            (3, self.start_todo),
            (2, self.start_project),
            (3, self.stop),
            (1, self.stop_project),
            (1, self.resume),
            (1, self.company_add),
            (1, self.company_edit),
            (1, self.project_add),
            (2, self.project_edit),
        ]
        # Commands still being built: each joins once its help shows its own options.
        for weight, maker, words, marker in (
                (3, self.todo_add, ["todo", "add"], "--project"),
                (2, self.todo_done, ["todo", "done"], "<"),
                (2, self.entry_add, ["entry", "add"], "--start"),
                (2, self.entry_edit, ["entry", "edit"], "<"),
                (1, self.entry_split, ["entry", "split"], "<"),
                (1, self.entry_delete, ["entry", "delete"], "<")):
            if answers(tool, words, marker):
                self.table.append((weight, maker))
        # Beside other writers: no bare `stop` (it would stop, and may discard, their
        # timers), and a to-do that several of them start and stop.
        self.shared = shared
        if alongside:
            self.table = [(w, m) for w, m in self.table if m != self.stop]
        if shared is not None:
            self.table += [(2, self.start_shared), (2, self.stop_shared)]

    def setup(self):
        """Argument lists that make the company and project the commands work on."""
        return [["company", "add", self.company], ["project", "add", self.project, "-c", self.company]]

    def confirm_setup(self):
        self.ledger.companies.add(self.company)
        self.ledger.projects.add(self.project)

    def choose(self):
        total = sum(weight for weight, _ in self.table)
        pick = self.rng.uniform(0, total)
        for weight, maker in self.table:
            pick -= weight
            if pick <= 0:
                return maker.__name__, maker()
        return self.table[-1][1].__name__, self.table[-1][1]()

    def fresh(self, what):
        self.counter += 1
        return "%s %s-%d" % (what, self.tag, self.counter)

    OWN_PROJECT = "projectId = (SELECT id FROM project WHERE name = ?)"

    def remember_running(self):
        running = entry_ids(self.tool.data, "endedAt IS NULL AND " + self.OWN_PROJECT,
                            (self.project,))
        self.ledger.entries.update(running)

    def remember_stopped(self, where, args=()):
        ended = entry_ids(self.tool.data, "endedAt IS NOT NULL AND " + where, args)
        self.ledger.stopped.update(ended)
        self.ledger.entries.update(ended)

    # The commands.

    def start_todo(self):
        title = self.fresh("Task")

        def done():
            self.ledger.todos.add(title)
            self.remember_running()
        return ["start", title, "-p", self.project, "-c", self.company], done, None

    def start_project(self):
        return ["start", "-p", self.project, "-c", self.company], self.remember_running, None

    def release_running(self, where="1", args=()):
        # A stop discards an entry that ran for less than a second, so the entries it
        # may stop leave the ledger; those it keeps are taken back once it answered.
        for entry in entry_ids(self.tool.data, "endedAt IS NULL AND " + where, args):
            self.ledger.entries.discard(entry)

    def stop(self):
        # Every entry this folder's Mac ran is stopped once `stop` answered.
        return ["stop"], lambda: self.remember_stopped("1"), self.release_running

    def stop_project(self):
        where = self.OWN_PROJECT
        return (["stop", "-p", self.project, "-c", self.company],
                lambda: self.remember_stopped(where, (self.project,)),
                lambda: self.release_running(where, (self.project,)))

    def start_shared(self):
        todo, project, company = self.shared
        return (["start", todo, "-p", project, "-c", company],
                lambda: self.ledger.todos.add(todo), None)

    def stop_shared(self):
        todo, project, company = self.shared
        return ["stop", todo, "-p", project, "-c", company], None, None

    def resume(self):
        return ["resume"], self.remember_running, None

    def company_add(self):
        name = self.fresh("Client")
        return ["company", "add", name], lambda: self.ledger.companies.add(name), None

    def company_edit(self):
        value = colour(self.rng)
        key = ("company.colorHex", self.company)
        return (["company", "edit", self.company, "--color", value],
                lambda: self.ledger.confirmed(key, value), lambda: self.ledger.tried(key, value))

    def project_add(self):
        name = self.fresh("Project")
        return (["project", "add", name, "-c", self.company],
                lambda: self.ledger.projects.add(name), None)

    def project_edit(self):
        stored = rate_cents(self.rng)  # the company's currency (USD) keeps cents
        value = "%d.%02d" % divmod(stored, 100)
        key = ("project.rateMinor", self.project)
        return (["project", "edit", self.project, "-c", self.company, "--rate", value],
                lambda: self.ledger.confirmed(key, stored), lambda: self.ledger.tried(key, stored))

    # The to-do and entry commands, used once they are built (see `answers`).

    def todo_add(self):
        title = self.fresh("Todo")
        return (["todo", "add", title, "-p", self.project, "-c", self.company],
                lambda: self.ledger.todos.add(title), None)

    def todo_done(self):
        titles = sorted(t for t in self.ledger.todos if t.startswith("Task " + self.tag + "-"))
        title = titles[-1] if titles else "Task"
        # Finishing a to-do may stop its timer, which may discard a timer under a second.
        return (["todo", "done", title, "-p", self.project, "-c", self.company], None,
                lambda: self.release_running(self.OWN_PROJECT, (self.project,)))

    def some_entry(self):
        ids = sorted(entry_ids(self.tool.data, "endedAt IS NOT NULL AND " + self.OWN_PROJECT,
                               (self.project,)))
        return self.rng.choice(ids) if ids else bytes(16)

    def forget(self, entry):
        """An entry a command may have changed the end of, or deleted."""
        self.ledger.stopped.pop(entry, None)

    def entry_add(self):
        return (["entry", "add", "-p", self.project, "-c", self.company, "--start", "-2d 09:00",
                 "--duration", "%dm" % self.rng.randrange(1, 120)], None, None)

    def entry_edit(self):
        return (["entry", "edit", uuid_text(self.some_entry()), "-n", self.fresh("Note")], None, None)

    def entry_split(self):
        entry = self.some_entry()
        return (["entry", "split", uuid_text(entry)], None, lambda: self.forget(entry))

    def entry_delete(self):
        entry = self.some_entry()

        def tried():
            self.forget(entry)
            self.ledger.entries.discard(entry)
        return (["entry", "delete", uuid_text(entry), "-y"], None, tried)


def now():
    return time.monotonic()


def make_rng(seed):
    return random.Random(seed)
