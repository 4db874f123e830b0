import copy
import datetime
import decimal
import gc
import pickle
import threading
import weakref

import pytest
from library import MODELS, Book, Film, Item, Person, fill

import sagleme as sg
from sagleme import _core, statuses


class Everything(sg.Table, name="Types.Everything"):
    text: str | None
    data: bytes | None
    number: int | None
    count: sg.ULong | None
    key: sg.Key | None
    money: decimal.Decimal | None
    small: sg.Float32 | None
    real: float | None
    flag: bool | None
    when: datetime.datetime | None
    other: "Everything | None" = sg.ref()


UTC = datetime.timezone.utc
VALUES = {
    "text": ["", "a", "\xe9\xff", "\u20ac", "\U0001f600", "\ud800", "x" * 5000, "\x01"],
    "data": [b"", b"\0", b"x" * 100_000],
    "number": [0, 1, -1, 2**63 - 1, -(2**63)],
    "count": [0, 2**64 - 1],
    "key": [0, 2**64 - 1],
    "money": [decimal.Decimal("1.5"), decimal.Decimal("-0.000001"),
              decimal.Decimal("9223372036854.775807")],
    "small": [0.5, -2.0, float("inf")],
    "real": [0.1, -1e300, float("inf")],
    "flag": [True, False],
    "when": [datetime.datetime(1970, 1, 1, tzinfo=UTC), datetime.datetime(1, 1, 1, tzinfo=UTC),
             datetime.datetime(9999, 12, 31, 23, 59, 59, 999999, UTC),
             datetime.datetime(1969, 12, 31, 23, 59, 59, 999999, UTC)],
}


@pytest.mark.parametrize("name", VALUES)
def test_values_of_each_type_come_back(make, name):
    db = make(Everything)
    with db.write() as tx:
        ids = [tx.new(Everything, **{name: value}).id for value in VALUES[name]]
        empty = tx.new(Everything).id
    with db.read() as tx:
        found = [getattr(tx.get(Everything, id), name) for id in ids]
        assert found == VALUES[name]
        assert [type(value) for value in found] == [type(value) for value in VALUES[name]]
        assert getattr(tx.get(Everything, empty), name) is None


@pytest.mark.parametrize("name", VALUES)
def test_a_value_that_was_read_is_kept_until_something_is_written(make, name):
    first, last = VALUES[name][0], VALUES[name][-1]
    db = make(Everything)
    with db.write() as tx:
        made, other = tx.new(Everything, **{name: first}), tx.new(Everything)
        assert getattr(made, name) == first and getattr(other, name) is None
        setattr(made, name, last)
        assert getattr(made, name) == last
        with pytest.raises(ZeroDivisionError), tx.savepoint():
            setattr(made, name, None)
            assert getattr(made, name) is None
            1 / 0
        assert getattr(made, name) == last
        tx.sql(f'UPDATE "Types.Everything" SET "{name}" = NULL')
        assert getattr(made, name) is None
        setattr(made, name, last)
        assert getattr(made, name) == last and getattr(other, name) is None
        id = made.id
    with db.read() as tx:
        found = tx.get(Everything, id)
        assert getattr(found, name) is getattr(found, name) and getattr(found, name) == last


@pytest.mark.parametrize("name", VALUES)
def test_tuples_have_the_values_that_objects_have(make, name):
    values = [*VALUES[name], None] * 40
    db = make(Everything)
    with db.write() as tx:
        tx.insert_many(Everything, ({name: value} for value in values))
        last = tx.all(Everything).first()
        for each in tx.all(Everything):
            last.other, last = each, each
    with db.read() as tx:
        rows = tx.all(Everything)
        objects = [(getattr(each, name), each.other, each.other and getattr(each.other, name))
                   for each in rows]
        assert [value for value, *_ in objects] == values
        found = list(rows.select(name, "other", f"other.{name}"))
        assert found == objects
        assert [type(row[0]) for row in found] == [type(row[0]) for row in objects]


