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
