-- ---------------------------------------------------------------------------
-- Code tables
-- ---------------------------------------------------------------------------

-- Kinds of code list: countries (CTRY), location types (LOCT), telephone types (TELT), e-mail types (EMLT) and the rest.
CREATE TABLE IF NOT EXISTS lookup_type (
    lookup_type_ref     INTEGER PRIMARY KEY AUTOINCREMENT,
    lookup_type_code    varchar(10) COLLATE quillon_ci NOT NULL,
    lookup_type_desc    varchar(100) COLLATE quillon_ci,
    valid_to            datetime
);
CREATE INDEX IF NOT EXISTS ix_lookup_type_code ON lookup_type (lookup_type_code);

-- One code of a code list; valid_to in the past takes it out of the option lists.
CREATE TABLE IF NOT EXISTS lookup (
    lookup_ref          INTEGER PRIMARY KEY AUTOINCREMENT,
    lookup_type_ref     int NOT NULL,
    lookup_code         varchar(20) COLLATE quillon_ci,
    lookup_short_desc   varchar(30) COLLATE quillon_ci,
    lookup_full_desc    varchar(100) COLLATE quillon_ci,
    valid_from          datetime,
    valid_to            datetime
);
CREATE INDEX IF NOT EXISTS ix_lookup_type_ref ON lookup (lookup_type_ref);
CREATE INDEX IF NOT EXISTS ix_lookup_code ON lookup (lookup_code);
CREATE INDEX IF NOT EXISTS ix_lookup_full_desc ON lookup (lookup_full_desc);
