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

-- A saved page of a report; PageReport_REF numbers the pages within their report; PageReportStatus 1 active ... 4 not configured.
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

-- Page instance x parameter definition -> saved value, one row per pair (the procedure that writes it replaces the pair's row).
CREATE TABLE IF NOT EXISTS XrefReportParam (
    XrefReportParam_REF INTEGER PRIMARY KEY AUTOINCREMENT,
    ReportPageInstance_Ref int,
    ReportParameterDefinition_REF int,
    ReportParameter_REF int,
    UserContext         varchar(255) COLLATE NOCASE
);
CREATE UNIQUE INDEX IF NOT EXISTS ux_XrefReportParam_page_def ON XrefReportParam (ReportPageInstance_Ref, ReportParameterDefinition_REF);
CREATE INDEX IF NOT EXISTS ix_XrefReportParam_parameter ON XrefReportParam (ReportParameter_REF);
