-- quillon embedded database: tables and indexes.
--
-- Columns are declared with SQL Server type names so that the library's
-- information_schema.columns view reports the same data types the server
-- would. Identity keys are INTEGER PRIMARY KEY AUTOINCREMENT (the rowid), which
-- that view reports as int. Dates are datetime columns holding ISO-8601 text
-- ('YYYY-MM-DD HH:MM:SS[.fff]'), so they compare with getdate() as text.
-- Text columns use COLLATE NOCASE, matching the case-insensitive collation
-- the site's SQL Server database runs with (labels, codes and settings are
-- found whatever their letter case).
-- Owner and lookup columns are plain integers: no foreign key is enforced,
-- link rows and lookups may point at rows that were removed.
-- Every statement can be run again on an existing database.

-- ---------------------------------------------------------------------------
-- Code tables
-- ---------------------------------------------------------------------------

-- Kinds of code list: countries (CTRY), location types (LOCT), telephone types (TELT), e-mail types (EMLT) and the rest.
CREATE TABLE IF NOT EXISTS lookup_type (
    lookup_type_ref     INTEGER PRIMARY KEY AUTOINCREMENT,
    lookup_type_code    varchar(10) COLLATE NOCASE NOT NULL,
    lookup_type_desc    varchar(100) COLLATE NOCASE,
    valid_to            datetime
);
CREATE INDEX IF NOT EXISTS ix_lookup_type_code ON lookup_type (lookup_type_code);

-- One code of a code list; valid_to in the past takes it out of the option lists.
CREATE TABLE IF NOT EXISTS lookup (
    lookup_ref          INTEGER PRIMARY KEY AUTOINCREMENT,
    lookup_type_ref     int NOT NULL,
    lookup_code         varchar(20) COLLATE NOCASE,
    lookup_short_desc   varchar(30) COLLATE NOCASE,
    lookup_full_desc    varchar(100) COLLATE NOCASE,
    valid_from          datetime,
    valid_to            datetime
);
CREATE INDEX IF NOT EXISTS ix_lookup_type_ref ON lookup (lookup_type_ref);
CREATE INDEX IF NOT EXISTS ix_lookup_code ON lookup (lookup_code);
CREATE INDEX IF NOT EXISTS ix_lookup_full_desc ON lookup (lookup_full_desc);

-- ---------------------------------------------------------------------------
-- Contacts
-- ---------------------------------------------------------------------------

-- A person, with the name forms stored at creation (initials, known-as, salutation, label name).
CREATE TABLE IF NOT EXISTS individual (
    individual_ref      INTEGER PRIMARY KEY AUTOINCREMENT,
    individual_status   int,
    title               varchar(40) COLLATE NOCASE,
    forenames           varchar(60) COLLATE NOCASE,
    initials            varchar(20) COLLATE NOCASE,
    surname             varchar(60) COLLATE NOCASE,
    honours             varchar(60) COLLATE NOCASE,
    known_as            varchar(60) COLLATE NOCASE,
    salutation          varchar(100) COLLATE NOCASE,
    label_name          varchar(150) COLLATE NOCASE,
    date_of_birth       datetime,
    gender              char(1) COLLATE NOCASE,
    comments            varchar(2000) COLLATE NOCASE,
    previous_surname    varchar(60) COLLATE NOCASE,
    overseas            char(1) COLLATE NOCASE,
    exclude_direct_m    char(1) COLLATE NOCASE,
    type                int,
    ni_number           varchar(20) COLLATE NOCASE
);
CREATE INDEX IF NOT EXISTS ix_individual_surname ON individual (surname);

-- A company or other body; parent_ref names the head office of a branch.
CREATE TABLE IF NOT EXISTS organisation (
    organisation_ref    INTEGER PRIMARY KEY AUTOINCREMENT,
    type                int,
    company_name        varchar(100) COLLATE NOCASE,
    trading_as          varchar(100) COLLATE NOCASE,
    label_name          varchar(150) COLLATE NOCASE,
    overseas            char(1) COLLATE NOCASE,
    head_office         char(1) COLLATE NOCASE,
    comments            varchar(2000) COLLATE NOCASE,
    status              int,
    exclude_direct_m    char(1) COLLATE NOCASE,
    parent_ref          int,
    head_count          int
);
CREATE INDEX IF NOT EXISTS ix_organisation_company_name ON organisation (company_name);
CREATE INDEX IF NOT EXISTS ix_organisation_parent_ref ON organisation (parent_ref);

