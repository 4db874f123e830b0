"""Backups, and the states that are restored from them."""

import datetime
import fcntl
import os
import random
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest
from library import on_a_server, place

import sagleme as sg
from sagleme import statuses

needs_a_log = pytest.mark.skipif(on_a_server(), reason="a server's database has full parts only")

UTC = datetime.timezone.utc


class Item(sg.Table, name="Shop.Item"):
    name: str | None = sg.column(index=True)
    size: int = 0


class Box(Item):
    held: Item | None = sg.ref()


@pytest.fixture
def db():
    with sg.open(place("shop"), models=[Box], sync=False) as opened:
        opened.apply()
        opened.keep_changes(bytes=1 << 30)
        yield opened


def add(db, name, **columns):
    with db.write() as tx:
        return tx.new(Item, name=name, **columns).id


def state(db):
    """Everything that the objects of a database hold."""
    with db.read() as tx:
        return {each.id: (type(each).__name__, each.to_dict()) for each in tx.all(Item)}


def newest(db):
    return db.statistics()["last_commit"]


def restored(until=None, *, to="restored"):
    """The objects in the state that is restored, which is a database in order."""
    sg.restore("backup", to, until)
    with sg.open(to, models=[Box]) as db:
        assert db.check() == []
        return state(db)


@needs_a_log
def test_the_first_part_is_full_and_later_ones_are_increments(db):
    first = db.backup("backup")
    assert (first.kind, first.number, first.first, first.last) == (
        "full", 1, newest(db), newest(db))
    assert db.backup("backup") is None
    add(db, "one")
    add(db, "two")
    second = db.backup("backup")
    assert (second.kind, second.number) == ("increment", 2)
    assert (second.first, second.last) == (first.last + 1, newest(db))
    assert 0 < second.bytes < first.bytes
    now = datetime.datetime.now(UTC)
    assert datetime.timedelta(0) <= now - second.time < datetime.timedelta(hours=1)
    third = db.backup("backup", full=True)
    parts = sg.backups("backup")
    assert parts[1:] == [second, third] and third.kind == "full"
    assert parts[0] == first._replace(time=parts[0].time)  # "nothing new" moved its time
    assert sg.backups("backup", verify=True) == parts
    assert db.backup("backup", full=True, prune=True).number == 4
    assert [each.number for each in sg.backups("backup")] == [4]
    assert restored() == state(db)


@needs_a_log
def test_every_commit_is_restored_as_it_was(db):
    chance = random.Random(5)
    states = {}
    objects = [add(db, "first")]

    def change(tx):
        choice = chance.random()
        if choice < 0.5 or len(objects) < 3:
            held = tx.get(Item, objects[-1]) if objects else None
            objects.append(tx.new(Box, name="n" * chance.randrange(3000), held=held).id)
        elif choice < 0.8:
            tx.get(Item, chance.choice(objects)).size = chance.randrange(1 << 40)
        else:
            tx.delete(tx.get(Item, objects.pop(chance.randrange(len(objects)))))

    for step in range(40):
        if step % 6 == 0:
            db.backup("backup")
        if step % 18 == 0:
            db.backup("backup", full=True)
        states[newest(db)] = state(db)
        with db.write() as tx:
            for _ in range(chance.randrange(1, 4)):
                change(tx)
    states[newest(db)] = state(db)
    db.backup("backup")
    assert len(states) == 41
    for number, (commit, expected) in enumerate(states.items()):
        assert restored(commit, to=f"restored {number}") == expected, commit


@needs_a_log
def test_times_are_limits_with_a_zone_or_in_local_time(db, monkeypatch):
    monkeypatch.setenv("TZ", "Asia/Tokyo")
    time.tzset()
    add(db, "one")
    one = state(db)
    db.backup("backup")
    full = db.backup("backup") or sg.backups("backup")[0]
    add(db, "two")
    db.backup("backup")
    last = sg.restore("backup", "newest")
    assert last.commit == newest(db) and last.time.tzinfo is UTC
    before = last.time - datetime.timedelta(microseconds=1)
    west = datetime.timezone(-datetime.timedelta(hours=7, minutes=30))
    for number, until in enumerate([full.time, before, before.astimezone(west),
                                    before.astimezone().replace(tzinfo=None)]):
        assert restored(until, to=f"one {number}") == one
    assert restored(last.time, to="two") == state(db)
    assert sg.restore("backup", "three", full.last).commit == full.last


