-- quillon demo data: a small UK professional membership body.
--
-- Load after schema.sql into an empty database. Every row carries its own
-- reference so the demo pages and walkthroughs can name them. Telephone
-- numbers come from the Ofcom ranges kept for drama and examples, e-mail and
-- web addresses from the example domains.
--
-- Name forms follow the built-in templates (no LabelName rows in
-- app_profile): salutation and label name '<Title> <Surname>', known-as the
-- first forename.
--
-- Settings and labels below change what the forms show, so test fixtures
-- that expect the built-in defaults load schema.sql without this file.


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

-- ---------------------------------------------------------------------------
-- People and organisations
-- ---------------------------------------------------------------------------

INSERT INTO individual (individual_ref, individual_status, title, forenames, initials, surname, honours,
                        known_as, salutation, label_name, date_of_birth, gender, comments, previous_surname,
                        overseas, exclude_direct_m, type, ni_number) VALUES
    (1,  71, 'Mrs',  'Margaret Anne', 'M A', 'Thornton',      'FCIPD', 'Margaret', 'Mrs Thornton',      'Mrs Thornton',      '1961-09-23 00:00:00', 'F', NULL, 'Hollis', NULL, NULL, 81, 'QQ 12 34 56 A'),
    (2,  71, 'Mr',   'David',         'D',   'Hughes',        NULL,    'David',    'Mr Hughes',         'Mr Hughes',         '1972-03-08 00:00:00', 'M', NULL, NULL,     NULL, NULL, 82, NULL),
    (3,  71, 'Dr',   'Priya',         'P',   'Sharma',        'PhD',   'Priya',    'Dr Sharma',         'Dr Sharma',         '1980-11-30 00:00:00', 'F', NULL, NULL,     NULL, NULL, 82, NULL),
    (4,  71, 'Ms',   'Siobhan',       'S',   'O''Neill',      NULL,    'Siobhan',  'Ms O''Neill',       'Ms O''Neill',       '1988-05-17 00:00:00', 'F', NULL, NULL,     NULL, 'Y',  83, NULL),
    (5,  71, 'Mr',   'James Robert',  'J R', 'Fletcher-Brown', NULL,   'James',    'Mr Fletcher-Brown', 'Mr Fletcher-Brown', '1976-01-04 00:00:00', 'M', NULL, NULL,     NULL, NULL, 82, NULL),
    (6,  71, 'Miss', 'Emily',         'E',   'Clarke',        NULL,    'Emily',    'Miss Clarke',       'Miss Clarke',       '2001-07-12 00:00:00', 'F', 'Final year student, graduates summer.', NULL, NULL, NULL, 84, NULL),
    (7,  71, 'Prof', 'Alan',          'A',   'Whitaker',      'OBE',   'Alan',     'Prof Whitaker',     'Prof Whitaker',     '1955-02-19 00:00:00', 'M', NULL, NULL,     NULL, NULL, 81, NULL),
    (8,  71, 'Mr',   'Mohammed',      'M',   'Iqbal',         NULL,    'Mohammed', 'Mr Iqbal',          'Mr Iqbal',          '1984-10-02 00:00:00', 'M', NULL, NULL,     NULL, NULL, 82, NULL),
    (9,  71, 'Mrs',  'Anne-Marie',    'A-M', 'Dubois',        NULL,    'Anne-Marie', 'Mrs Dubois',      'Mrs Dubois',        '1979-06-26 00:00:00', 'F', 'Overseas member, based in Lyon.', NULL, 'Y', NULL, 83, NULL),
    (10, 72, 'Mr',   'Gareth Wyn',    'G W', 'Evans',         NULL,    'Gareth',   'Mr Evans',          'Mr Evans',          '1969-12-01 00:00:00', 'M', 'Membership lapsed 2023; renewal reminder sent.', NULL, NULL, NULL, 82, NULL);

-- Organisation 4 is the Leeds branch of organisation 1.
INSERT INTO organisation (organisation_ref, type, company_name, trading_as, label_name, overseas, head_office,
                          comments, status, exclude_direct_m, parent_ref, head_count) VALUES
    (1, 51, 'Hartley & Webb Consulting Ltd',          'Hartley & Webb',                 'Hartley & Webb Consulting Ltd',          NULL, 'Y',  NULL, 61, NULL, NULL, 85),
    (2, 54, 'Pennine Community Health NHS Trust',     'Pennine Community Health NHS Trust', 'Pennine Community Health NHS Trust', NULL, 'Y',  NULL, 61, 'Y',  NULL, 2400),
    (3, 56, 'University of Eastmoor',                 'University of Eastmoor',         'University of Eastmoor',                 NULL, 'Y',  NULL, 61, NULL, NULL, 1800),
    (4, 51, 'Hartley & Webb Consulting Ltd (Leeds)',  'Hartley & Webb',                 'Hartley & Webb Consulting Ltd (Leeds)',  NULL, NULL, 'Northern office.', 61, NULL, 1, 20);