-- A person's role at an organisation; main_contact / main_organisation mark the main one of each side.
CREATE TABLE IF NOT EXISTS contact (
    contact_ref         INTEGER PRIMARY KEY AUTOINCREMENT,
    organisation_ref    int,
    individual_ref      int,
    job_title           varchar(100) COLLATE NOCASE,
    display_name        varchar(150) COLLATE NOCASE,
    contact_status      int,
    type                int,
    valid_from          datetime,
    valid_to            datetime,
    main_contact        char(1) COLLATE NOCASE,
    main_organisation   char(1) COLLATE NOCASE,
    exclude_direct_m    char(1) COLLATE NOCASE,
    rank                smallint
);
CREATE INDEX IF NOT EXISTS ix_contact_organisation_ref ON contact (organisation_ref);
CREATE INDEX IF NOT EXISTS ix_contact_individual_ref ON contact (individual_ref);

-- The membership account of an individual or an organisation, with its invoice and receipt addresses.
CREATE TABLE IF NOT EXISTS member (
    member_ref          INTEGER PRIMARY KEY AUTOINCREMENT,
    individual_ref      int,
    organisation_ref    int,
    account_name        varchar(150) COLLATE NOCASE,
    invoice_location    int,
    receipt_location    int
);
CREATE INDEX IF NOT EXISTS ix_member_individual_ref ON member (individual_ref);
CREATE INDEX IF NOT EXISTS ix_member_organisation_ref ON member (organisation_ref);

-- A postal address, stored once and attached to its owners by the three link tables below.
CREATE TABLE IF NOT EXISTS location (
    location_ref        INTEGER PRIMARY KEY AUTOINCREMENT,
    display_name        varchar(200) COLLATE NOCASE,
    building_number     varchar(20) COLLATE NOCASE,
    building_name       varchar(100) COLLATE NOCASE,
    address1            varchar(100) COLLATE NOCASE,
    address2            varchar(100) COLLATE NOCASE,
    address3            varchar(100) COLLATE NOCASE,
    town                varchar(60) COLLATE NOCASE,
    county              varchar(60) COLLATE NOCASE,
    postcode            varchar(15) COLLATE NOCASE,
    country             varchar(60) COLLATE NOCASE,
    country_ref         int,
    region1             int,
    region2             smallint
);
CREATE INDEX IF NOT EXISTS ix_location_postcode ON location (postcode);

-- Link of a location to an individual; edit_link 1 on the one owner allowed to edit a shared location.
CREATE TABLE IF NOT EXISTS individual_loc (
    ind_loc_ref         INTEGER PRIMARY KEY AUTOINCREMENT,
    individual_ref      int,
    differentiator      varchar(100) COLLATE NOCASE,
    type                int,
    location_ref        int,
    valid_from          datetime,
    valid_to            datetime,
    main_location       char(1) COLLATE NOCASE,
    edit_link           tinyint,
    comments            varchar(2000) COLLATE NOCASE
);
CREATE INDEX IF NOT EXISTS ix_individual_loc_individual_ref ON individual_loc (individual_ref);
CREATE INDEX IF NOT EXISTS ix_individual_loc_location_ref ON individual_loc (location_ref);

-- Link of a location to an organisation.
CREATE TABLE IF NOT EXISTS organisation_loc (
    org_loc_ref         INTEGER PRIMARY KEY AUTOINCREMENT,
    organisation_ref    int,
    differentiator      varchar(100) COLLATE NOCASE,
    type                int,
    location_ref        int,
    valid_from          datetime,
    valid_to            datetime,
    main_location       char(1) COLLATE NOCASE,
    edit_link           tinyint,
    comments            varchar(2000) COLLATE NOCASE
);
CREATE INDEX IF NOT EXISTS ix_organisation_loc_organisation_ref ON organisation_loc (organisation_ref);
CREATE INDEX IF NOT EXISTS ix_organisation_loc_location_ref ON organisation_loc (location_ref);

-- Link of a location to a contact (a person's address in a role, usually the organisation's).
CREATE TABLE IF NOT EXISTS contact_loc (
    cont_loc_ref        INTEGER PRIMARY KEY AUTOINCREMENT,
    contact_ref         int,
    differentiator      varchar(100) COLLATE NOCASE,
    type                int,
    location_ref        int,
    valid_from          datetime,
    valid_to            datetime,
    main_location       char(1) COLLATE NOCASE,
    edit_link           tinyint,
    comments            varchar(2000) COLLATE NOCASE
);
CREATE INDEX IF NOT EXISTS ix_contact_loc_contact_ref ON contact_loc (contact_ref);
CREATE INDEX IF NOT EXISTS ix_contact_loc_location_ref ON contact_loc (location_ref);

