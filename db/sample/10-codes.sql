-- quillon demo data: a small UK professional membership body.
--
-- Loaded in name order after the schema into an empty database. Every row carries its own
-- reference so the demo pages and walkthroughs can name them (on PostgreSQL,
-- quillon_sync_identities() then moves the identity sequences past them). The same
-- files load into SQLite and PostgreSQL as they stand: they keep to SQL both accept,
-- such as TRUE and FALSE for the bit columns (SQLite stores 1 and 0). Telephone
-- numbers come from the Ofcom ranges kept for drama and examples, e-mail and
-- web addresses from the example domains.
--
-- Name forms follow the built-in templates (no LabelName rows in
-- app_profile): salutation and label name '<Title> <Surname>', known-as the
-- first forename.
--
-- Settings and labels below change what the forms show, so test fixtures
-- that expect the built-in defaults load the schema without these files.

-- ---------------------------------------------------------------------------
-- Code lists
-- ---------------------------------------------------------------------------

INSERT INTO lookup_type (lookup_type_ref, lookup_type_code, lookup_type_desc, valid_to) VALUES
    (1,  'CTRY', 'Countries', NULL),
    (2,  'LOCT', 'Location types', NULL),
    (3,  'TELT', 'Telephone types', NULL),
    (4,  'EMLT', 'E-mail types', NULL),
    (5,  'ORGT', 'Organisation types', NULL),
    (6,  'ORGS', 'Organisation status', NULL),
    (7,  'INDS', 'Individual status', NULL),
    (8,  'INDT', 'Individual types (membership grades)', NULL),
    (9,  'CONS', 'Contact status', NULL),
    (10, 'CONT', 'Contact types', NULL),
    (11, 'CPDU', 'CPD units', NULL),
    (12, 'CPDS', 'CPD programme status', NULL),
    (13, 'CPDG', 'CPD grades', NULL);

-- Countries (1-19). Yugoslavia has expired, so the address form leaves it out.
INSERT INTO lookup (lookup_ref, lookup_type_ref, lookup_code, lookup_short_desc, lookup_full_desc, valid_from, valid_to) VALUES
    (1,  1, 'UK', 'UK',          'United Kingdom',           NULL, NULL),
    (2,  1, 'IE', 'Ireland',     'Ireland',                  NULL, NULL),
    (3,  1, 'FR', 'France',      'France',                   NULL, NULL),
    (4,  1, 'DE', 'Germany',     'Germany',                  NULL, NULL),
    (5,  1, 'US', 'USA',         'United States of America', NULL, NULL),
    (6,  1, 'ES', 'Spain',       'Spain',                    NULL, NULL),
    (7,  1, 'IT', 'Italy',       'Italy',                    NULL, NULL),
    (8,  1, 'NL', 'Netherlands', 'Netherlands',              NULL, NULL),
    (9,  1, 'BE', 'Belgium',     'Belgium',                  NULL, NULL),
    (10, 1, 'CA', 'Canada',      'Canada',                   NULL, NULL),
    (11, 1, 'AU', 'Australia',   'Australia',                NULL, NULL),
    (12, 1, 'NZ', 'New Zealand', 'New Zealand',              NULL, NULL),
    (13, 1, 'IN', 'India',       'India',                    NULL, NULL),
    (14, 1, 'ZA', 'South Africa','South Africa',             NULL, NULL),
    (15, 1, 'YU', 'Yugoslavia',  'Yugoslavia',               NULL, '2003-02-04 00:00:00');

-- Location types (21-29).
INSERT INTO lookup (lookup_ref, lookup_type_ref, lookup_code, lookup_short_desc, lookup_full_desc, valid_from, valid_to) VALUES
    (21, 2, 'HOME', 'Home',     'Home',                  NULL, NULL),
    (22, 2, 'WORK', 'Work',     'Work',                  NULL, NULL),
    (23, 2, 'BILL', 'Billing',  'Billing',               NULL, NULL),
    (24, 2, 'DELV', 'Delivery', 'Delivery',              NULL, NULL),
    (25, 2, 'CORR', 'Corresp',  'Correspondence',        NULL, NULL);

-- Telephone types (31-39): codes beginning FAX are faxes, the others telephones.
INSERT INTO lookup (lookup_ref, lookup_type_ref, lookup_code, lookup_short_desc, lookup_full_desc, valid_from, valid_to) VALUES
    (31, 3, 'TEL',  'Tel',      'Home telephone',        NULL, NULL),
    (32, 3, 'MOB',  'Mobile',   'Mobile',                NULL, NULL),
    (33, 3, 'WORK', 'Work',     'Work telephone',        NULL, NULL),
    (34, 3, 'FAX',  'Fax',      'Fax',                   NULL, NULL),
    (35, 3, 'FAXW', 'Work fax', 'Work fax',              NULL, NULL);

