-- ---------------------------------------------------------------------------
-- Contacts
-- ---------------------------------------------------------------------------

-- A person, with the name forms stored at creation (initials, known-as, salutation, label name).
CREATE TABLE IF NOT EXISTS individual (
    individual_ref      INTEGER PRIMARY KEY AUTOINCREMENT,
    individual_status   int,
    title               varchar(40) COLLATE quillon_ci,
    forenames           varchar(60) COLLATE quillon_ci,
    initials            varchar(20) COLLATE quillon_ci,
    surname             varchar(60) COLLATE quillon_ci,
    honours             varchar(60) COLLATE quillon_ci,
    known_as            varchar(60) COLLATE quillon_ci,
    salutation          varchar(100) COLLATE quillon_ci,
    label_name          varchar(150) COLLATE quillon_ci,
    date_of_birth       datetime,
    gender              char(1) COLLATE quillon_ci,
    comments            varchar(2000) COLLATE quillon_ci,
    previous_surname    varchar(60) COLLATE quillon_ci,
    overseas            char(1) COLLATE quillon_ci,
    exclude_direct_m    char(1) COLLATE quillon_ci,
    type                int,
    ni_number           varchar(20) COLLATE quillon_ci
);
CREATE INDEX IF NOT EXISTS ix_individual_surname ON individual (surname);

-- A company or other body; parent_ref names the head office of a branch.
CREATE TABLE IF NOT EXISTS organisation (
    organisation_ref    INTEGER PRIMARY KEY AUTOINCREMENT,
    type                int,
    company_name        varchar(100) COLLATE quillon_ci,
    trading_as          varchar(100) COLLATE quillon_ci,
    label_name          varchar(150) COLLATE quillon_ci,
    overseas            char(1) COLLATE quillon_ci,
    head_office         char(1) COLLATE quillon_ci,
    comments            varchar(2000) COLLATE quillon_ci,
    status              int,
    exclude_direct_m    char(1) COLLATE quillon_ci,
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
    job_title           varchar(100) COLLATE quillon_ci,
    display_name        varchar(150) COLLATE quillon_ci,
    contact_status      int,
    type                int,
    valid_from          datetime,
    valid_to            datetime,
    main_contact        char(1) COLLATE quillon_ci,
    main_organisation   char(1) COLLATE quillon_ci,
    exclude_direct_m    char(1) COLLATE quillon_ci,
    rank                smallint
);
CREATE INDEX IF NOT EXISTS ix_contact_organisation_ref ON contact (organisation_ref);
CREATE INDEX IF NOT EXISTS ix_contact_individual_ref ON contact (individual_ref);

-- The membership account of an individual or an organisation, with its invoice and receipt addresses.
CREATE TABLE IF NOT EXISTS member (
    member_ref          INTEGER PRIMARY KEY AUTOINCREMENT,
    individual_ref      int,
    organisation_ref    int,
    account_name        varchar(150) COLLATE quillon_ci,
    invoice_location    int,
    receipt_location    int
);
CREATE INDEX IF NOT EXISTS ix_member_individual_ref ON member (individual_ref);
CREATE INDEX IF NOT EXISTS ix_member_organisation_ref ON member (organisation_ref);

-- A postal address, stored once and attached to its owners by the three link tables below.
CREATE TABLE IF NOT EXISTS location (
    location_ref        INTEGER PRIMARY KEY AUTOINCREMENT,
    display_name        varchar(200) COLLATE quillon_ci,
    building_number     varchar(20) COLLATE quillon_ci,
    building_name       varchar(100) COLLATE quillon_ci,
    address1            varchar(100) COLLATE quillon_ci,
    address2            varchar(100) COLLATE quillon_ci,
    address3            varchar(100) COLLATE quillon_ci,
    town                varchar(60) COLLATE quillon_ci,
    county              varchar(60) COLLATE quillon_ci,
    postcode            varchar(15) COLLATE quillon_ci,
    country             varchar(60) COLLATE quillon_ci,
    country_ref         int,
    region1             int,
    region2             smallint
);
CREATE INDEX IF NOT EXISTS ix_location_postcode ON location (postcode);