-- Contact 5 is a former role (valid_to in the past); James's current role is contact 6.
INSERT INTO contact (contact_ref, organisation_ref, individual_ref, job_title, display_name, contact_status, type,
                     valid_from, valid_to, main_contact, main_organisation, exclude_direct_m, rank) VALUES
    (1, 1, 2, 'Managing Director',              'Mr Hughes',         91, 97, '2015-04-01 00:00:00', NULL,                  'Y',  'Y',  'N', 1),
    (2, 1, 4, 'Senior Consultant',              'Ms O''Neill',       91, 95, '2019-09-02 00:00:00', NULL,                  NULL, 'Y',  'Y', 2),
    (3, 2, 3, 'Director of Workforce',          'Dr Sharma',         91, 95, '2018-01-08 00:00:00', NULL,                  'Y',  'Y',  'N', 1),
    (4, 3, 7, 'Head of School of Management',   'Prof Whitaker',     91, 95, '2010-08-01 00:00:00', NULL,                  'Y',  'Y',  'N', 1),
    (5, 2, 5, 'HR Business Partner',            'Mr Fletcher-Brown', 92, 95, '2012-03-01 00:00:00', '2019-08-31 00:00:00', NULL, NULL, 'N', 0),
    (6, 4, 5, 'Office Manager',                 'Mr Fletcher-Brown', 91, 95, '2019-09-01 00:00:00', NULL,                  'Y',  'Y',  'N', 1);

-- ---------------------------------------------------------------------------
-- Addresses
-- ---------------------------------------------------------------------------

-- display_name is address line 1, town and county (in capitals), as the library computes it.
INSERT INTO location (location_ref, display_name, building_number, building_name, address1, address2, address3,
                      town, county, postcode, country, country_ref, region1, region2) VALUES
    (1,  '14 Beech Grove, Harrogate, NORTH YORKSHIRE',            NULL, NULL,           '14 Beech Grove',         NULL,                 NULL, 'Harrogate',   'North Yorkshire',    'HG2 0LB',  'United Kingdom', 1, NULL, NULL),
    (2,  '7 Mill Lane, Stockport, CHESHIRE',                      NULL, NULL,           '7 Mill Lane',            'Bramhall',           NULL, 'Stockport',   'Cheshire',           'SK7 2DW',  'United Kingdom', 1, NULL, NULL),
    (3,  'Albion House, London',                                  NULL, NULL,           'Albion House',           '22 Southwark Street', NULL, 'London',     NULL,                 'SE1 1TY',  'United Kingdom', 1, NULL, NULL),
    (4,  'Flat 3, Kingsley Court, Manchester, GREATER MANCHESTER', NULL, NULL,          'Flat 3, Kingsley Court', '45 Wilmslow Road',   NULL, 'Manchester',  'Greater Manchester', 'M20 3BQ',  'United Kingdom', 1, NULL, NULL),
    (5,  'Moorside House, Halifax, WEST YORKSHIRE',               NULL, NULL,           'Moorside House',         'Skircoat Moor Road', NULL, 'Halifax',     'West Yorkshire',     'HX3 0PW',  'United Kingdom', 1, NULL, NULL),
    (6,  '32 Cathedral Road, Cardiff, SOUTH GLAMORGAN',           NULL, NULL,           '32 Cathedral Road',      NULL,                 NULL, 'Cardiff',     'South Glamorgan',    'CF11 9LJ', 'United Kingdom', 1, NULL, NULL),
    (7,  '5 The Paddocks, Wetherby, WEST YORKSHIRE',              NULL, NULL,           '5 The Paddocks',         NULL,                 NULL, 'Wetherby',    'West Yorkshire',     'LS22 6TT', 'United Kingdom', 1, NULL, NULL),
    (8,  '118 Gloucester Road, Bristol',                          NULL, NULL,           '118 Gloucester Road',    'Bishopston',         NULL, 'Bristol',     NULL,                 'BS7 8NP',  'United Kingdom', 1, NULL, NULL),
    (9,  'School of Management, York, NORTH YORKSHIRE',           NULL, NULL,           'School of Management',   'University Way',     'Heslington', 'York', 'North Yorkshire',   'YO10 5DD', 'United Kingdom', 1, NULL, NULL),
    (10, 'Church Street, Keighley, WEST YORKSHIRE',               NULL, 'Rose Cottage', 'Church Street',          'Haworth',            NULL, 'Keighley',    'West Yorkshire',     'BD22 8DR', 'United Kingdom', 1, NULL, NULL),
    (11, '61 Stratford Road, Birmingham, WEST MIDLANDS',          NULL, NULL,           '61 Stratford Road',      'Sparkhill',          NULL, 'Birmingham',  'West Midlands',      'B11 4EA',  'United Kingdom', 1, NULL, NULL),
    (12, '17 rue des Lilas, Lyon',                                NULL, NULL,           '17 rue des Lilas',       NULL,                 NULL, 'Lyon',        NULL,                 '69003',    'France',         3, NULL, NULL),
    (13, '9 Heol y Bont, Aberystwyth, CEREDIGION',                NULL, NULL,           '9 Heol y Bont',          NULL,                 NULL, 'Aberystwyth', 'Ceredigion',         'SY23 1NB', 'United Kingdom', 1, NULL, NULL),
    (14, '3 Wellington Place, Leeds, WEST YORKSHIRE',             NULL, NULL,           '3 Wellington Place',     NULL,                 NULL, 'Leeds',       'West Yorkshire',     'LS1 4AP',  'United Kingdom', 1, NULL, NULL),
    (15, '2 Station Road, Knaresborough, NORTH YORKSHIRE',        NULL, NULL,           '2 Station Road',         NULL,                 NULL, 'Knaresborough', 'North Yorkshire',  'HG5 9AA',  'United Kingdom', 1, NULL, NULL);

