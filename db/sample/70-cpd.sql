-- ---------------------------------------------------------------------------
-- CPD
-- ---------------------------------------------------------------------------

INSERT INTO cpd_programme (programme_ref, description, unit, valid_from, valid_to) VALUES
    (1, 'Continuing Professional Development Scheme', 101, '2020-04-01 00:00:00', NULL);

INSERT INTO cpd_grade (grade_ref, programme_ref, grade_lookup_ref) VALUES
    (1, 1, 121),
    (2, 1, 122),
    (3, 1, 123);

INSERT INTO cpd_period (period_ref, programme_ref, description, period_order) VALUES
    (1, 1, 'Year 1 (2023/24)', 1),
    (2, 1, 'Year 2 (2024/25)', 2);

INSERT INTO cpd_course (course_ref, description, value, valid_to) VALUES
    (1, 'Employment Law Update',  6,   NULL),
    (2, 'Leading Hybrid Teams',   3.5, NULL),
    (3, 'Coaching Conversations', 2,   NULL);

INSERT INTO cpd_object (object_ref, description) VALUES
    (1, 'Keep legal knowledge current'),
    (2, 'Develop leadership skills');

-- Margaret Thornton's programme: still open (no grade yet). Her first period is graded,
-- with three course entries (the coaching session serves no recorded objective); the
-- second period has started and holds no course entry yet, so her statement shows the
-- first period only.
INSERT INTO ind_programme (ind_prog_ref, individual_ref, programme_ref, value, start_date, end_date, status, grade_ref) VALUES
    (1, 1, 1, 11.5, '2023-04-01 00:00:00', '2026-03-31 00:00:00', 111, NULL);

INSERT INTO ind_period (ind_period_ref, ind_prog_ref, period_ref, value, start_date, end_date, grade_ref) VALUES
    (1, 1, 1, 11.5, '2023-04-01 00:00:00', '2024-03-31 00:00:00', 1),
    (2, 1, 2, 0,    '2024-04-01 00:00:00', '2025-03-31 00:00:00', NULL);

INSERT INTO ind_cpd (ind_cpd_ref, ind_period_ref, course_ref, value, detail, start_date, end_date) VALUES
    (1, 1, 1, 6,   'One-day seminar in Leeds; notes filed with the HR policy review.', '2023-06-14 00:00:00', '2023-06-14 00:00:00'),
    (2, 1, 2, 3.5, 'Online workshop, two half-day sessions.',                            '2023-11-02 00:00:00', '2023-11-09 00:00:00'),
    (3, 1, 3, 2,   'Peer coaching with a colleague from the Leeds office.',              '2024-02-20 00:00:00', '2024-02-20 00:00:00');

INSERT INTO cpd_source (source_ref, ind_cpd_ref, object_ref) VALUES
    (1, 1, 1),
    (2, 2, 2);