def test_states_that_are_not_there_are_refused_with_the_nearest(db):
    add(db, "one")
    full = db.backup("backup")
    long_ago = datetime.datetime(1931, 5, 1, tzinfo=UTC)
    for until in (full.last - 1, long_ago, full.time - datetime.timedelta(seconds=1)):
        with pytest.raises(sg.BackupError, match=f"oldest state in it .* commit {full.last}") as told:
            sg.restore("backup", "restored", until)
        assert told.value.status == statuses.LSCOREDB_NOT_IN_BACKUP
        assert "sg.backups(folder)" in told.value.hint
    for until in (full.last + 1, (1 << 64) - 1, full.time + datetime.timedelta(days=1)):
        with pytest.raises(sg.BackupError, match=f"newest state in it .* commit {full.last}"):
            sg.restore("backup", "restored", until)
    for until in (0, -1, 1 << 64):
        with pytest.raises(sg.BadValue, match=f"from 1 on, not {until}"):
            sg.restore("backup", "restored", until)
    for until in (True, "2026-03-01", 4711.0, datetime.date(2026, 3, 1)):
        with pytest.raises(sg.WrongType, match="a commit or a datetime, not"):
            sg.restore("backup", "restored", until)
    with pytest.raises(sg.BadValue, match="no place in UTC"):
        zone = datetime.timezone(datetime.timedelta(hours=9))
        sg.restore("backup", "restored", datetime.datetime.min.replace(tzinfo=zone))
    assert not Path("restored").exists() and not Path("restored.restoring").exists()


@needs_a_log
def test_wrong_places_are_refused(db):
    db.backup("backup")
    with pytest.raises(sg.BackupError, match="no manifest") as told:
        db.backup("shop")
    assert told.value.status == statuses.LSCOREDB_NOT_A_BACKUP and "folder" in told.value.hint
    with pytest.raises(sg.BackupError, match="shop"):
        sg.backups("shop")
    with pytest.raises(sg.OpenError, match="missing"):
        sg.backups("missing")
    with pytest.raises(sg.OpenError, match="missing"):
        sg.restore("missing", "restored")
    with pytest.raises(sg.OpenError, match="shop"):
        sg.restore("backup", "shop")
    with pytest.raises(sg.OpenError, match="missing"):
        db.backup("missing/backup")
    with pytest.raises(sg.BadValue) as told:
        sg.restore("backup", "postgresql://ada:secret@nowhere/shop")
    assert "secret" not in str(told.value) and "a directory" in str(told.value)
    for call in (lambda place: db.backup(place), sg.backups,
                 lambda place: sg.restore(place, "restored")):
        with pytest.raises(sg.OpenError, match="lies in a directory") as told:
            call("postgresql://ada:secret@nowhere/shop")
        assert "secret" not in str(told.value)
    for call in (lambda: db.backup(5), lambda: sg.backups(None), lambda: sg.restore("backup", 5),
                 lambda: sg.restore(5, "restored")):
        with pytest.raises(TypeError):
            call()
    for call in (lambda: db.backup("a\0b"), lambda: sg.restore("backup", "a\0b")):
        with pytest.raises(ValueError):
            call()
    db.close()
    with pytest.raises(sg.ClosedError):
        db.backup("backup")


def test_places_have_any_name(db):
    add(db, "one")
    for folder in (Path("a path"), b"bytes", "\N{SNOWMAN}", os.fsdecode(b"no utf-8 \xff")):
        db.backup(folder)
        target = os.fsencode(folder) + b" restored"
        assert sg.restore(folder, target).commit == newest(db)
        with pytest.raises(sg.OpenError, match="restored") as told:
            sg.restore(folder, target)
        assert "empty directory" in told.value.hint


