-- ---------------------------------------------------------------------------
-- E-mail merge
-- ---------------------------------------------------------------------------

-- Two mailing pages: one to members who are people, one to member organisations.
INSERT INTO web_mailmerge_group (web_mailmerge_group_ref, group_name, description) VALUES
    (1, 'Member mailings',       'Renewal reminders and event notices to individual members'),
    (2, 'Organisation mailings', 'Notices to member organisations');

-- Each statement computes one value for the member [/MEM]. Company name and job title
-- come from the person's current main role, so they find nothing for members without
-- one (Mrs Thornton, Miss Clarke, Mr Iqbal, Mrs Dubois, Mr Evans); honours are held by
-- three members only.
INSERT INTO web_mailmerge (web_mailmerge_ref, merge_field, merge_description, merge_sql) VALUES
    (1, '[FIRSTNAME]', 'First name',
        'SELECT i.known_as FROM member m INNER JOIN individual i ON i.individual_ref = m.individual_ref WHERE m.member_ref = [/MEM]'),
    (2, '[SALUTATION]', 'Salutation',
        'SELECT i.salutation FROM member m INNER JOIN individual i ON i.individual_ref = m.individual_ref WHERE m.member_ref = [/MEM]'),
    (3, '[FORENAMES]', 'Forenames',
        'SELECT i.forenames FROM member m INNER JOIN individual i ON i.individual_ref = m.individual_ref WHERE m.member_ref = [/MEM]'),
    (4, '[SURNAME]', 'Surname',
        'SELECT i.surname FROM member m INNER JOIN individual i ON i.individual_ref = m.individual_ref WHERE m.member_ref = [/MEM]'),
    (5, '[MEMBERNO]', 'Member number',
        'SELECT m.member_ref FROM member m WHERE m.member_ref = [/MEM]'),
    (6, '[COMPANY]', 'Company name',
        'SELECT o.company_name FROM member m INNER JOIN organisation o ON o.organisation_ref = m.organisation_ref WHERE m.member_ref = [/MEM] UNION ALL SELECT o.company_name FROM member m INNER JOIN contact c ON c.individual_ref = m.individual_ref INNER JOIN organisation o ON o.organisation_ref = c.organisation_ref WHERE m.member_ref = [/MEM] AND c.valid_to IS NULL AND c.main_organisation = ''Y'''),
    (7, '[JOBTITLE]', 'Job title',
        'SELECT c.job_title FROM member m INNER JOIN contact c ON c.individual_ref = m.individual_ref WHERE m.member_ref = [/MEM] AND c.valid_to IS NULL AND c.main_organisation = ''Y'''),
    (8, '[HONOURS]', 'Honours',
        'SELECT i.honours FROM member m INNER JOIN individual i ON i.individual_ref = m.individual_ref WHERE m.member_ref = [/MEM]'),
    (9, '[ACCOUNT]', 'Account name',
        'SELECT m.account_name FROM member m WHERE m.member_ref = [/MEM]');

INSERT INTO web_mailmerge_permission (web_mailmerge_permission_ref, web_mailmerge_ref, web_mailmerge_group_ref) VALUES
    (1, 1, 1),
    (2, 2, 1),
    (3, 3, 1),
    (4, 4, 1),
    (5, 5, 1),
    (6, 6, 1),
    (7, 7, 1),
    (8, 8, 1),
    (9, 6, 2),
    (10, 5, 2),
    (11, 9, 2);

-- The editor's labels of two fields; the others show their descriptions.
INSERT INTO web_text (web_text_ref, web_text_area, web_text_label, text_id, web_text) VALUES
    (501, 'MailMerge', '[FIRSTNAME]', 1, 'First name (as known)'),
    (502, 'MailMerge', '[MEMBERNO]',  1, 'Membership number');