def test_a_large_text_is_read_like_any_other(make):
    db = make(Everything)
    with db.write() as tx:
        tx.new(Everything, text="\u20ac" * (1 << 20))
        tx.new(Everything, text="a")
    with db.read() as tx:
        long, short = tx.all(Everything)
        assert long.text == "\u20ac" * (1 << 20) and short.text == "a"
        assert list(tx.all(Everything).select("text")) == [(long.text,), ("a",)]
        assert long.text is long.text


def test_references_that_were_read_keep_no_object(make):
    db = make(Everything)
    with db.write() as tx:
        one = tx.new(Everything)
        one.other = tx.new(Everything, other=one)
        id = one.id
    with db.read() as tx:
        one = tx.get(Everything, id)
        back = one.other.other
        assert back is one and tx.live == 1


@pytest.mark.parametrize("name, value, words", [
    ("text", 1, "Everything.text takes str, not int 1"),
    ("text", b"x", "takes str, not bytes"),
    ("text", "a\0b", "a text without U\\+0000"),
    ("data", "x", "takes bytes, not str 'x'"),
    ("number", "1", "Everything.number takes int, not str '1'"),
    ("number", 1.5, "takes int, not float 1.5"),
    ("number", True, "takes int, not bool True"),
    ("number", 2**63, "from -2\\*\\*63 to 2\\*\\*63 - 1, not 9223372036854775808"),
    ("count", -1, "int from 0 to 2\\*\\*64 - 1, not -1"),
    ("money", decimal.Decimal("0.0000001"), "at most 6 places"),
    ("money", decimal.Decimal("NaN"), "at most 6 places"),
    ("money", decimal.Decimal("1e30"), "at most 6 places"),
    ("money", 1.5, "takes decimal.Decimal, not float"),
    ("small", 1e300, "a number of 32 bits"),
    ("real", "x", "takes float, not str"),
    ("flag", 1, "takes bool, not int 1"),
    ("when", datetime.datetime(2000, 1, 1), "a datetime with a time zone"),
    ("when", "today", "takes datetime.datetime, not str"),
    ("other", 5, "takes Everything, not int 5"),
])
def test_values_that_do_not_fit_are_refused(make, name, value, words):
    db = make(Everything)
    with db.write() as tx:
        made = tx.new(Everything)
        before = made.to_dict()
        with pytest.raises((sg.WrongType, sg.BadValue), match=words):
            setattr(made, name, value)
        with pytest.raises((sg.WrongType, sg.BadValue), match=words):
            tx.new(Everything, **{name: value})
        assert made.to_dict() == before
        assert tx.all(Everything).count() == 1


def test_none_where_the_annotation_has_none(make):
    db = make(*MODELS)
    with db.write() as tx:
        book = tx.new(Book)
        with pytest.raises(sg.WrongType, match="Item.year cannot be None"):
            book.year = None
        with pytest.raises(sg.WrongType, match="Book.pages cannot be None"):
            tx.new(Book, pages=None)
        with pytest.raises(sg.WrongType, match="set it to None"):
            del book.title


def test_a_name_that_is_no_column(make):
    db = make(*MODELS)
    with db.write() as tx:
        with pytest.raises(sg.WrongType, match="Book has no column titel"):
            tx.new(Book, titel="x")
        with pytest.raises(AttributeError):
            tx.new(Book).titel = "x"
        with pytest.raises(sg.WrongType, match="made in a transaction: tx.new\\(Book"):
            Book()


def test_one_object_is_one_python_object(make):
    db = make(*MODELS)
    fill(db)
    with db.read() as tx:
        books = list(tx.all(Book))
        again = [each for each in tx.all(Item) if type(each) is Book]
        assert len(books) == 20 and all(one is two for one, two in zip(books, again))
        assert tx.get(Item, books[3].id) is books[3]
        assert books[0].lender is books[2].lender
        assert books[0].lender.name == "Ada"