def test_a_place_that_is_taken_is_left_alone_and_a_hint_says_so(db):
    add(db, "one")
    db.backup("backup")
    for taken in (Path("full") / "note.txt", Path("note.txt")):
        taken.parent.mkdir(exist_ok=True)
        taken.write_text("mine")
        target = taken.parent if taken.parent.name else taken
        with pytest.raises(sg.OpenError) as told:
            sg.restore("backup", target)
        assert "overwrites nothing" in told.value.hint
        assert taken.read_text() == "mine"
    with pytest.raises(sg.OpenError) as told:
        sg.restore("backup", "/proc/nowhere")
    assert told.value.hint == ""
    Path("empty").mkdir()
    assert sg.restore("backup", "empty").commit == newest(db)


@needs_a_log
def test_increments_need_the_changes_since_the_last_part(db):
    db.backup("backup")
    db.keep_changes()
    add(db, "one")
    with pytest.raises(sg.NeedsFullBackup, match="keeps no changes") as told:
        db.backup("backup")
    assert isinstance(told.value, sg.BackupError) and "full=True" in told.value.hint
    assert len(sg.backups("backup")) == 1
    db.backup("backup", full=True)
    assert restored() == state(db)


@needs_a_log
def test_databases_without_a_log_and_in_memory_have_full_parts():
    with sg.open("plain", models=[Box], sync=False, log=False) as plain, \
            sg.open(None, models=[Box]) as memory:
        for number, each in enumerate((plain, memory)):
            each.apply()
            add(each, "one", size=number)
            folder = f"backup {number}"
            assert each.backup(folder).kind == "full"
            add(each, "two")
            with pytest.raises(sg.NeedsFullBackup, match="a log|no log"):
                each.backup(folder)
            assert each.backup(folder, full=True, prune=True).number == 2
            sg.restore(folder, f"restored {number}")
            with sg.open(f"restored {number}", models=[Box]) as copy:
                assert state(copy) == state(each)


@needs_a_log
def test_two_databases_have_a_backup_each(db):
    db.backup("backup")
    with sg.open("other", models=[Box], sync=False) as other:
        other.apply()
        with pytest.raises(sg.BackupError, match="identity") as told:
            other.backup("backup")
        assert told.value.status == statuses.LSCOREDB_OTHER_BACKUP
        other.backup("backup of the other")
        add(other, "one")
        add(db, "two")
        assert {type(each.backup("backup")) for each in (db,)} == {sg.BackupPart}
    sg.restore("backup", "restored")
    with sg.open("restored", models=[Box], sync=False) as again:
        assert state(again) == state(db) and newest(again) > newest(db)
        with pytest.raises(sg.BackupError, match="identity"):
            again.backup("backup")
        with pytest.raises(sg.ChangesGone):
            list(again.changes(after=newest(db)))
        again.backup("backup of the restored one")
        add(again, "three")
        assert again.backup("backup of the restored one").kind == "increment"


