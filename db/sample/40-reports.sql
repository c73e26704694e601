-- ---------------------------------------------------------------------------
-- Reports
-- ---------------------------------------------------------------------------

-- Each report names its render page, which the demo site serves: it checks the address's checksums.
INSERT INTO Report (Report_REF, ReportName, ReportFileNameOld, ReportFileNameNew, ASPFileNameOld, ASPFileNameNew,
                    ReportStatus, ContextUser, LastUpdated) VALUES
    (1, 'Members by region', 'members_by_region.rpt', 'members_by_region.rdl', NULL,
        '/reports/render/members-by-region', 1, 'Unknown', '2024-01-15 09:30:00'),
    (2, 'Subscriptions due', 'subscriptions_due.rpt', 'subscriptions_due.rdl', NULL,
        '/reports/render/subscriptions-due', 1, 'Unknown', '2024-02-01 14:00:00');

-- Parameter types: 1 number, 3 text, 6 date.
INSERT INTO ReportParameterDefinition (ReportParameterDefinition_REF, Report_REF, ParameterName, ParameterPassName,
                                       ParameterDefaultValue, ParameterValueType, ParameterOrder, ParameterPrompt) VALUES
    (1, 1, 'Region',         'Region',  'Yorkshire and the Humber', 3, 1, 'Region'),
    (2, 1, 'Joined from',    'From',    '01/01/2000', 6, 2, 'Members who joined on or after'),
    (3, 1, 'Minimum years',  'Years',   '0',          1, 3, 'Years of membership, at least'),
    (4, 2, 'Due before',     'DueBy',   '31/03/2024', 6, 1, 'Subscriptions due before'),
    (5, 2, 'Grade',          'Grade',   'Member',     3, 2, 'Membership grade'),
    (6, 2, 'Minimum amount', 'Amount',  '25',         1, 3, 'Amount due, at least (GBP)');

INSERT INTO ReportPageInstance (ReportPageInstance_Ref, Report_REF, PageName, PageReport_REF, PageReportStatus,
                                ContextUser, LastUpdated) VALUES
    (1, 1, 'Yorkshire members',     1, 1, 'Unknown', '2024-01-15 09:30:00'),
    (2, 1, 'Long-standing members', 2, 1, 'Unknown', '2024-01-20 11:00:00'),
    (3, 2, 'Fellows, first quarter', 1, 1, 'Unknown', '2024-02-01 14:00:00');

-- Page 1 keeps its own region (its date and years use the definitions' defaults); page 2
-- its own years and date; page 3 every value of its report. Each finds sample members:
-- page 1 five in Yorkshire since 2000, page 2 those there for 25 years or more (Prof
-- Whitaker from 1998, the University of Eastmoor from 2001, as the years pass), page 3
-- Mrs Thornton's fellowship falling due in March.
INSERT INTO ReportParameter (ReportParameter_REF, ParameterName, ParameterValue, ParameterPrompt, ParameterUserDefined,
                             ParameterValueType, ParameterContextRef, ParameterPublic, LastUpdated) VALUES
    (1, 'Region',         'Yorkshire and the Humber', 'Region', FALSE, 3, 'Unknown', TRUE, '2024-01-15 09:30:00'),
    (2, 'Joined from',    '01/01/1990', 'Members who joined on or after', FALSE, 6, 'Unknown', TRUE, '2024-01-20 11:00:00'),
    (3, 'Minimum years',  '25',         'Years of membership, at least',  FALSE, 1, 'Unknown', TRUE, '2024-01-20 11:00:00'),
    (4, 'Due before',     '31/03/2024', 'Subscriptions due before',       FALSE, 6, 'Unknown', FALSE, '2024-02-01 14:00:00'),
    (5, 'Grade',          'Fellow',     'Membership grade',               FALSE, 3, 'Unknown', FALSE, '2024-02-01 14:00:00'),
    (6, 'Minimum amount', '120.5',      'Amount due, at least (GBP)',     FALSE, 1, 'Unknown', FALSE, '2024-02-01 14:00:00');

INSERT INTO XrefReportParam (XrefReportParam_REF, ReportPageInstance_Ref, ReportParameterDefinition_REF,
                             ReportParameter_REF, UserContext) VALUES
    (1, 1, 1, 1, 'Unknown'),
    (2, 2, 2, 2, 'Unknown'),
    (3, 2, 3, 3, 'Unknown'),
    (4, 3, 4, 4, 'Unknown'),
    (5, 3, 5, 5, 'Unknown'),
    (6, 3, 6, 6, 'Unknown');
