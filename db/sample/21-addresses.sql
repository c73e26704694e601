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
