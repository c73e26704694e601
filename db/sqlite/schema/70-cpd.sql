-- ---------------------------------------------------------------------------
-- Continuing professional development (CPD)
-- ---------------------------------------------------------------------------

-- A CPD programme members can follow; unit is a CPDU lookup (hours, points).
CREATE TABLE IF NOT EXISTS cpd_programme (
    programme_ref       INTEGER PRIMARY KEY AUTOINCREMENT,
    description         varchar(255) COLLATE quillon_ci,
    unit                int,
    valid_from          datetime,
    valid_to            datetime
);

-- A grade a programme or period can be awarded; grade_lookup_ref is a CPDG lookup holding its name.
CREATE TABLE IF NOT EXISTS cpd_grade (
    grade_ref           INTEGER PRIMARY KEY AUTOINCREMENT,
    programme_ref       int,
    grade_lookup_ref    int
);
CREATE INDEX IF NOT EXISTS ix_cpd_grade_programme ON cpd_grade (programme_ref);

-- A period of a programme (for example one year of a three-year scheme).
CREATE TABLE IF NOT EXISTS cpd_period (
    period_ref          INTEGER PRIMARY KEY AUTOINCREMENT,
    programme_ref       int,
    description         varchar(255) COLLATE quillon_ci,
    period_order        smallint
);
CREATE INDEX IF NOT EXISTS ix_cpd_period_programme ON cpd_period (programme_ref);

-- A course or activity that counts towards CPD, with its usual value.
CREATE TABLE IF NOT EXISTS cpd_course (
    course_ref          INTEGER PRIMARY KEY AUTOINCREMENT,
    description         varchar(255) COLLATE quillon_ci,
    value               decimal(9,2),
    valid_to            datetime
);

-- A learning objective a course entry serves.
CREATE TABLE IF NOT EXISTS cpd_object (
    object_ref          INTEGER PRIMARY KEY AUTOINCREMENT,
    description         varchar(255) COLLATE quillon_ci
);

-- A person's enrolment on a programme: dates, value achieved, status (CPDS lookup) and grade.
CREATE TABLE IF NOT EXISTS ind_programme (
    ind_prog_ref        INTEGER PRIMARY KEY AUTOINCREMENT,
    individual_ref      int,
    programme_ref       int,
    value               decimal(9,2),
    start_date          datetime,
    end_date            datetime,
    status              int,
    grade_ref           int
);
CREATE INDEX IF NOT EXISTS ix_ind_programme_individual ON ind_programme (individual_ref);

-- A person's period within their programme.
CREATE TABLE IF NOT EXISTS ind_period (
    ind_period_ref      INTEGER PRIMARY KEY AUTOINCREMENT,
    ind_prog_ref        int,
    period_ref          int,
    value               decimal(9,2),
    start_date          datetime,
    end_date            datetime,
    grade_ref           int
);
CREATE INDEX IF NOT EXISTS ix_ind_period_programme ON ind_period (ind_prog_ref);

-- A course entry in a person's period: value claimed, dates and the person's own notes (detail).
CREATE TABLE IF NOT EXISTS ind_cpd (
    ind_cpd_ref         INTEGER PRIMARY KEY AUTOINCREMENT,
    ind_period_ref      int,
    course_ref          int,
    value               decimal(9,2),
    detail              varchar(2000) COLLATE quillon_ci,
    start_date          datetime,
    end_date            datetime
);
CREATE INDEX IF NOT EXISTS ix_ind_cpd_period ON ind_cpd (ind_period_ref);

-- The objectives a course entry was taken for (several rows per entry are allowed).
CREATE TABLE IF NOT EXISTS cpd_source (
    source_ref          INTEGER PRIMARY KEY AUTOINCREMENT,
    ind_cpd_ref         int,
    object_ref          int
);
CREATE INDEX IF NOT EXISTS ix_cpd_source_ind_cpd ON cpd_source (ind_cpd_ref);
