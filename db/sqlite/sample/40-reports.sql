-- ---------------------------------------------------------------------------
-- Reports
-- ---------------------------------------------------------------------------

INSERT INTO Report (Report_REF, ReportName, ReportFileNameOld, ReportFileNameNew, ASPFileNameOld, ASPFileNameNew,
                    ReportStatus, ContextUser, LastUpdated) VALUES
    (1, 'Members by region', 'members_by_region.rpt', 'members_by_region.rdl', NULL, '../reports/render',
        1, 'Unknown', '2024-01-15 09:30:00');

-- Parameter types: 3 text, 6 date.
INSERT INTO ReportParameterDefinition (ReportParameterDefinition_REF, Report_REF, ParameterName, ParameterPassName,
                                       ParameterDefaultValue, ParameterValueType, ParameterOrder, ParameterPrompt) VALUES
    (1, 1, 'Region',      'Region', 'North East', 3, 1, 'Region'),
    (2, 1, 'Joined from', 'From',   '01/01/2020', 6, 2, 'Members who joined on or after');

INSERT INTO ReportPageInstance (ReportPageInstance_Ref, Report_REF, PageName, PageReport_REF, PageReportStatus,
                                ContextUser, LastUpdated) VALUES
    (1, 1, 'Yorkshire members', 1, 1, 'Unknown', '2024-01-15 09:30:00');

-- Page 1 keeps its own region; the date uses the definition's default.
INSERT INTO ReportParameter (ReportParameter_REF, ParameterName, ParameterValue, ParameterPrompt, ParameterUserDefined,
                             ParameterValueType, ParameterContextRef, ParameterPublic, LastUpdated) VALUES
    (1, 'Region', 'Yorkshire and the Humber', 'Region', 0, 3, 'Unknown', 1, '2024-01-15 09:30:00');

INSERT INTO XrefReportParam (XrefReportParam_REF, ReportPageInstance_Ref, ReportParameterDefinition_REF,
                             ReportParameter_REF, UserContext) VALUES
    (1, 1, 1, 1, 'Unknown');