-- One main link per owner. Link 2 is Margaret's previous home, closed in 2016.
INSERT INTO individual_loc (ind_loc_ref, individual_ref, differentiator, type, location_ref, valid_from, valid_to,
                            main_location, edit_link, comments) VALUES
    (1,  1,  '', 21, 1,  '2016-07-01 00:00:00', NULL,                  'Y',  1, NULL),
    (2,  1,  '', 21, 15, '2009-03-14 00:00:00', '2016-06-30 00:00:00', NULL, 1, 'Moved to Harrogate.'),
    (3,  2,  '', 21, 2,  '2011-05-20 00:00:00', NULL,                  'Y',  1, NULL),
    (4,  3,  '', 21, 4,  '2017-10-09 00:00:00', NULL,                  'Y',  1, NULL),
    (5,  4,  '', 21, 6,  '2019-08-12 00:00:00', NULL,                  'Y',  1, NULL),
    (6,  5,  '', 21, 7,  '2008-02-01 00:00:00', NULL,                  'Y',  1, NULL),
    (7,  6,  'Term-time address', 21, 8, '2020-09-14 00:00:00', NULL,  'Y',  1, NULL),
    (8,  7,  '', 21, 10, '1998-06-15 00:00:00', NULL,                  'Y',  1, NULL),
    (9,  8,  '', 21, 11, '2014-04-28 00:00:00', NULL,                  'Y',  1, NULL),
    (10, 9,  '', 21, 12, '2018-03-05 00:00:00', NULL,                  'Y',  1, NULL),
    (11, 10, '', 21, 13, '2005-11-21 00:00:00', NULL,                  'Y',  1, NULL);

INSERT INTO organisation_loc (org_loc_ref, organisation_ref, differentiator, type, location_ref, valid_from, valid_to,
                              main_location, edit_link, comments) VALUES
    (1, 1, '', 22, 3,  '2012-01-09 00:00:00', NULL, 'Y', 1, NULL),
    (2, 2, '', 22, 5,  '2006-04-01 00:00:00', NULL, 'Y', 1, NULL),
    (3, 3, '', 22, 9,  '2001-09-01 00:00:00', NULL, 'Y', 1, NULL),
    (4, 4, '', 22, 14, '2017-02-13 00:00:00', NULL, 'Y', 1, NULL);

