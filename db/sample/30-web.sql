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
