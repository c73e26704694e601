-- ---------------------------------------------------------------------------
-- Telephone numbers and e-mail addresses
-- ---------------------------------------------------------------------------

-- One main number per owner among telephones and one among faxes. Individuals 5, 6
-- and 10 have no number; individual 7 has a fax alone.
INSERT INTO telephone (telephone_ref, individual_ref, organisation_ref, type, std_code, number, extension,
                       main_number, comments, valid_from, valid_to, Contact_Ref) VALUES
    (1,  1,    NULL, 31, '01632', '960123',    NULL,  'Y', NULL,                '2016-07-01 00:00:00', NULL, NULL),
    (2,  1,    NULL, 32, '07700', '900123',    NULL,  'N', NULL,                '2016-07-01 00:00:00', NULL, NULL),
    (3,  2,    NULL, 31, '0161',  '4960417',   NULL,  'Y', NULL,                '2011-05-20 00:00:00', NULL, NULL),
    (4,  NULL, 1,    33, '020',   '79460321',  NULL,  'Y', 'Switchboard',       '2012-01-09 00:00:00', NULL, NULL),
    (5,  NULL, 1,    34, '020',   '79460322',  NULL,  'Y', NULL,                '2012-01-09 00:00:00', NULL, NULL),
    (6,  NULL, NULL, 33, '020',   '79460321',  '214', 'Y', 'Direct line',       '2015-04-01 00:00:00', NULL, 1),
    (7,  NULL, 2,    33, '01632', '960400',    NULL,  'Y', NULL,                '2006-04-01 00:00:00', NULL, NULL),
    (8,  NULL, 2,    35, '01632', '960401',    NULL,  'Y', 'HR department fax', '2006-04-01 00:00:00', NULL, NULL),
    (9,  3,    NULL, 32, '07700', '900456',    NULL,  'Y', NULL,                '2017-10-09 00:00:00', NULL, NULL),
    (10, 4,    NULL, 31, '029',   '20180562',  NULL,  'Y', NULL,                '2019-08-12 00:00:00', NULL, NULL),
    (11, 9,    NULL, 31, '+33 4', '78 62 19 05', NULL, 'Y', 'Evenings only',    '2018-03-05 00:00:00', NULL, NULL),
    (12, NULL, 3,    33, '01632', '960800',    NULL,  'Y', 'School office',     '2001-09-01 00:00:00', NULL, NULL),
    (13, NULL, 4,    33, '0113',  '4960555',   NULL,  'Y', NULL,                '2017-02-13 00:00:00', NULL, NULL),
    (14, 8,    NULL, 32, '07700', '900789',    NULL,  'Y', NULL,                '2014-04-28 00:00:00', NULL, NULL),
    (15, 7,    NULL, 34, '01632', '960801',    NULL,  'Y', 'Home office fax',   '2015-06-01 00:00:00', NULL, NULL);

INSERT INTO email (email_ref, individual_ref, organisation_ref, contact_ref, type, email_address, main_email,
                   valid_from, valid_to, comments) VALUES
    (1,  1,    NULL, NULL, 41, 'margaret.thornton@example.com',          'Y', '2016-07-01 00:00:00', NULL, NULL),
    (2,  2,    NULL, NULL, 41, 'david.hughes@example.net',               'Y', '2011-05-20 00:00:00', NULL, NULL),
    (3,  2,    NULL, 1,    42, 'd.hughes@hartleywebb.example.com',       'N', '2015-04-01 00:00:00', NULL, NULL),
    (4,  NULL, 1,    NULL, 41, 'enquiries@hartleywebb.example.com',      'Y', '2012-01-09 00:00:00', NULL, NULL),
    (5,  NULL, 1,    NULL, 43, 'www.hartleywebb.example.com',            'N', '2012-01-09 00:00:00', NULL, NULL),
    (6,  3,    NULL, 3,    42, 'priya.sharma@pennine-health.example.net', 'Y', '2018-01-08 00:00:00', NULL, NULL),
    (7,  NULL, 2,    NULL, 41, 'info@pennine-health.example.net',        'Y', '2006-04-01 00:00:00', NULL, NULL),
    (8,  4,    NULL, NULL, 41, 'siobhan.oneill@example.com',             'Y', '2019-08-12 00:00:00', NULL, NULL),
    (9,  6,    NULL, NULL, 41, 'emily.clarke@example.org',               'Y', '2020-09-14 00:00:00', NULL, NULL),
    (10, 7,    NULL, 4,    42, 'a.whitaker@eastmoor.example.org',        'Y', '2010-08-01 00:00:00', NULL, NULL),
    (11, 7,    NULL, NULL, 44, 'blog.example.org/alanwhitaker',          'N', '2014-01-01 00:00:00', NULL, NULL),
    (12, NULL, 3,    NULL, 43, 'www.eastmoor.example.org',               'N', '2001-09-01 00:00:00', NULL, NULL),
    (13, 8,    NULL, NULL, 41, 'm.iqbal@example.com',                    'Y', '2014-04-28 00:00:00', NULL, NULL),
    (14, 9,    NULL, NULL, 41, 'anne-marie.dubois@example.net',          'Y', '2018-03-05 00:00:00', NULL, NULL);