-- An e-mail or web address of an individual, organisation or contact; type is an EMLT lookup (WWW... codes are web sites).
CREATE TABLE IF NOT EXISTS email (
    email_ref           INTEGER PRIMARY KEY AUTOINCREMENT,
    individual_ref      int,
    organisation_ref    int,
    contact_ref         int,
    type                int,
    email_address       varchar(200) COLLATE NOCASE,
    main_email          char(1) COLLATE NOCASE,
    valid_from          datetime,
    valid_to            datetime,
    comments            varchar(2000) COLLATE NOCASE
);
CREATE INDEX IF NOT EXISTS ix_email_individual_ref ON email (individual_ref);
CREATE INDEX IF NOT EXISTS ix_email_organisation_ref ON email (organisation_ref);
CREATE INDEX IF NOT EXISTS ix_email_contact_ref ON email (contact_ref);
CREATE INDEX IF NOT EXISTS ix_email_address ON email (email_address);

-- A telephone or fax number; type is a TELT lookup (FAX... codes are faxes), one main number per owner and family.
CREATE TABLE IF NOT EXISTS telephone (
    telephone_ref       INTEGER PRIMARY KEY AUTOINCREMENT,
    individual_ref      int,
    organisation_ref    int,
    type                int,
    std_code            varchar(10) COLLATE NOCASE,
    number              varchar(20) COLLATE NOCASE,
    extension           varchar(10) COLLATE NOCASE,
    main_number         char(1) COLLATE NOCASE,
    comments            varchar(2000) COLLATE NOCASE,
    valid_from          datetime,
    valid_to            datetime,
    Contact_Ref         int
);
CREATE INDEX IF NOT EXISTS ix_telephone_individual_ref ON telephone (individual_ref);
CREATE INDEX IF NOT EXISTS ix_telephone_organisation_ref ON telephone (organisation_ref);
CREATE INDEX IF NOT EXISTS ix_telephone_contact_ref ON telephone (Contact_Ref);

-- ---------------------------------------------------------------------------
-- Site settings, labels and name templates
-- ---------------------------------------------------------------------------

-- One site setting by name (globalEnablePaf, globalNewUpdate, ...), its value kept as text.
CREATE TABLE IF NOT EXISTS web_config (
    web_config_ref      INTEGER PRIMARY KEY AUTOINCREMENT,
    global_config       varchar(100) COLLATE NOCASE NOT NULL,
    setting             varchar(255) COLLATE NOCASE,
    description         varchar(255) COLLATE NOCASE
);
CREATE INDEX IF NOT EXISTS ix_web_config_global_config ON web_config (global_config);

-- Label and caption texts by area, label and text set; label-editing mode adds empty rows, duplicates included.
CREATE TABLE IF NOT EXISTS web_text (
    web_text_ref        INTEGER PRIMARY KEY AUTOINCREMENT,
    web_text_area       varchar(50) COLLATE NOCASE,
    web_text_label      varchar(100) COLLATE NOCASE,
    text_id             int,
    web_text            varchar(4000) COLLATE NOCASE
);
CREATE INDEX IF NOT EXISTS ix_web_text_area_label ON web_text (web_text_area, web_text_label, text_id);

-- Application profile entries by section and entry; section LabelName holds the person-name templates.
CREATE TABLE IF NOT EXISTS app_profile (
    app_profile_ref     INTEGER PRIMARY KEY AUTOINCREMENT,
    section             varchar(50) COLLATE NOCASE,
    entry               varchar(50) COLLATE NOCASE,
    value               varchar(255) COLLATE NOCASE
);
CREATE INDEX IF NOT EXISTS ix_app_profile_section_entry ON app_profile (section, entry);

-- ---------------------------------------------------------------------------
-- E-mail merge
-- ---------------------------------------------------------------------------

-- A group of merge fields offered together on one mailing page.
CREATE TABLE IF NOT EXISTS web_mailmerge_group (
    web_mailmerge_group_ref INTEGER PRIMARY KEY AUTOINCREMENT,
    group_name          varchar(100) COLLATE NOCASE,
    description         varchar(255) COLLATE NOCASE
);

