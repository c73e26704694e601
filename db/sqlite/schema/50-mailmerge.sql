-- ---------------------------------------------------------------------------
-- E-mail merge
-- ---------------------------------------------------------------------------

-- A group of merge fields offered together on one mailing page.
CREATE TABLE IF NOT EXISTS web_mailmerge_group (
    web_mailmerge_group_ref INTEGER PRIMARY KEY AUTOINCREMENT,
    group_name          varchar(100) COLLATE quillon_ci,
    description         varchar(255) COLLATE quillon_ci
);

-- A merge field: the key written in the e-mail text and the statement computing its value for member [/MEM].
CREATE TABLE IF NOT EXISTS web_mailmerge (
    web_mailmerge_ref   INTEGER PRIMARY KEY AUTOINCREMENT,
    merge_field         varchar(50) COLLATE quillon_ci,
    merge_description   varchar(100) COLLATE quillon_ci,
    merge_sql           varchar(4000) COLLATE quillon_ci
);

-- Which merge group may use which merge field.
CREATE TABLE IF NOT EXISTS web_mailmerge_permission (
    web_mailmerge_permission_ref INTEGER PRIMARY KEY AUTOINCREMENT,
    web_mailmerge_ref   int,
    web_mailmerge_group_ref int
);
CREATE INDEX IF NOT EXISTS ix_web_mailmerge_permission_group ON web_mailmerge_permission (web_mailmerge_group_ref);
CREATE INDEX IF NOT EXISTS ix_web_mailmerge_permission_field ON web_mailmerge_permission (web_mailmerge_ref);
