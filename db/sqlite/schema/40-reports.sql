-- ---------------------------------------------------------------------------
-- Reports (read and written only through the usp_ report procedures)
-- ---------------------------------------------------------------------------

-- A report: its names, the page that renders it (ASPFileNameNew) and its status (1 active, 2 paused, 3 deleted).
CREATE TABLE IF NOT EXISTS Report (
    Report_REF          INTEGER PRIMARY KEY AUTOINCREMENT,
    ReportName          varchar(255) COLLATE quillon_ci,
    ReportFileNameOld   varchar(255) COLLATE quillon_ci,
    ReportFileNameNew   varchar(255) COLLATE quillon_ci,
    ASPFileNameOld      varchar(255) COLLATE quillon_ci,
    ASPFileNameNew      varchar(255) COLLATE quillon_ci,
    ReportStatus        int,
    ContextUser         varchar(255) COLLATE quillon_ci,
    LastUpdated         datetime
);

-- A parameter a report asks for: its name, the name it is passed under to the render page, default, type, order, prompt.
CREATE TABLE IF NOT EXISTS ReportParameterDefinition (
    ReportParameterDefinition_REF INTEGER PRIMARY KEY AUTOINCREMENT,
    Report_REF          int,
    ParameterName       varchar(255) COLLATE quillon_ci,
    ParameterPassName   varchar(255) COLLATE quillon_ci,
    ParameterDefaultValue varchar(255) COLLATE quillon_ci,
    ParameterValueType  int,
    ParameterOrder      smallint,
    ParameterPrompt     varchar(255) COLLATE quillon_ci
);
CREATE INDEX IF NOT EXISTS ix_ReportParameterDefinition_Report ON ReportParameterDefinition (Report_REF);

-- A saved page of a report; PageReport_REF numbers the pages within their report; PageReportStatus 1 active ... 4 not configured.
CREATE TABLE IF NOT EXISTS ReportPageInstance (
    ReportPageInstance_Ref INTEGER PRIMARY KEY AUTOINCREMENT,
    Report_REF          int,
    PageName            varchar(255) COLLATE quillon_ci,
    PageReport_REF      int,
    PageReportStatus    int,
    ContextUser         varchar(255) COLLATE quillon_ci,
    LastUpdated         datetime
);
CREATE INDEX IF NOT EXISTS ix_ReportPageInstance_Report ON ReportPageInstance (Report_REF);

-- A saved parameter value; the cross-reference table says which page instance uses it for which definition.
CREATE TABLE IF NOT EXISTS ReportParameter (
    ReportParameter_REF INTEGER PRIMARY KEY AUTOINCREMENT,
    ParameterName       varchar(255) COLLATE quillon_ci,
    ParameterValue      varchar(255) COLLATE quillon_ci,
    ParameterPrompt     varchar(255) COLLATE quillon_ci,
    ParameterUserDefined bit,
    ParameterValueType  int,
    ParameterContextRef varchar(255) COLLATE quillon_ci,
    ParameterPublic     bit,
    LastUpdated         datetime
);

-- Page instance x parameter definition -> saved value, one row per pair (the procedure that writes it replaces the pair's row).
CREATE TABLE IF NOT EXISTS XrefReportParam (
    XrefReportParam_REF INTEGER PRIMARY KEY AUTOINCREMENT,
    ReportPageInstance_Ref int,
    ReportParameterDefinition_REF int,
    ReportParameter_REF int,
    UserContext         varchar(255) COLLATE quillon_ci
);
CREATE UNIQUE INDEX IF NOT EXISTS ux_XrefReportParam_page_def ON XrefReportParam (ReportPageInstance_Ref, ReportParameterDefinition_REF);
CREATE INDEX IF NOT EXISTS ix_XrefReportParam_parameter ON XrefReportParam (ReportParameter_REF);