-- Link of a location to an individual; edit_link 1 on the one owner allowed to edit a shared location.
CREATE TABLE IF NOT EXISTS individual_loc (
    ind_loc_ref         INTEGER PRIMARY KEY AUTOINCREMENT,
    individual_ref      int,
    differentiator      varchar(100) COLLATE quillon_ci,
    type                int,
    location_ref        int,
    valid_from          datetime,
    valid_to            datetime,
    main_location       char(1) COLLATE quillon_ci,
    edit_link           tinyint,
    comments            varchar(2000) COLLATE quillon_ci
);
CREATE INDEX IF NOT EXISTS ix_individual_loc_individual_ref ON individual_loc (individual_ref);
-- An owner's main marker is counted and cleared through this index, however long its address history.
CREATE INDEX IF NOT EXISTS ix_individual_loc_main ON individual_loc (individual_ref, main_location);
CREATE INDEX IF NOT EXISTS ix_individual_loc_location_ref ON individual_loc (location_ref);

-- Link of a location to an organisation.
CREATE TABLE IF NOT EXISTS organisation_loc (
    org_loc_ref         INTEGER PRIMARY KEY AUTOINCREMENT,
    organisation_ref    int,
    differentiator      varchar(100) COLLATE quillon_ci,
    type                int,
    location_ref        int,
    valid_from          datetime,
    valid_to            datetime,
    main_location       char(1) COLLATE quillon_ci,
    edit_link           tinyint,
    comments            varchar(2000) COLLATE quillon_ci
);
CREATE INDEX IF NOT EXISTS ix_organisation_loc_organisation_ref ON organisation_loc (organisation_ref);
CREATE INDEX IF NOT EXISTS ix_organisation_loc_main ON organisation_loc (organisation_ref, main_location);
CREATE INDEX IF NOT EXISTS ix_organisation_loc_location_ref ON organisation_loc (location_ref);

-- Link of a location to a contact (a person's address in a role, usually the organisation's).
CREATE TABLE IF NOT EXISTS contact_loc (
    cont_loc_ref        INTEGER PRIMARY KEY AUTOINCREMENT,
    contact_ref         int,
    differentiator      varchar(100) COLLATE quillon_ci,
    type                int,
    location_ref        int,
    valid_from          datetime,
    valid_to            datetime,
    main_location       char(1) COLLATE quillon_ci,
    edit_link           tinyint,
    comments            varchar(2000) COLLATE quillon_ci
);
CREATE INDEX IF NOT EXISTS ix_contact_loc_contact_ref ON contact_loc (contact_ref);
CREATE INDEX IF NOT EXISTS ix_contact_loc_main ON contact_loc (contact_ref, main_location);
CREATE INDEX IF NOT EXISTS ix_contact_loc_location_ref ON contact_loc (location_ref);

-- An e-mail or web address of an individual, organisation or contact; type is an EMLT lookup (WWW... codes are web sites).
CREATE TABLE IF NOT EXISTS email (
    email_ref           INTEGER PRIMARY KEY AUTOINCREMENT,
    individual_ref      int,
    organisation_ref    int,
    contact_ref         int,
    type                int,
    email_address       varchar(200) COLLATE quillon_ci,
    main_email          char(1) COLLATE quillon_ci,
    valid_from          datetime,
    valid_to            datetime,
    comments            varchar(2000) COLLATE quillon_ci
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
    std_code            varchar(10) COLLATE quillon_ci,
    number              varchar(20) COLLATE quillon_ci,
    extension           varchar(10) COLLATE quillon_ci,
    main_number         char(1) COLLATE quillon_ci,
    comments            varchar(2000) COLLATE quillon_ci,
    valid_from          datetime,
    valid_to            datetime,
    Contact_Ref         int
);
CREATE INDEX IF NOT EXISTS ix_telephone_individual_ref ON telephone (individual_ref);
CREATE INDEX IF NOT EXISTS ix_telephone_organisation_ref ON telephone (organisation_ref);
CREATE INDEX IF NOT EXISTS ix_telephone_contact_ref ON telephone (Contact_Ref);

-- A duplicate search before a new member is stored compares a person's surname and forenames together (besides the
-- company name, postcode and e-mail address indexed above): one index answers both names.
CREATE INDEX IF NOT EXISTS ix_individual_surname_forenames ON individual (surname, forenames);
-- The members and organisations lists search a forename, and sort by it, with the surname after it; they find a
-- postcode typed with or without its space, in either case, by its compact form; a sort by town reads the addresses
-- in the order of their town (the surname, company name and e-mail address searches use the indexes above, which
-- compare as their columns do).
CREATE INDEX IF NOT EXISTS ix_individual_forenames_surname ON individual (forenames, surname);
CREATE INDEX IF NOT EXISTS ix_location_postcode_compact ON location ((replace(upper(postcode), ' ', '')));
CREATE INDEX IF NOT EXISTS ix_location_town ON location (town);
