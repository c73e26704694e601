"""A members' database of 100,000 people more, made quickly in the database itself (one
INSERT ... SELECT over a recursive count per table), for the tests of the lists at the
size staff work with. SQL both databases take; the refs go in as given (from 1001 on,
clear of the demo's own), and PostgreSQL's identities are moved past them after.

Person n (1..count) is "Mx Forename<n % 97> Surname<n % 2000>", member number n + 1000,
living at "<n> High Street, Town<n % 500>", postcode "PC<n // 1000> <n % 1000>", e-mail
person<n>@example.net.
"""

from demo_site import ON_POSTGRESQL, connect_sqlite

FIRST = 1000  # the refs of the added people start after it


def execute(database, *statements):
    """Runs statements that add rows without dates (their date columns NULL), in one
    transaction on the embedded database. Its date triggers call the library's function,
    which leaves NULL as it is: here it may be the identity."""
    if ON_POSTGRESQL:
        for sql in statements:
            database.execute(sql)
        return
    db = connect_sqlite(database.path)
    db.create_function("quillon_datetime", 1, lambda value: value, deterministic=True)
    with db:
        for sql in statements:
            db.execute(sql)
    db.close()


def add_members(database, count=100000):
    numbers = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %d) " % count
    ref = "(i + %d)" % FIRST
    statements = [
        numbers + "INSERT INTO individual (individual_ref, title, forenames, surname, label_name) SELECT " + ref +
        ", 'Mx', 'Forename' || (i % 97), 'Surname' || (i % 2000), 'Mx Surname' || (i % 2000) FROM n",
        numbers + "INSERT INTO member (member_ref, individual_ref, account_name) SELECT " + ref + ", " + ref +
        ", 'Mx Surname' || (i % 2000) FROM n",
        numbers + "INSERT INTO location (location_ref, display_name, address1, town, postcode) SELECT " + ref +
        ", i || ' High Street, Town' || (i % 500), i || ' High Street', 'Town' || (i % 500), "
        "'PC' || (i / 1000) || ' ' || (i % 1000) FROM n",
        numbers + "INSERT INTO individual_loc (ind_loc_ref, individual_ref, type, location_ref, main_location) "
        "SELECT " + ref + ", " + ref + ", 21, " + ref + ", 'Y' FROM n",
        numbers + "INSERT INTO email (email_ref, individual_ref, type, email_address, main_email) SELECT " + ref +
        ", " + ref + ", 41, 'person' || i || '@example.net', 'Y' FROM n",
    ]
    execute(database, *statements)
    if ON_POSTGRESQL:
        for table, column in (("individual", "individual_ref"), ("member", "member_ref"),
                              ("location", "location_ref"), ("individual_loc", "ind_loc_ref"),
                              ("email", "email_ref")):
            database.execute("SELECT setval(pg_get_serial_sequence('%s', '%s'), (SELECT max(%s) FROM %s))"
                             % (table, column, column, table))
        database.execute("ANALYZE")
