-- ---------------------------------------------------------------------------
-- Site settings, labels and name templates
-- ---------------------------------------------------------------------------

-- One site setting by name (globalEnablePaf, globalNewUpdate, ...), its value kept as text.
CREATE TABLE IF NOT EXISTS web_config (
    web_config_ref      INTEGER PRIMARY KEY AUTOINCREMENT,
    global_config       varchar(100) COLLATE quillon_ci NOT NULL,
    setting             varchar(255) COLLATE quillon_ci,
    description         varchar(255) COLLATE quillon_ci
);
CREATE INDEX IF NOT EXISTS ix_web_config_global_config ON web_config (global_config);

-- Label and caption texts by area, label and text set; label-editing mode adds empty rows, duplicates included.
CREATE TABLE IF NOT EXISTS web_text (
    web_text_ref        INTEGER PRIMARY KEY AUTOINCREMENT,
    web_text_area       varchar(50) COLLATE quillon_ci,
    web_text_label      varchar(100) COLLATE quillon_ci,
    text_id             int,
    web_text            varchar(4000) COLLATE quillon_ci
);
CREATE INDEX IF NOT EXISTS ix_web_text_area_label ON web_text (web_text_area, web_text_label, text_id);

-- The settings' and labels' change counter, in its one row: every statement that writes
-- web_config or web_text adds to it, so a site that keeps them in memory reads one
-- number to know whether they changed.
CREATE TABLE IF NOT EXISTS web_change (
    web_change_ref      int NOT NULL PRIMARY KEY,
    changes             bigint NOT NULL
);
INSERT INTO web_change (web_change_ref, changes) SELECT 1, 0 WHERE NOT EXISTS (SELECT 1 FROM web_change);
CREATE TRIGGER IF NOT EXISTS web_config_changed_insert AFTER INSERT ON web_config
    BEGIN UPDATE web_change SET changes = changes + 1; END;
CREATE TRIGGER IF NOT EXISTS web_config_changed_update AFTER UPDATE ON web_config
    BEGIN UPDATE web_change SET changes = changes + 1; END;
CREATE TRIGGER IF NOT EXISTS web_config_changed_delete AFTER DELETE ON web_config
    BEGIN UPDATE web_change SET changes = changes + 1; END;
CREATE TRIGGER IF NOT EXISTS web_text_changed_insert AFTER INSERT ON web_text
    BEGIN UPDATE web_change SET changes = changes + 1; END;
CREATE TRIGGER IF NOT EXISTS web_text_changed_update AFTER UPDATE ON web_text
    BEGIN UPDATE web_change SET changes = changes + 1; END;
CREATE TRIGGER IF NOT EXISTS web_text_changed_delete AFTER DELETE ON web_text
    BEGIN UPDATE web_change SET changes = changes + 1; END;

-- Application profile entries by section and entry; section LabelName holds the person-name templates.
CREATE TABLE IF NOT EXISTS app_profile (
    app_profile_ref     INTEGER PRIMARY KEY AUTOINCREMENT,
    section             varchar(50) COLLATE quillon_ci,
    entry               varchar(50) COLLATE quillon_ci,
    value               varchar(255) COLLATE quillon_ci
);
CREATE INDEX IF NOT EXISTS ix_app_profile_section_entry ON app_profile (section, entry);
