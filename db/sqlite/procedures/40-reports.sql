-- quillon embedded database: report procedures.
--
-- The report classes call stored procedures (usp_getReportPropsFromReportRef,
-- usp_insertNewPageInstance, usp_updateXrefReportParamTable, ...). On the
-- embedded database those procedures are data, not code: their bodies are
-- kept in the files of this folder as SQL text with named @Parameters, stored in the
-- sql_procedure table and installed together with the schema. The return
-- value of a procedure is read from its body's result.
--
-- Each procedure starts at a line "-- procedure: NAME" and ends at a line
-- "-- end". A result row whose columns all name output parameters (or
-- RETURN_VALUE) sets them instead of being returned.
--
-- The report classes hand over every text with its single quotes doubled (O''Brien).
-- These procedures store and return texts in display form: each pair of quotes is
-- read back as one (replace(x, '''''', '''') does that, left to right), so a name
-- with a quote comes back as it was set, however often it is saved and loaded.

-- procedure: usp_getReportPropsFromReportRef
SELECT ReportName, ReportFileNameOld, ReportFileNameNew, ReportStatus, ASPFileNameNew
  FROM Report WHERE Report_REF = @ReportRef;
-- end

-- Page instances in page order.
-- procedure: usp_getReportPageInstsRefFromReportRef
SELECT ReportPageInstance_Ref FROM ReportPageInstance WHERE Report_REF = @ReportRef
 ORDER BY PageReport_REF, ReportPageInstance_Ref;
-- end

-- Definitions in parameter order.
-- procedure: usp_getReportDefParamPropsFromReportRef
SELECT ReportParameterDefinition_REF, Report_REF, ParameterPassName AS parameterpassname,
       ParameterName AS Parametername, ParameterDefaultValue, ParameterValueType, ParameterOrder, ParameterPrompt
  FROM ReportParameterDefinition WHERE Report_REF = @ReportRef
 ORDER BY ParameterOrder, ReportParameterDefinition_REF;
-- end

-- The highest page number of the report, 0 when it has no page yet (never Null).
-- procedure: usp_getnextPageInstanceRefFromReportRef
SELECT coalesce(max(PageReport_REF), 0) AS maxPageReport_Ref FROM ReportPageInstance WHERE Report_REF = @ReportRef;
-- end

-- procedure: usp_updateReport
UPDATE Report SET ReportName = replace(@ReportName, '''''', ''''), ReportStatus = @ReportStatus,
       ContextUser = replace(@ContextUser, '''''', ''''), LastUpdated = getdate()
 WHERE Report_REF = @ReportRef;
-- end

-- procedure: usp_getReportPageInstanceFromRptPgInstanceRef
SELECT Report_REF, PageName, PageReport_REF, PageReportStatus
  FROM ReportPageInstance WHERE ReportPageInstance_Ref = @PageInstanceRef;
-- end

-- procedure: usp_updateReportPageInstance
UPDATE ReportPageInstance SET PageName = replace(@PageName, '''''', ''''), PageReport_REF = @PageReportRef,
       PageReportStatus = @PageReportStatus, ContextUser = replace(@ContextUser, '''''', ''''),
       LastUpdated = getdate()
 WHERE ReportPageInstance_Ref = @ReportPageInstanceRef;
-- end

-- The caller passes no state: a new page instance is active (1).
-- procedure: usp_insertNewPageInstance
INSERT INTO ReportPageInstance (Report_REF, PageName, PageReport_REF, PageReportStatus, ContextUser, LastUpdated)
VALUES (@ReportRef, replace(@PageName, '''''', ''''), @PageReportRef, 1, replace(@ContextUser, '''''', ''''),
        getdate());
SELECT SCOPE_IDENTITY() AS RETURN_VALUE;
-- end

-- Each definition of the report with its default.
-- procedure: usp_getReportDefRefsFromReportRef
SELECT ReportParameterDefinition_REF, ParameterName, ParameterDefaultValue, ParameterPrompt, ParameterValueType
  FROM ReportParameterDefinition WHERE Report_REF = @ReportRef
 ORDER BY ParameterOrder, ReportParameterDefinition_REF;
-- end

-- The values saved for a page instance, in the order of their definitions (a value
-- whose definition is gone comes last).
-- procedure: usp_getReportParameterPropsFromPageInstanceRef
SELECT x.ReportParameterDefinition_REF, p.ParameterUserDefined AS rpParameterUserDefined,
       p.ParameterName AS rpParametername, p.ParameterValue AS rpparametervalue, p.ParameterPrompt,
       p.ParameterValueType AS rpparameterValueType, p.ReportParameter_REF AS reportparameter_REF,
       p.ParameterPublic AS parameterpublic
  FROM XrefReportParam x
  JOIN ReportParameter p ON p.ReportParameter_REF = x.ReportParameter_REF
  LEFT JOIN ReportParameterDefinition d ON d.ReportParameterDefinition_REF = x.ReportParameterDefinition_REF
 WHERE x.ReportPageInstance_Ref = @PageInstanceRef
 ORDER BY d.ReportParameterDefinition_REF IS NULL, d.ParameterOrder, x.ReportParameterDefinition_REF;
-- end

-- procedure: usp_getReportDefParamPropsFromReportDefRef
SELECT ParameterName, ParameterPassName, ParameterDefaultValue, ParameterValueType, ParameterOrder, ParameterPrompt
  FROM ReportParameterDefinition WHERE ReportParameterDefinition_REF = @ParameterDefinitionRef;
-- end

-- procedure: usp_updateReportParameter
UPDATE ReportParameter SET ParameterName = replace(@ParameterName, '''''', ''''),
       ParameterValue = replace(@ParameterValue, '''''', ''''),
       ParameterPrompt = replace(@ParameterPrompt, '''''', ''''), ParameterUserDefined = @ParameterUserDefined,
       ParameterValueType = @ParameterValueType,
       ParameterContextRef = replace(@ParameterContextRef, '''''', ''''), ParameterPublic = @ParameterPublic,
       LastUpdated = getdate()
 WHERE ReportParameter_REF = @ParameterRef;
-- end

-- procedure: usp_insertNewReportParameter
INSERT INTO ReportParameter (ParameterName, ParameterValue, ParameterPrompt, ParameterUserDefined,
                             ParameterValueType, ParameterContextRef, ParameterPublic, LastUpdated)
VALUES (replace(@ParameterName, '''''', ''''), replace(@ParameterValue, '''''', ''''),
        replace(@ParameterPrompt, '''''', ''''), @ParameterUserDefined, @ParameterValueType,
        replace(@ParameterContextRef, '''''', ''''), @ParameterPublic, getdate());
SELECT SCOPE_IDENTITY() AS RETURN_VALUE;
-- end

-- One row per page instance and definition: the value the page instance uses for it.
-- procedure: usp_updateXrefReportParamTable
INSERT INTO XrefReportParam (ReportPageInstance_Ref, ReportParameterDefinition_REF, ReportParameter_REF, UserContext)
VALUES (@ReportPageInstanceRef, @ReportParameterDefRef, @ReportParameterRef, replace(@UserContext, '''''', ''''))
    ON CONFLICT (ReportPageInstance_Ref, ReportParameterDefinition_REF) DO UPDATE SET ReportParameter_REF = excluded.ReportParameter_REF, UserContext = excluded.UserContext;
-- end
