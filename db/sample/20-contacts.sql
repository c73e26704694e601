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