-- Contacts share their organisation's address: the organisation may edit it (edit_link 1), the contact may not (0).
INSERT INTO contact_loc (cont_loc_ref, contact_ref, differentiator, type, location_ref, valid_from, valid_to,
                         main_location, edit_link, comments) VALUES
    (1, 1, '', 22, 3,  '2015-04-01 00:00:00', NULL, 'Y', 0, NULL),
    (2, 3, '', 22, 5,  '2018-01-08 00:00:00', NULL, 'Y', 0, NULL),
    (3, 6, '', 22, 14, '2019-09-01 00:00:00', NULL, 'Y', 0, NULL);

-- Members 1-10 are the individuals, 11-14 the organisations; account names are the label names.
INSERT INTO member (member_ref, individual_ref, organisation_ref, account_name, invoice_location, receipt_location) VALUES
    (1,  1,    NULL, 'Mrs Thornton',      1,  1),
    (2,  2,    NULL, 'Mr Hughes',         2,  2),
    (3,  3,    NULL, 'Dr Sharma',         4,  4),
    (4,  4,    NULL, 'Ms O''Neill',       6,  6),
    (5,  5,    NULL, 'Mr Fletcher-Brown', 7,  7),
    (6,  6,    NULL, 'Miss Clarke',       8,  8),
    (7,  7,    NULL, 'Prof Whitaker',     10, 10),
    (8,  8,    NULL, 'Mr Iqbal',          11, 11),
    (9,  9,    NULL, 'Mrs Dubois',        12, 12),
    (10, 10,   NULL, 'Mr Evans',          13, 13),
    (11, NULL, 1,    'Hartley & Webb Consulting Ltd',         3,  3),
    (12, NULL, 2,    'Pennine Community Health NHS Trust',    5,  5),
    (13, NULL, 3,    'University of Eastmoor',                9,  9),
    (14, NULL, 4,    'Hartley & Webb Consulting Ltd (Leeds)', 14, 14);

-- ---------------------------------------------------------------------------
-- Telephone numbers and e-mail addresses
-- ---------------------------------------------------------------------------

-- One main number per owner among telephones and one among faxes.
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
    (14, 8,    NULL, 32, '07700', '900789',    NULL,  'Y', NULL,                '2014-04-28 00:00:00', NULL, NULL);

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

-- ---------------------------------------------------------------------------
-- Site settings and labels
-- ---------------------------------------------------------------------------

-- The demo has no postcode-lookup service, so the lookup button stays off. Label-editing mode is off.
INSERT INTO web_config (web_config_ref, global_config, setting, description) VALUES
    (1,  'globalEnablePaf',          'False',     'Show the postcode lookup button and script on the address form'),
    (2,  'globalDisplayAsReadOnly',  '0',         '0: display name computed from the address and read-only; 1: entered on the form'),
    (3,  'globalNewUpdate',          '2',         'Fewer changed address fields than this update in place; more store a new address'),
    (4,  'globalLocationUpdate_23',  '1',         'Billing addresses are always corrected in place'),
    (5,  'globalTelNoDisp',          '0',         '0: one box for code and number; 1: separate boxes'),
    (6,  'globalEmailUpd',           '1',         '1: members may change their e-mail address on update'),
    (7,  'globalTeleUpd',            '1',         '1: members may change their telephone numbers on update'),
    (8,  'globalShowLabel',          'False',     'Label-editing mode'),
    (9,  'globalLabelsMyIPOnly',     'True',      'Limit label-editing mode to one client address'),
    (10, 'globalLablesIPAddress',    '127.0.0.1', 'The client address allowed to edit labels');

-- Address form labels, text set 1.
INSERT INTO web_text (web_text_ref, web_text_area, web_text_label, text_id, web_text) VALUES
    (1,  'General', 'DisplayName',  1, 'Address name:'),
    (2,  'General', 'Display Name', 1, 'Address name:'),
    (3,  'General', 'Address1',     1, 'Address:'),
    (4,  'General', 'Town',         1, 'Town/City:'),
    (5,  'General', 'County',       1, 'County:'),
    (6,  'General', 'PostCode',     1, 'Postcode:'),
    (7,  'General', 'Country',      1, 'Country:'),
    (8,  'General', 'LocType',      1, 'Address type:'),
    (9,  'General', 'MainLocation', 1, 'Main address:'),
    (10, 'General', 'NoCountryList', 1, '[Please choose]');

-- ---------------------------------------------------------------------------
-- E-mail merge
-- ---------------------------------------------------------------------------

INSERT INTO web_mailmerge_group (web_mailmerge_group_ref, group_name, description) VALUES
    (1, 'Member mailings', 'Renewal reminders and event notices to individual members');