-- E-mail types (41-49): codes beginning WWW are web site addresses.
INSERT INTO lookup (lookup_ref, lookup_type_ref, lookup_code, lookup_short_desc, lookup_full_desc, valid_from, valid_to) VALUES
    (41, 4, 'EML',  'Personal', 'Personal e-mail',       NULL, NULL),
    (42, 4, 'WEML', 'Work',     'Work e-mail',           NULL, NULL),
    (43, 4, 'WWW',  'Web',      'Web site',              NULL, NULL),
    (44, 4, 'WWWB', 'Blog',     'Blog',                  NULL, NULL);

-- Organisation types (51-59) and status (61-69).
INSERT INTO lookup (lookup_ref, lookup_type_ref, lookup_code, lookup_short_desc, lookup_full_desc, valid_from, valid_to) VALUES
    (51, 5, 'LTD',  'Ltd',      'Private limited company', NULL, NULL),
    (52, 5, 'PLC',  'plc',      'Public limited company',  NULL, NULL),
    (53, 5, 'LLP',  'LLP',      'Limited liability partnership', NULL, NULL),
    (54, 5, 'PUB',  'Public',   'Public sector body',      NULL, NULL),
    (55, 5, 'CHAR', 'Charity',  'Registered charity',      NULL, NULL),
    (56, 5, 'UNI',  'HE',       'University or college',   NULL, NULL),
    (61, 6, 'ACT',  'Active',   'Active',                  NULL, NULL),
    (62, 6, 'DORM', 'Dormant',  'Dormant',                 NULL, NULL),
    (63, 6, 'CLSD', 'Closed',   'Closed',                  NULL, NULL);

-- Individual status (71-79) and type (81-89).
INSERT INTO lookup (lookup_ref, lookup_type_ref, lookup_code, lookup_short_desc, lookup_full_desc, valid_from, valid_to) VALUES
    (71, 7, 'ACT',  'Active',   'Active',                  NULL, NULL),
    (72, 7, 'LAPS', 'Lapsed',   'Lapsed',                  NULL, NULL),
    (73, 7, 'RET',  'Retired',  'Retired',                 NULL, NULL),
    (74, 7, 'DEC',  'Deceased', 'Deceased',                NULL, NULL),
    (81, 8, 'FEL',  'Fellow',   'Fellow',                  NULL, NULL),
    (82, 8, 'MEM',  'Member',   'Chartered Member',        NULL, NULL),
    (83, 8, 'ASSOC','Associate','Associate Member',        NULL, NULL),
    (84, 8, 'STU',  'Student',  'Student Member',          NULL, NULL),
    (85, 8, 'AFF',  'Affiliate','Affiliate',               NULL, NULL);

-- Contact status (91-94) and type (95-99).
INSERT INTO lookup (lookup_ref, lookup_type_ref, lookup_code, lookup_short_desc, lookup_full_desc, valid_from, valid_to) VALUES
    (91, 9,  'CUR',  'Current',  'Current',                NULL, NULL),
    (92, 9,  'PREV', 'Former',   'Former',                 NULL, NULL),
    (95, 10, 'EMP',  'Employee', 'Employee',               NULL, NULL),
    (96, 10, 'PART', 'Partner',  'Partner',                NULL, NULL),
    (97, 10, 'DIR',  'Director', 'Director',               NULL, NULL);

-- CPD units (101-), programme status (111-) and grades (121-).
INSERT INTO lookup (lookup_ref, lookup_type_ref, lookup_code, lookup_short_desc, lookup_full_desc, valid_from, valid_to) VALUES
    (101, 11, 'HRS',  'Hours',    'Hours',                 NULL, NULL),
    (102, 11, 'PTS',  'Points',   'Points',                NULL, NULL),
    (111, 12, 'OPEN', 'Open',     'In progress',           NULL, NULL),
    (112, 12, 'COMP', 'Complete', 'Completed',             NULL, NULL),
    (113, 12, 'LAPS', 'Lapsed',   'Lapsed',                NULL, NULL),
    (121, 13, 'MET',  'Met',      'Requirement met',       NULL, NULL),
    (122, 13, 'PART', 'Part',     'Requirement partly met', NULL, NULL),
    (123, 13, 'NMET', 'Not met',  'Requirement not met',   NULL, NULL);
