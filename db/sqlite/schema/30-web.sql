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

-- Application profile entries by section and entry; section LabelName holds the person-name templates.
CREATE TABLE IF NOT EXISTS app_profile (
    app_profile_ref     INTEGER PRIMARY KEY AUTOINCREMENT,
    section             varchar(50) COLLATE quillon_ci,
    entry               varchar(50) COLLATE quillon_ci,
    value               varchar(255) COLLATE quillon_ci
);
CREATE INDEX IF NOT EXISTS ix_app_profile_section_entry ON app_profile (section, entry);