INSERT INTO web_mailmerge (web_mailmerge_ref, merge_field, merge_description, merge_sql) VALUES
    (1, '[FIRSTNAME]', 'First name',
        'SELECT i.known_as FROM member m INNER JOIN individual i ON i.individual_ref = m.individual_ref WHERE m.member_ref = [/MEM]'),
    (2, '[SALUTATION]', 'Salutation',
        'SELECT i.salutation FROM member m INNER JOIN individual i ON i.individual_ref = m.individual_ref WHERE m.member_ref = [/MEM]');

INSERT INTO web_mailmerge_permission (web_mailmerge_permission_ref, web_mailmerge_ref, web_mailmerge_group_ref) VALUES
    (1, 1, 1),
    (2, 2, 1);

-- ---------------------------------------------------------------------------
-- Reports
-- ---------------------------------------------------------------------------

INSERT INTO Report (Report_REF, ReportName, ReportFileNameOld, ReportFileNameNew, ASPFileNameOld, ASPFileNameNew,
                    ReportStatus, ContextUser, LastUpdated) VALUES
    (1, 'Members by region', 'members_by_region.rpt', 'members_by_region.rdl', NULL, '../reports/render',
        1, 'Unknown', '2024-01-15 09:30:00');

-- Parameter types: 3 text, 6 date.
INSERT INTO ReportParameterDefinition (ReportParameterDefinition_REF, Report_REF, ParameterName, ParameterPassName,
                                       ParameterDefaultValue, ParameterValueType, ParameterOrder, ParameterPrompt) VALUES
    (1, 1, 'Region',      'Region', 'North East', 3, 1, 'Region'),
    (2, 1, 'Joined from', 'From',   '01/01/2020', 6, 2, 'Members who joined on or after');

INSERT INTO ReportPageInstance (ReportPageInstance_Ref, Report_REF, PageName, PageReport_REF, PageReportStatus,
                                ContextUser, LastUpdated) VALUES
    (1, 1, 'Yorkshire members', 1, 1, 'Unknown', '2024-01-15 09:30:00');

-- Page 1 keeps its own region; the date uses the definition's default.
INSERT INTO ReportParameter (ReportParameter_REF, ParameterName, ParameterValue, ParameterPrompt, ParameterUserDefined,
                             ParameterValueType, ParameterContextRef, ParameterPublic, LastUpdated) VALUES
    (1, 'Region', 'Yorkshire and the Humber', 'Region', 0, 3, 'Unknown', 1, '2024-01-15 09:30:00');

INSERT INTO XrefReportParam (XrefReportParam_REF, ReportPageInstance_Ref, ReportParameterDefinition_REF,
                             ReportParameter_REF, UserContext) VALUES
    (1, 1, 1, 1, 'Unknown');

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
    (1, 1, 'Year 1 (2023/24)', 1);

INSERT INTO cpd_course (course_ref, description, value, valid_to) VALUES
    (1, 'Employment Law Update',  6,   NULL),
    (2, 'Leading Hybrid Teams',   3.5, NULL);

INSERT INTO cpd_object (object_ref, description) VALUES
    (1, 'Keep legal knowledge current'),
    (2, 'Develop leadership skills');

-- Margaret Thornton's programme: still open (no grade yet), one graded period with two course entries.
INSERT INTO ind_programme (ind_prog_ref, individual_ref, programme_ref, value, start_date, end_date, status, grade_ref) VALUES
    (1, 1, 1, 9.5, '2023-04-01 00:00:00', '2026-03-31 00:00:00', 111, NULL);

INSERT INTO ind_period (ind_period_ref, ind_prog_ref, period_ref, value, start_date, end_date, grade_ref) VALUES
    (1, 1, 1, 9.5, '2023-04-01 00:00:00', '2024-03-31 00:00:00', 1);

INSERT INTO ind_cpd (ind_cpd_ref, ind_period_ref, course_ref, value, detail, start_date, end_date) VALUES
    (1, 1, 1, 6,   'One-day seminar in Leeds; notes filed with the HR policy review.', '2023-06-14 00:00:00', '2023-06-14 00:00:00'),
    (2, 1, 2, 3.5, 'Online workshop, two half-day sessions.',                            '2023-11-02 00:00:00', '2023-11-09 00:00:00');

INSERT INTO cpd_source (source_ref, ind_cpd_ref, object_ref) VALUES
    (1, 1, 1),
    (2, 2, 2);