-- A merge field: the key written in the e-mail text and the statement computing its value for member [/MEM].
CREATE TABLE IF NOT EXISTS web_mailmerge (
    web_mailmerge_ref   INTEGER PRIMARY KEY AUTOINCREMENT,
    merge_field         varchar(50) COLLATE NOCASE,
    merge_description   varchar(100) COLLATE NOCASE,
    merge_sql           varchar(4000) COLLATE NOCASE
);

-- Which merge group may use which merge field.
CREATE TABLE IF NOT EXISTS web_mailmerge_permission (
    web_mailmerge_permission_ref INTEGER PRIMARY KEY AUTOINCREMENT,
    web_mailmerge_ref   int,
    web_mailmerge_group_ref int
);
CREATE INDEX IF NOT EXISTS ix_web_mailmerge_permission_group ON web_mailmerge_permission (web_mailmerge_group_ref);
CREATE INDEX IF NOT EXISTS ix_web_mailmerge_permission_field ON web_mailmerge_permission (web_mailmerge_ref);

-- ---------------------------------------------------------------------------
-- Reports (read and written only through the usp_ report procedures)
-- ---------------------------------------------------------------------------

-- A report: its names, the page that renders it (ASPFileNameNew) and its status (1 active, 2 paused, 3 deleted).
CREATE TABLE IF NOT EXISTS Report (
    Report_REF          INTEGER PRIMARY KEY AUTOINCREMENT,
    ReportName          varchar(255) COLLATE NOCASE,
    ReportFileNameOld   varchar(255) COLLATE NOCASE,
    ReportFileNameNew   varchar(255) COLLATE NOCASE,
    ASPFileNameOld      varchar(255) COLLATE NOCASE,
    ASPFileNameNew      varchar(255) COLLATE NOCASE,
    ReportStatus        int,
    ContextUser         varchar(255) COLLATE NOCASE,
    LastUpdated         datetime
);

-- A parameter a report asks for: its name, the name it is passed under to the render page, default, type, order, prompt.
CREATE TABLE IF NOT EXISTS ReportParameterDefinition (
    ReportParameterDefinition_REF INTEGER PRIMARY KEY AUTOINCREMENT,
    Report_REF          int,
    ParameterName       varchar(255) COLLATE NOCASE,
    ParameterPassName   varchar(255) COLLATE NOCASE,
    ParameterDefaultValue varchar(255) COLLATE NOCASE,
    ParameterValueType  int,
    ParameterOrder      smallint,
    ParameterPrompt     varchar(255) COLLATE NOCASE
);
CREATE INDEX IF NOT EXISTS ix_ReportParameterDefinition_Report ON ReportParameterDefinition (Report_REF);

-- A saved page of a report; PageReport_REF numbers the pages within their report (1 active ... 4 not configured).
CREATE TABLE IF NOT EXISTS ReportPageInstance (
    ReportPageInstance_Ref INTEGER PRIMARY KEY AUTOINCREMENT,
    Report_REF          int,
    PageName            varchar(255) COLLATE NOCASE,
    PageReport_REF      int,
    PageReportStatus    int,
    ContextUser         varchar(255) COLLATE NOCASE,
    LastUpdated         datetime
);
CREATE INDEX IF NOT EXISTS ix_ReportPageInstance_Report ON ReportPageInstance (Report_REF);

-- A saved parameter value; the cross-reference table says which page instance uses it for which definition.
CREATE TABLE IF NOT EXISTS ReportParameter (
    ReportParameter_REF INTEGER PRIMARY KEY AUTOINCREMENT,
    ParameterName       varchar(255) COLLATE NOCASE,
    ParameterValue      varchar(255) COLLATE NOCASE,
    ParameterPrompt     varchar(255) COLLATE NOCASE,
    ParameterUserDefined bit,
    ParameterValueType  int,
    ParameterContextRef varchar(255) COLLATE NOCASE,
    ParameterPublic     bit,
    LastUpdated         datetime
);

-- Page instance x parameter definition -> saved value, one row per pair.
CREATE TABLE IF NOT EXISTS XrefReportParam (
    XrefReportParam_REF INTEGER PRIMARY KEY AUTOINCREMENT,
    ReportPageInstance_Ref int,
    ReportParameterDefinition_REF int,
    ReportParameter_REF int,
    UserContext         varchar(255) COLLATE NOCASE
);
CREATE INDEX IF NOT EXISTS ix_XrefReportParam_page_def ON XrefReportParam (ReportPageInstance_Ref, ReportParameterDefinition_REF);
CREATE INDEX IF NOT EXISTS ix_XrefReportParam_parameter ON XrefReportParam (ReportParameter_REF);