@needs_a_log
def test_damage_is_found(db):
    add(db, "one")
    full = db.backup("backup")
    one = state(db)
    add(db, "two" * 100)
    db.backup("backup")
    [part] = Path("backup").glob("part-*2.*")
    damaged = bytearray(part.read_bytes())
    damaged[len(damaged) // 2] ^= 0x40
    part.write_bytes(damaged)
    assert len(sg.backups("backup")) == 2
    for call in (lambda: sg.backups("backup", verify=True),
                 lambda: sg.restore("backup", "restored")):
        with pytest.raises(sg.Damaged, match=part.name) as told:
            call()
        assert told.value.status == statuses.LSCOREDB_BACKUP_DAMAGED
        assert "until" in told.value.hint
    assert restored(full.last) == one


@pytest.mark.skipif(not on_a_server(), reason="a server is needed")
def test_a_server_has_full_parts(db):
    add(db, "one")
    first = db.backup("backup")
    one = state(db)
    add(db, "two")
    with pytest.raises(sg.NeedsFullBackup, match="only a database in a directory has a log"):
        db.backup("backup")
    second = db.backup("backup", full=True)
    assert (first.kind, second.kind, second.number) == ("full", "full", 2)
    assert restored(to="newest") == state(db) and restored(first.last, to="first") == one
    with sg.open(place("other"), models=[Box]) as other:
        other.apply()
        with pytest.raises(sg.BackupError, match="identity"):
            other.backup("backup")
    assert len(sg.backups("backup", verify=True)) == 2


# ---- threads, processes, Ctrl-C


@needs_a_log
def test_other_threads_write_meanwhile(db):
    """Each commit adds two objects whose sizes have the sum 0, and so does each part."""
    over, failures = threading.Event(), []

    def write():
        number = 0
        try:
            while not over.is_set():
                number += 1
                with db.write() as tx:
                    for size in (number, -number):
                        tx.new(Item, size=size)
        except Exception as error:
            failures.append(error)

    threads = [threading.Thread(target=write) for _ in range(2)]
    for thread in threads:
        thread.start()
    for number in range(8):
        db.backup("backup", full=number == 5)
    over.set()
    for thread in threads:
        thread.join()
    assert failures == []
    for part in sg.backups("backup", verify=True):
        found = restored(part.last, to=f"restored {part.number}")
        assert sum(each["size"] for _, each in found.values()) == 0 == len(found) % 2


@needs_a_log
def test_one_at_a_time_writes(db):
    db.backup("backup")
    add(db, "one")
    with open("backup/lock", "rb") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        with pytest.raises(sg.InUse, match="lock") as told:
            db.backup("backup")
        assert told.value.status == statuses.LSCOREDB_BACKUP_BUSY and "again" in told.value.hint
        assert len(sg.backups("backup", verify=True)) == 1
    assert db.backup("backup").kind == "increment"


def test_a_database_that_is_backed_up_is_not_closed(db):
    said = []

    def report(done, total):
        with pytest.raises(sg.InUse, match="busy"):
            db.close()
        said.append(done <= total)

    sg._core.backup(db._handle, "backup", False, False, report)
    assert said and all(said) and not db.closed


@needs_a_log
def test_a_child_of_a_fork_restores_and_opens_its_own(db):
    add(db, "one")
    db.backup("backup")
    child = os.fork()
    if child == 0:
        try:
            with pytest.raises(sg.ForkedError):
                db.backup("backup")
            assert len(sg.backups("backup", verify=True)) == 1
            sg.restore("backup", "restored")
            with sg.open("shop") as own:
                assert own.backup("backup", full=True).number == 2
            os._exit(0)
        finally:
            os._exit(1)
    assert os.waitstatus_to_exitcode(os.waitpid(child, 0)[1]) == 0
    add(db, "two")
    assert db.backup("backup").number == 3


@needs_a_log
def test_ctrl_c_ends_it_and_leaves_the_backup_as_it_was():
    program = """
import os, signal, sagleme as sg
class T(sg.Table):
    text: str | None
with sg.open("big", models=[T], sync=False) as db:
    db.apply()
    with db.write() as tx:
        tx.insert_many(T, [("x" * 200,) for i in range(20000)])
    db.backup("backup")
    def ctrl_c(done, total):
        signal.raise_signal(signal.SIGINT)
    for work in (lambda: sg._core.backup(db._handle, "backup", True, True, ctrl_c),
                 lambda: sg._core.backups("backup", True, ctrl_c),
                 lambda: sg._core.restore("backup", "restored", 0, 0, True, ctrl_c)):
        try:
            work()
        except KeyboardInterrupt:
            print("stopped")
    print(len(sg.backups("backup", verify=True)), sorted(os.listdir(".")))
    sg.restore("backup", "restored")
with sg.open("restored") as db, db.read() as tx:
    print(tx.all(db["T"]).count())
"""
    done = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True,
                          timeout=120, check=False)
    assert done.stdout == "stopped\n" * 3 + "1 ['backup', 'big']\n20000\n", done.stderr


def test_an_exception_in_a_report_ends_it(db):
    for call in (lambda report: sg._core.backup(db._handle, "backup", True, False, report),
                 lambda report: sg._core.restore("backup", "restored", 0, 0, True, report)):
        with pytest.raises(KeyError, match="stop"):
            call(lambda done, total: {}["stop"])
        db.backup("backup", full=True)
    assert not Path("restored").exists()


def test_progress_is_shown(db, capfd):
    pytest.importorskip("tqdm")
    add(db, "one")
    db.backup("backup", progress=True)
    sg.backups("backup", verify=True, progress=True)
    sg.restore("backup", "restored", progress=True)
    assert capfd.readouterr().err.count(" steps") >= 3