def test_the_identity_map_is_weak(make):
    db = make(*MODELS)
    fill(db)
    with db.read() as tx:
        book = tx.all(Book).first()
        gone = weakref.ref(book)
        assert tx.live == 1
        del book
        gc.collect()
        assert gone() is None and tx.live == 0
        for _ in tx.all(Item):
            assert tx.live <= 2


def test_objects_after_their_transaction(make):
    db = make(*MODELS)
    fill(db)
    with db.read() as tx:
        book = tx.all(Book).first()
        kept = book.to_dict()
    words = rf"Book {book.id} belongs to a transaction that has ended; read it again with " \
            rf"tx.get\(Book, {book.id}\), or take what you need with to_dict\(\)"
    with pytest.raises(sg.EndedError, match=words):
        book.title
    with pytest.raises(sg.EndedError, match=words):
        book.title = "x"
    with pytest.raises(sg.EndedError):
        list(book.lender.loans)
    assert kept["title"] == "Book 00" and kept["id"] == book.id
    assert "has ended" in repr(book)
    with db.read() as tx:
        assert tx.get(Book, book.id) == book and tx.get(Book, book.id) is not book
        assert len({tx.get(Book, book.id), book}) == 1


def test_queries_and_transactions_after_the_end(make):
    db = make(*MODELS)
    fill(db)
    with db.write() as tx:
        query = tx.all(Book)
        scan = iter(query)
        next(scan)
    for use in (query.count, lambda: next(scan), lambda: tx.new(Book), tx.commit,
                lambda: tx.get(Book, 1)):
        with pytest.raises(sg.EndedError):
            use()


def test_texts_kept_in_python_follow_writes(make):
    db = make(*MODELS)
    fill(db)
    with db.write() as tx:
        book = tx.all(Book).first()
        assert book.title is book.title
        book.title = "other"
        assert book.title == "other"
        tx.rollback()
    with db.read() as tx:
        assert tx.get(Book, book.id).title == "Book 00"


def test_an_exception_rolls_back(make):
    db = make(*MODELS)
    fill(db)
    with pytest.raises(ZeroDivisionError), db.write() as tx:
        tx.new(Person, name="nobody")
        1 / 0
    with db.read() as tx:
        assert tx.all(Person).count() == 2


def test_deleted_objects(make):
    db = make(*MODELS)
    fill(db)
    with db.write() as tx:
        ada = tx.all(Person).where(name="Ada").one()
        book = ada.loans.first()
        tx.delete(ada)
        with pytest.raises(sg.DeletedError, match=f"Person {ada.id} was deleted"):
            ada.name
        with pytest.raises(sg.DeletedError):
            tx.delete(ada)
        assert tx.get(Person, ada.id) is None
        assert book.lender is None
        assert tx.all(Book).where(pages=119).delete() == 1
    with db.read() as tx:
        assert tx.all(Person).count() == 1 and tx.all(Book).count() == 19


def test_references_between_transactions(make):
    db = make(*MODELS)
    fill(db)
    with db.read() as tx:
        ada = tx.all(Person).first()
    with db.write() as tx:
        book = tx.all(Book).first()
        with pytest.raises(sg.EndedError):
            book.lender = ada
        with pytest.raises(sg.WrongType, match="Item.lender takes Person, not Book"):
            book.lender = book
        book.lender = None
        assert book.lender is None


def test_a_read_transaction_refuses_writes(make):
    db = make(*MODELS)
    fill(db)
    with db.read() as tx:
        book = tx.all(Book).first()
        with pytest.raises(sg.ReadOnly) as caught:
            book.title = "x"
        assert "Item.title = 'x'" in str(caught.value)
        assert caught.value.status == statuses.LSCOREDB_WRITE_REFUSED and "db.write()" in caught.value.hint
        with pytest.raises(sg.ReadOnly):
            tx.new(Book)


def test_a_second_value_of_a_unique_column(make):
    db = make(*MODELS)
    fill(db)
    with pytest.raises(sg.DuplicateKey, match="^Book: ") as caught, db.write() as tx:
        tx.new(Book, isbn="isbn 3")
    assert caught.value.status == statuses.LSCOREDB_DUPLICATE_KEY and caught.value.hint
    with db.read() as tx:
        assert tx.all(Book).count() == 20