-- Bodies of the report procedures, installed from procedures.sql and run by name with @Parameters.
CREATE TABLE IF NOT EXISTS sql_procedure (
    sql_procedure_ref   INTEGER PRIMARY KEY AUTOINCREMENT,
    procedure_name      varchar(128) COLLATE NOCASE NOT NULL,
    procedure_body      varchar(8000) COLLATE NOCASE
);
CREATE UNIQUE INDEX IF NOT EXISTS ux_sql_procedure_name ON sql_procedure (procedure_name);

-- ---------------------------------------------------------------------------
-- Continuing professional development (CPD)
-- ---------------------------------------------------------------------------

-- A CPD programme members can follow; unit is a CPDU lookup (hours, points).
CREATE TABLE IF NOT EXISTS cpd_programme (
    programme_ref       INTEGER PRIMARY KEY AUTOINCREMENT,
    description         varchar(255) COLLATE NOCASE,
    unit                int,
    valid_from          datetime,
    valid_to            datetime
);

-- A grade a programme or period can be awarded; grade_lookup_ref is a CPDG lookup holding its name.
CREATE TABLE IF NOT EXISTS cpd_grade (
    grade_ref           INTEGER PRIMARY KEY AUTOINCREMENT,
    programme_ref       int,
    grade_lookup_ref    int
);
CREATE INDEX IF NOT EXISTS ix_cpd_grade_programme ON cpd_grade (programme_ref);

-- A period of a programme (for example one year of a three-year scheme).
CREATE TABLE IF NOT EXISTS cpd_period (
    period_ref          INTEGER PRIMARY KEY AUTOINCREMENT,
    programme_ref       int,
    description         varchar(255) COLLATE NOCASE,
    period_order        smallint
);
CREATE INDEX IF NOT EXISTS ix_cpd_period_programme ON cpd_period (programme_ref);

-- A course or activity that counts towards CPD, with its usual value.
CREATE TABLE IF NOT EXISTS cpd_course (
    course_ref          INTEGER PRIMARY KEY AUTOINCREMENT,
    description         varchar(255) COLLATE NOCASE,
    value               decimal(9,2),
    valid_to            datetime
);

-- A learning objective a course entry serves.
CREATE TABLE IF NOT EXISTS cpd_object (
    object_ref          INTEGER PRIMARY KEY AUTOINCREMENT,
    description         varchar(255) COLLATE NOCASE
);

-- A person's enrolment on a programme: dates, value achieved, status (CPDS lookup) and grade.
CREATE TABLE IF NOT EXISTS ind_programme (
    ind_prog_ref        INTEGER PRIMARY KEY AUTOINCREMENT,
    individual_ref      int,
    programme_ref       int,
    value               decimal(9,2),
    start_date          datetime,
    end_date            datetime,
    status              int,
    grade_ref           int
);
CREATE INDEX IF NOT EXISTS ix_ind_programme_individual ON ind_programme (individual_ref);

-- A person's period within their programme.
CREATE TABLE IF NOT EXISTS ind_period (
    ind_period_ref      INTEGER PRIMARY KEY AUTOINCREMENT,
    ind_prog_ref        int,
    period_ref          int,
    value               decimal(9,2),
    start_date          datetime,
    end_date            datetime,
    grade_ref           int
);
CREATE INDEX IF NOT EXISTS ix_ind_period_programme ON ind_period (ind_prog_ref);

-- A course entry in a person's period: value claimed, dates and the person's own notes (detail).
CREATE TABLE IF NOT EXISTS ind_cpd (
    ind_cpd_ref         INTEGER PRIMARY KEY AUTOINCREMENT,
    ind_period_ref      int,
    course_ref          int,
    value               decimal(9,2),
    detail              varchar(2000) COLLATE NOCASE,
    start_date          datetime,
    end_date            datetime
);
CREATE INDEX IF NOT EXISTS ix_ind_cpd_period ON ind_cpd (ind_period_ref);

-- The objectives a course entry was taken for (several rows per entry are allowed).
CREATE TABLE IF NOT EXISTS cpd_source (
    source_ref          INTEGER PRIMARY KEY AUTOINCREMENT,
    ind_cpd_ref         int,
    object_ref          int
);
CREATE INDEX IF NOT EXISTS ix_cpd_source_ind_cpd ON cpd_source (ind_cpd_ref);