def test_a_unique_value_that_another_thread_took_meanwhile(make):
    db = make(*MODELS)
    fill(db)
    held = []

    def take():
        with db.write() as tx:
            held.append(tx.new(Book, isbn="isbn 50").id)

    with pytest.raises(sg.DuplicateKey) as caught, db.write() as tx:
        tx.new(Book, isbn="isbn 50")
        thread = threading.Thread(target=take)
        thread.start()
        thread.join()
    assert 'duplicate key "isbn 50" in unique index ' in str(caught.value)
    assert f"(object {held[0]})" in str(caught.value)
    with db.read() as tx:
        assert tx.all(Book).count() == 21


def test_nested_transactions_are_refused(make):
    db = make(*MODELS)
    with db.read():
        with pytest.raises(sg.NestedTransaction, match="open in this thread already"):
            db.write()


def test_pickling_and_copying_are_refused(make):
    db = make(*MODELS)
    fill(db)
    with db.read() as tx:
        book = tx.all(Book).first()
        for use in (pickle.dumps, copy.copy, copy.deepcopy):
            with pytest.raises(sg.PickleError, match="take to_dict"):
                use(book)
        with pytest.raises(sg.PickleError):
            pickle.dumps(tx)
    with pytest.raises(sg.PickleError):
        pickle.dumps(db)


def test_closing_with_live_objects_and_iterators(make):
    db = make(*MODELS)
    fill(db)
    tx = db.read()
    scan = iter(tx.all(Item))
    book = next(scan)
    db.close()
    for use in (lambda: book.title, lambda: next(scan), tx.commit):
        with pytest.raises(sg.EndedError):
            use()
    with pytest.raises(sg.ClosedError):
        db.read()
    db.close()
    del scan, book, tx
    with sg.open(db.path) as again, again.read() as tx:
        assert tx.all(again["Item"]).count() == 30


def test_representations(make):
    db = make(*MODELS)
    fill(db)
    with db.read() as tx:
        book = tx.all(Book).first()
        assert repr(book) == (f"<Book {book.id} title='Book 00' year=1960 "
                              f"lender=Person {book.lender.id} pages=100>")
        assert ">Book 00</td>" in book._repr_html_()
        assert "<table>" in tx.all(Film)._repr_html_()
        assert repr(tx.all(Book).where(Book.pages < 3)) == "<query of Book where pages < 3>"


def test_conflicts_and_transact(make):
    db = make(*MODELS)
    fill(db)

    with db.read() as tx:
        id = tx.all(Book).first().id
    runs = []

    def disturb():
        with db.write() as other:
            other.get(Book, id).pages += 1

    @db.transact(retries=2)
    def raise_pages(tx, by):
        """Adds pages."""
        book = tx.get(Book, id)
        pages = book.pages
        runs.append(pages)
        if len(runs) == 1:
            thread = threading.Thread(target=disturb)
            thread.start()
            thread.join()
        book.pages = pages + by
        return book.pages

    assert raise_pages(10) == 111
    assert runs == [100, 101] and raise_pages.__doc__ == "Adds pages."
    runs.clear()

    @db.transact(retries=0)
    def always(tx):
        runs.clear()
        return raise_inner(tx)

    def raise_inner(tx):
        thread = threading.Thread(target=disturb)
        tx.get(Book, id).pages += 1
        thread.start()
        thread.join()

    with pytest.raises(sg.Conflict) as caught:
        always()
    assert "again" in caught.value.hint


def test_the_text_of_a_database_shows_no_password(make):
    url = "postgresql://ann:secret@host/db?password=two"
    shown = "postgresql://ann:***@host/db?password=***"
    assert _core.shown_place(url) == shown
    db = make(*MODELS)
    assert repr(_core.shown_place(db.path)) in repr(db)
    db.path = url
    assert repr(db) == f"<database {shown!r}>"
